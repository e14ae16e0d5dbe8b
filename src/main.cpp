// VELOMAR: the front end that prepares and starts GP, on a POSIX terminal.
#include <cstdio>
#include <exception>
#include <memory>

#include "core/program.h"
#include "core/transfers.h"
#include "flow/command_line.h"
#include "flow/startup.h"
#include "platform/disk.h"
#include "platform/terminal/terminal_adapter.h"
#include "platform/terminal/tty.h"

using namespace velomar;

namespace {

// A failure the error handler could not handle: shown where the cursor stands and
// repeated on the terminal after the program has given it back.
void Report(Console& console, const std::string& what) {
  console.SetColour(7, 0);
  console.PrintText("", true);
  console.PrintText("VELOMAR stopped: " + what, true);
}

}  // namespace

int main(int argc, char** argv) {
  Pc pc;
  std::unique_ptr<TerminalAdapter> terminal;
  try {
    terminal = std::make_unique<TerminalAdapter>(pc, TerminalOptionsFromEnvironment());
  } catch (const tty::Unavailable& e) {
    std::fprintf(stderr, "velomar: %s\n", e.what());
    return 1;
  }
  Console console(pc, *terminal);
  Disk disk(".");
  Program program(console, disk, *terminal, pc);
  program.rawCommandTail = CommandTailOf(argc, argv);
  console.SetFailureHandler([&program](int code) { Raise(program, code); });

  std::string failure;
  try {
    RunProgram(program);
  } catch (const FatalFailure& f) {
    failure = f.report;
    Report(console, failure);
  } catch (const InputClosed&) {
    failure = "the keyboard input was closed";
  } catch (const std::exception& e) {
    failure = e.what();
    Report(console, failure);
  }
  if (failure.empty()) {
    disk.CloseAll();
  } else {
    disk.DiscardAll();  // a writer may have been cut short: keep the old file
  }
  terminal->Finish();
  terminal.reset();
  if (!failure.empty()) std::fprintf(stderr, "velomar: %s\n", failure.c_str());
  return 0;
}
