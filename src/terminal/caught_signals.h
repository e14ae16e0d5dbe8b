#pragma once
// The signals the program catches or ignores for itself, in one list: the tty layer
// installs its handlers from it, and tells the command interpreter which they are
// (tty::HandledSignals), which gives each of them back to a command as the user had
// it. Every signal not listed is never changed, so a command inherits it as the user
// had it.
#include <signal.h>

namespace velomar {

enum class SignalRole {
  kTerminate,  // restore the terminal, end what was started, then die of the signal
  kCrash,      // the same, for a fault (left to the sanitizers in their builds)
  kStop,       // Ctrl-Z: give the terminal back, stop, take it again on fg
  kContinue,   // continued after a stop from outside
  kResize,     // the window changed size
  kIgnore,     // ignored (a closed pipe is an error of the write, not a death)
};

struct CaughtSignal {
  int number;
  SignalRole role;
};

inline constexpr CaughtSignal kCaughtSignals[] = {
    {SIGINT, SignalRole::kTerminate},  {SIGTERM, SignalRole::kTerminate}, {SIGHUP, SignalRole::kTerminate},
    {SIGQUIT, SignalRole::kTerminate}, {SIGALRM, SignalRole::kTerminate}, {SIGUSR1, SignalRole::kTerminate},
    {SIGUSR2, SignalRole::kTerminate}, {SIGXCPU, SignalRole::kTerminate}, {SIGXFSZ, SignalRole::kTerminate},
    {SIGABRT, SignalRole::kCrash},     {SIGSEGV, SignalRole::kCrash},     {SIGBUS, SignalRole::kCrash},
    {SIGFPE, SignalRole::kCrash},      {SIGILL, SignalRole::kCrash},      {SIGTSTP, SignalRole::kStop},
    {SIGCONT, SignalRole::kContinue},  {SIGWINCH, SignalRole::kResize},   {SIGPIPE, SignalRole::kIgnore},
};

}  // namespace velomar
