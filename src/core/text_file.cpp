#include "core/text_file.h"

#include "core/transfers.h"

namespace velomar {
namespace {

void Check(Program& p, int code) {
  if (code != 0) Raise(p, code);
}

}  // namespace

void OpenForReading(Program& p, std::string_view name, LineEnds lineEnds) {
  Check(p, p.disk.OpenForReading(name, lineEnds));
}

void OpenForWriting(Program& p, std::string_view name) { Check(p, p.disk.OpenForWriting(name)); }

bool AtEndOfFile(Program& p) {
  bool atEnd = true;
  Check(p, p.disk.AtEnd(atEnd));
  return atEnd;
}

void ReadLine(Program& p, std::string& line) { Check(p, p.disk.ReadLine(line)); }

void WriteLine(Program& p, std::string_view text) { Check(p, p.disk.WriteLine(text)); }

void CloseAllFiles(Program& p) { Check(p, p.disk.CloseAll()); }

void EndProgram(Program& p) {
  p.disk.CloseAll();
  throw EndProgramTransfer{};
}

void RestartProgram(Program& p) {
  p.disk.CloseAll();
  throw RestartProgramTransfer{};
}

}  // namespace velomar
