// VELOMAR: the front end that prepares and starts GP, on a POSIX terminal.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "core/program.h"
#include "core/transfers.h"
#include "flow/command_line.h"
#include "flow/startup.h"
#include "host/command_interpreter.h"
#include "host/disk.h"
#include "screen/console.h"
#include "terminal/terminal_adapter.h"
#include "terminal/tty.h"

using namespace velomar;

namespace {

// What a terminating signal must not leave behind: a half-written new file beside a
// settings or GP file, and a command still running without its terminal.
void RemovePendingTemp(int) {
  if (const char* temp = Disk::PendingTempPath()) ::unlink(temp);
}

// The deferred launch: a line waiting in the keyboard ring at the end is read by the
// command interpreter, as DOS's would have read it after the program ended. Returns
// only when nothing was started: the exit status then, with a message when the
// start failed.
int LaunchTypedLine(const Pc& pc) {
  std::optional<std::string> line = pc.bios.TypedLine();
  if (!line) return 0;
  CommandOutcome failed = ExecInterpreter(*line);
  if (!failed.failure.empty()) std::fprintf(stderr, "velomar: %s\n", failed.failure.c_str());
  return failed.status;
}

// A failure the error handler could not handle: shown where the cursor stands and
// repeated on the terminal after the program has given it back.
void Report(Console& console, const std::string& what) {
  console.SetColour(7, 0);
  console.PrintText("", true);
  console.PrintText("VELOMAR stopped: " + what, true);
}

// --help and --version answer as every Linux program does; any other command line
// is the program's own command tail.
bool AnswerOption(int argc, char** argv) {
  if (argc != 2) return false;
  std::string option = argv[1];
  if (option == "--help") {
    std::fputs(UsageText().c_str(), stdout);
  } else if (option == "--version") {
    std::puts("velomar " VELOMAR_VERSION);
  } else {
    return false;
  }
  return true;
}

// Runs the program; a failure it could not handle is reported on its screen and
// returned as one line (empty when it ended as it chose).
std::string RunReportingFailures(Program& program, Console& console) {
  std::string failure;
  try {
    RunProgram(program);
  } catch (const FatalFailure& f) {
    failure = f.report;
  } catch (const InputClosed&) {
    return "the keyboard input was closed";
  } catch (const std::bad_alloc&) {
    failure = "out of memory";
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "an unknown failure";
  }
  if (!failure.empty()) Report(console, failure);
  return failure;
}

}  // namespace

int main(int argc, char** argv) {
  if (AnswerOption(argc, argv)) return 0;
  Pc pc;
  std::unique_ptr<TerminalAdapter> terminal;
  try {
    tty::AddCleanupHook(RemovePendingTemp);
    tty::AddCleanupHook(EndRunningCommand);
    terminal = std::make_unique<TerminalAdapter>(pc, TerminalOptionsFromEnvironment(), RunInterpreter);
    // The terminal layer changed the signals first and learnt what the user had.
    RememberUserSignals(tty::HandledSignals(), tty::IgnoredBeforeBegin());
  } catch (const tty::Unavailable& e) {
    std::fprintf(stderr, "velomar: %s\n", e.what());
    return 1;
  }
  Console console(pc, *terminal);
  Disk disk(".");
  Program program(console, disk, *terminal, pc);
  program.rawCommandTail = CommandTailOf(argc, argv);
  console.SetFailureHandler([&program](int code) { Raise(program, code); });

  const std::string failure = RunReportingFailures(program, console);
  if (failure.empty()) {
    disk.CloseAll();
  } else {
    disk.DiscardAll();  // a writer may have been cut short: keep the old file
  }
  const int commandStatus = terminal->lastCommandStatus();
  terminal->Finish();
  terminal.reset();
  if (!failure.empty()) std::fprintf(stderr, "velomar: %s\n", failure.c_str());
  const int launch = LaunchTypedLine(pc);
  if (!failure.empty()) return 1;  // an end the program did not choose reports itself
  if (launch != 0) return launch;
  // A command-line action that ran an outside program ends as that program did.
  return program.state.commandLineRan ? commandStatus : 0;
}
