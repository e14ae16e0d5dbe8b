#include "launch/external_programs.h"

namespace velomar {

std::optional<std::string> StartCommand(int choice, int comPort, const std::string& gpExecutable) {
  if (comPort < 1 || comPort > 4 || (choice != 1 && choice != 2)) return std::nullopt;
  std::string prefix = "talux ";
  prefix += choice == 1 ? '-' : '+';
  prefix += static_cast<char>('0' + comPort);
  prefix += ' ';
  return prefix + gpExecutable;
}

void RunCommand(Program& p, const std::string& line) {
  if (int code = p.adapter.RunInterpreter(line); code != 0) Raise(p, code);
}

}  // namespace velomar
