#include "flow/startup.h"

#include "core/text_file.h"
#include "core/text_rules.h"
#include "core/transfers.h"
#include "flow/command_line.h"
#include "flow/dispatcher.h"
#include "flow/error_recovery.h"
#include "host/dos_errors.h"
#include "screen/background.h"
#include "screen/main_menu.h"
#include "settings/settings_file.h"
#include "settings/setup_dialogue.h"

namespace velomar {
namespace {

// Rounds a value, reporting an overflow; the target keeps its value when the
// failure is skipped.
void RoundInto(Program& p, double value, int16_t& target) {
  if (std::optional<int16_t> rounded = RoundToInteger(value)) {
    target = *rounded;
  } else {
    Raise(p, dos::kOverflow);
  }
}

void NormaliseSettings(Program& p) {
  Settings& s = p.settings();
  RoundInto(p, NumericValue(s.portText), s.comPort);
  s.callsign = UpperCase(Trim(s.callsign));
  if (s.callsign.empty()) s.callsign = "NOCALL";
  s.gpDirectory = NormalGpDirectory(s.gpDirectory);
  if (s.gpExecutable.empty()) s.gpExecutable = "GP286";
}

void BuildMenuItems(Program& p) {
  if (p.state.menuItems) Raise(p, dos::kDuplicateDefinition);
  p.state.menuItems = MenuTexts();
}

// A command-line action runs once per program start. When it comes back through
// the restart point (a missing file, say), the program ends as after the action
// instead of starting it again and again without the user in between.
void RunCommandLineAction(Program& p) {
  if (p.state.commandLineRan) {
    p.console.SetColour(7, 0);
    p.console.ClearScreen();
    EndProgram(p);
  }
  p.state.commandLineRan = true;
  RoundInto(p, NumericValue(p.state.commandTail), p.state.menuChoice);
  RunChoice(p);
}

void MainLoop(Program& p) {
  for (;;) {
    p.state.menuChoice = static_cast<int16_t>(MainMenu(p.console, *p.state.menuItems, kMenuItemCount));
    if (const MenuItem* item = MenuItemOf(p.state.menuChoice); item && item->action == MenuAction::Exit) return;
    RunChoice(p);
  }
}

// Steps from the restart point on; they end the program one way or another.
[[noreturn]] void RestartPointPass(Program& p) {
  NormaliseSettings(p);
  if (NumericValue(p.state.commandTail) > 0) RunCommandLineAction(p);
  BuildMenuItems(p);
  p.console.SetColour(15, 4);
  p.console.ClearScreen();
  DrawBackground(p.console);
  double port = NumericValue(p.settings().portText);
  if (port <= 0 || port > 4) {
    SetupDialogue(p);
    // Drawn again over the dialogue; drawn over itself it would change nothing.
    DrawBackground(p.console);
  }
  MainLoop(p);
  ShowExitScreen(p.console);
  EndProgram(p);
}

// One program start: from the entry to the end or to a restart of the whole program.
[[noreturn]] void StartSequence(Program& p) {
  InstallErrorRecovery(p);
  p.state.commandTail = CaptureCommandTail(p.rawCommandTail);
  try {
    if (p.state.commandTail == kResetSwitch) {
      DrawBackground(p.console);
      SetupDialogue(p);
    }
    // A first start has no settings file. The error handler's course for a missing
    // file is a beep and then the restart point, which is where this block ends
    // anyway: taken here without the unwinding, which would be the only exception of
    // such a start and cost 60 microseconds of it (first_frame_bench).
    if (!LoadSettingsFile(p)) {
      p.state.lastError = dos::kFileNotFound;
      p.console.Beep();
    }
  } catch (const RestartPointTransfer&) {
  }
  for (;;) {
    try {
      RestartPointPass(p);
    } catch (const RestartPointTransfer&) {
    }
  }
}

}  // namespace

void ShowExitScreen(Console& con) {
  con.SetColour(7, 0);
  con.ClearScreen();
  con.SetColour(14, 0);
  con.PrintText("        VELOMAR 1.0", true);
  con.PrintText("        -----------", true);
  con.PrintText(" Made for GP packet radio.", true);
  con.PrintText("     Freeware, pass on", true);
  con.SetColour(2, std::nullopt);
  con.PrintText("", true);
  con.PrintText("Thank you for using VELOMAR!", true);
  con.SetColour(7, 0);
}

void RunProgram(Program& p) {
  for (;;) {
    try {
      StartSequence(p);
    } catch (const RestartProgramTransfer&) {
      p.disk.CloseAll();
      p.state = ProgramState{};
      p.errorHandler = nullptr;
    } catch (const EndProgramTransfer&) {
      return;
    }
  }
}

}  // namespace velomar
