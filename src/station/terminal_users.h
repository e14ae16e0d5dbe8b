#pragma once
// Whether a terminal device is someone's terminal: a program's standard input (a
// shell's, a login's, a tmux pane's), or a session's controlling terminal where the
// session's input cannot be seen (another user's). A daemon that holds a pty as its
// controlling terminal but reads elsewhere does not type in it. Such
// a device is no TNC, even where a link names it as one: direwolf's /tmp/kisstnc
// stays behind after it ends, and its pty number is soon another terminal's, which
// DOSBox would put in raw mode and GP's driver write its frames into. Pseudo-
// terminals that modem programs and socat make are neither (they open them without
// making them a controlling terminal).
#include <sys/types.h>

#include <optional>
#include <string>

namespace velomar::station {

struct TerminalUser {
  long pid = 0;
  std::string name;  // the program's name, as the kernel keeps it
};

// The first process found (in `proc`, the proc file system) that has the terminal
// device `device`, whose real path is `path`, as its standard input, or as its
// controlling terminal with its standard input not to be seen.
std::optional<TerminalUser> TerminalUserOf(dev_t device, const std::string& path, const std::string& proc = "/proc");

// The controlling terminal's device number in a line of /proc/PID/stat, and the
// program's name; false when the line is not of that form.
bool ParseProcStat(const std::string& line, dev_t* terminal, std::string* name);

}  // namespace velomar::station
