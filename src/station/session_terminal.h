#pragma once
// Whether a terminal device is in use as someone's terminal to type in: a process
// has it as its controlling terminal and reads its standard input from it (a login
// shell's pty, a getty on a serial line). DOSBox taking it as COM N would read their
// keys and write into their screen. A daemon that made a pty for its clients and
// holds it as its terminal (started in a session of its own) reads elsewhere.
#include <sys/types.h>

#include <optional>
#include <string>

namespace velomar::station {

// The first process found (in /proc) whose controlling terminal and standard input
// are the device `rdev`, as "PID (NAME)"; none when no process has it so.
std::optional<std::string> ProcessWithTerminal(dev_t rdev);

}  // namespace velomar::station
