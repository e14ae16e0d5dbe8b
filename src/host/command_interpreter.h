#pragma once
// The command interpreter: the program named by COMSPEC, run with /C and the line,
// or the POSIX shell (/bin/sh -c line) when COMSPEC is unset or empty.
#include <signal.h>

#include <string>
#include <vector>

namespace velomar {

std::vector<std::string> InterpreterArgv(const std::string& line);

// Notes the signals the user had ignored when the program started, as learnt where
// the program first changed them: commands get those ignored and every other signal
// the program handles at its default action. Not called: every one at its default.
void RememberUserSignals(const sigset_t& ignored);

// Runs the line and waits for the interpreter to end. 0 when it was started (its
// exit code is not looked at), 7 when memory was short, 5 when it could not be
// started otherwise. While it runs, Ctrl-C and Ctrl-\ reach the command only. The
// command starts with the signals the user had and none blocked.
int RunInterpreter(const std::string& line);

// The interpreter that would run commands, when it cannot be found or run: its
// name, for a message; empty when it is there.
std::string MissingInterpreter();

// Replaces this process with the interpreter running the line. Returns only when
// that failed, with errno set.
void ExecInterpreter(const std::string& line);

// Ends the command running now, if any, with the signal: its whole job when it runs
// as a job of its own (continued, so a stopped command runs to its end), otherwise
// the interpreter alone. Async-signal-safe, for a dying program's signal handler.
void EndRunningCommand(int sig);

}  // namespace velomar
