#include "flow/dispatcher.h"

#include "core/text_file.h"
#include "core/text_rules.h"
#include "flow/menu_table.h"
#include "launch/deferred_launch.h"
#include "launch/external_programs.h"
#include "screen/background.h"
#include "settings/settings_view.h"
#include "settings/setup_dialogue.h"

namespace velomar {
namespace {

// choice: 1 for 1200 baud, 2 for 9600 baud.
void StartGp(Program& p, int choice) {
  p.console.SetColour(7, 0);
  p.console.ClearScreen();
  std::optional<std::string> command = StartCommand(choice, p.settings().comPort, p.settings().gpExecutable);
  if (!command) return;
  QueueCommand(p.pc.bios, *command);
  EndProgram(p);
}

// A key the menu does not handle (choice -1) asks for help; a number that names no
// item does nothing, and neither does Exit, which the main loop ends on.
void CarryOut(Program& p, int choice) {
  if (choice == -1) choice = kHelpItem;
  const MenuItem* item = MenuItemOf(choice);
  if (item == nullptr) return;
  switch (item->action) {
    case MenuAction::StartGp: StartGp(p, choice); break;
    case MenuAction::RunCommand: RunCommand(p, std::string(item->command)); break;
    case MenuAction::ChangeSettings: SetupDialogue(p); break;
    case MenuAction::ViewSettings: ShowSettings(p); break;
    case MenuAction::Exit: break;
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
