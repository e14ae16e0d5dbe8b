#pragma once
// DOSBox as the DOSBox commands run it: a child with this process's standard input
// and, when there is a log, its standard output and error going to the log; the
// signals it gets at its start are the defaults, none blocked.
//
// A hangup, Ctrl-C, Ctrl-\ or a TERM ends DOSBox too, and then the command by the
// same signal (the command's caller sees what a shell would: no failure to report).
// The signals are held from the moment the command begins to change things
// (BlockEndSignals), so that one never cuts a clean-up short; they are taken while
// the command waits for DOSBox.
#include <csignal>
#include <string>
#include <vector>

namespace velomar::station {

// Holds HUP, INT, QUIT and TERM until WaitForDosbox takes them (or EndSignal finds one).
void BlockEndSignals();
// One of those signals that came while they were held, or 0.
int PendingEndSignal();

struct DosboxEnd {
  int status = 0;  // DOSBox's exit status (128 + N for a signal of its own)
  int signal = 0;  // when not 0: the signal that ended the command's wait
  int crash = 0;   // when not 0: the signal that ended DOSBox of itself (a crash)
};

// Starts `program` with `args` (args[0] is its name); -1 and errno when it cannot be.
pid_t StartDosbox(const std::string& program, const std::vector<std::string>& args, int logFd);
// Waits for it to end, or for one of the end signals (DOSBox is then ended: a TERM
// every second, a KILL after five).
DosboxEnd WaitForDosbox(pid_t pid);

// Ends this process by `sig`, with that signal's default action (no core file).
[[noreturn]] void EndBySignal(int sig);

}  // namespace velomar::station
