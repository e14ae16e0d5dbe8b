#include "flow/dispatcher.h"

#include "core/text_file.h"
#include "core/text_rules.h"
#include "launch/deferred_launch.h"
#include "launch/external_programs.h"
#include "screen/background.h"
#include "settings/settings_view.h"
#include "settings/setup_dialogue.h"

namespace velomar {
namespace {

void StartGp(Program& p, int choice) {
  p.console.SetColour(7, 0);
  p.console.ClearScreen();
  std::optional<std::string> command = StartCommand(choice, p.settings().comPort, p.settings().gpExecutable);
  if (!command) return;
  QueueCommand(p.pc.bios, *command);
  EndProgram(p);
}

void CarryOut(Program& p, int choice) {
  switch (choice) {
    case 1:
    case 2: StartGp(p, choice); break;
    case 3: RunCommand(p, kEdit1200Command); break;
    case 4: RunCommand(p, kEdit9600Command); break;
    case 5: SetupDialogue(p); break;
    case 6: ShowSettings(p); break;
    case 7:
    case -1: RunCommand(p, kHelpCommand); break;
    default: break;
  }
}

}  // namespace

void RunChoice(Program& p) {
  p.console.SetColour(15, 2);
  CarryOut(p, p.state.menuChoice);
  if (NumericValue(p.state.commandTail) > 0) {
    p.console.SetColour(7, 0);
    p.console.ClearScreen();
    EndProgram(p);
  }
  DrawBackground(p.console);
  p.state.lastError = 0;
}

}  // namespace velomar
