#pragma once
// Whether a terminal device is in use as a session's controlling terminal: a login
// shell's pty, a getty on a serial line. Such a device is someone's terminal to type
// in; DOSBox taking it as COM N would read their keys and write into their screen.
#include <sys/types.h>

#include <optional>
#include <string>

namespace velomar::station {

// The first process found (in /proc) whose controlling terminal is the device
// `rdev`, as "PID (NAME)"; none when no process has it.
std::optional<std::string> ProcessWithTerminal(dev_t rdev);

}  // namespace velomar::station
