#include "flow/command_line.h"

#include "core/text_rules.h"

namespace velomar {

std::string CommandTailOf(int argc, const char* const* argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

std::string CaptureCommandTail(std::string_view raw) {
  std::size_t end = raw.find_first_of(std::string_view("\r\0", 2));
  if (end != std::string_view::npos) raw = raw.substr(0, end);
  return UpperCase(TrimLeft(raw));
}

}  // namespace velomar
