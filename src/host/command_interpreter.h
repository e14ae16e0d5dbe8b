#pragma once
// The command interpreter. With COMSPEC set and not empty, that program runs a line
// as `$COMSPEC /C line`. Otherwise no shell is involved: the line is split into
// words at blanks, as DOS splits a command line, and the first word is started
// (found on PATH) with the others as its arguments, so no character of a line has
// any further meaning.
#include <signal.h>

#include <string>
#include <string_view>
#include <vector>

#include "pc/pc.h"

namespace velomar {

// The words of a command line: the runs of characters between blanks (spaces and
// tabs). Quotes, semicolons, dollars and the like are characters of their word.
std::vector<std::string> CommandWords(std::string_view line);

// What is started for the line: the interpreter with /C and the line, or the
// line's words. Empty when there is nothing to start (a blank line, no COMSPEC).
std::vector<std::string> InterpreterArgv(const std::string& line);

// How a command that was started ended, from its wait status, for a command line
// whose first word is `name`. An end by Ctrl-C or Ctrl-\ has its status but no
// failure line: the user chose it.
CommandOutcome EndOutcome(const std::string& name, int waitStatus);

// A program that could not be started (errno `error`): the interpreter named by
// COMSPEC (its failure is the interpreter's codes 5 and 7) or the line's first word
// (which is the command's own failure, as "not found" is on DOS; only a lack of
// memory is code 7).
CommandOutcome StartOutcome(const std::string& program, int error, bool isInterpreter);

// Notes the signals the program catches or ignores for itself (`handled`) and, of
// those, the ones the user had ignored when the program started, as learnt where the
// program first changed them: commands get those ignored and every other handled
// signal at its default action. Not called: the program has changed none, and
// commands inherit them as they are.
void RememberUserSignals(const sigset_t& handled, const sigset_t& ignored);

// Runs the line and waits for it to end. While it runs, Ctrl-C and Ctrl-\ reach the
// command only. The command starts with the signals the user had and none blocked.
CommandOutcome RunInterpreter(const std::string& line);

// Replaces this process with what runs the line. Returns only when nothing was
// started: with status 0 for a blank line, otherwise with how the start failed.
CommandOutcome ExecInterpreter(const std::string& line);

// Ends the command running now, if any, with the signal: its whole job when it runs
// as a job of its own (continued, so a stopped command runs to its end), otherwise
// the command alone. Async-signal-safe, for a dying program's signal handler.
void EndRunningCommand(int sig);

}  // namespace velomar
