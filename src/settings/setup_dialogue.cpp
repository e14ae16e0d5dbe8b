#include "settings/setup_dialogue.h"

#include "core/text_file.h"
#include "core/text_rules.h"
#include "core/writers.h"
#include "host/dos_errors.h"
#include "screen/background.h"

namespace velomar {
namespace {

// Leaving early ends the program when the dialogue was not asked for by an action.
// Returns when the caller is to be returned to.
void LeaveEarly(Program& p) {
  if (p.state.menuChoice != 0) return;
  p.console.SetColour(7, 0);
  p.console.ClearScreen();
  EndProgram(p);
}

[[noreturn]] void Reject(Program& p, int row, const char* message) {
  Console& con = p.console;
  con.MoveCursor(row, 2);
  con.SetColour(9, 4);
  con.PrintText(message, true);
  con.Beep();
  con.Pause(30);
  RestartProgram(p);
}

void Confirm(Console& con, int row, const char* text, const std::string& value) {
  con.MoveCursor(row, 2);
  con.SetColour(14, std::nullopt);
  con.PrintText(text);
  con.PrintText(value, true);
}

// False when the dialogue is to be left.
bool AskPort(Program& p) {
  Console& con = p.console;
  con.MoveCursor(6, 2);
  con.PrintText("You need to enter the serial COM-port you want to use (was");
  con.PrintNumber(p.settings().comPort);
  con.PrintText(").", true);
  con.MoveCursor(7, 2);
  con.PrintText("Type the COM-port number (1, 2, 3 or 4):");
  int16_t answer = 0;
  if (std::optional<int16_t> value = RoundToInteger(NumericValue(con.ReadKeyNoEcho()))) answer = *value;
  if (answer == 0) return false;
  if (answer < 0 || answer > 4) Reject(p, 10, "Wrong COM-port number! YOU NEED TO TYPE A NUMBER BETWEEN 1 AND 4.");
  con.MoveCursor(9, 2);
  con.SetColour(14, std::nullopt);
  con.PrintText("You selected serial port ");
  con.PrintNumber(answer, true);
  p.settings().comPort = answer;
  return true;
}

// The question of a text block with its current value on row `row`, then its prompt
// on the row below, and the typed answer.
std::string AskText(Console& con, int row, const char* question, const std::string& value, const char* prompt) {
  con.SetColour(15, 1);
  con.MoveCursor(row, 2);
  con.PrintText(question);
  con.PrintText(value);
  con.PrintText(").", true);
  con.MoveCursor(row + 1, 2);
  con.PrintText(prompt);
  return con.ReadLine();
}

bool AskCallsign(Program& p) {
  Console& con = p.console;
  std::string answer = UpperCase(TrimLeft(TrimRight(
      AskText(con, 11, "You need to enter your callsign (was ", p.settings().callsign, "Type your callsign: "))));
  if (answer.empty()) return false;
  if (answer.size() < 3) Reject(p, 15, "Invallid Callsign!");
  Confirm(con, 14, "Your Callsign is ", answer);
  p.settings().callsign = answer;
  return true;
}

void AskDirectory(Program& p) {
  Console& con = p.console;
  std::string answer =
      AskText(con, 16, "You need to enter the GP-directory (was ", p.settings().gpDirectory, "What is the GP-directory: ");
  if (answer.empty()) answer = "c:\\gp";
  answer = UpperCase(TrimRight(TrimLeft(answer)));
  if (answer.size() < 3) Reject(p, 20, "Invallid GP-Directory!");
  if (answer.back() == '\\') answer.pop_back();
  Confirm(con, 19, "The GP-directory you entered is ", answer);
  p.settings().gpDirectory = answer;
}

// Files are written only while no failure other than a missing file or channel has
// been recorded since the last finished action.
bool MayWrite(const Program& p) {
  int16_t e = p.state.lastError;
  return e == 0 || e == dos::kBadFileNameOrNumber || e == dos::kFileNotFound;
}

}  // namespace

void SetupDialogue(Program& p) {
  BlankPanel(p.console);
  if (!AskPort(p) || !AskCallsign(p)) return LeaveEarly(p);
  AskDirectory(p);
  if (!MayWrite(p)) return;
  p.console.PrintText("", true);
  p.console.PrintText("Writing configurationfiles...", true);
  p.console.Pause(2);
  // GP's configuration files, then the settings file: one save, which no other
  // VELOMAR's writes come between.
  Save save(p);
  if (!save.mayWrite()) return;
  RunWriter(p, kGpConfigWriter);
  RunWriter(p, kSettingsWriter);
}

}  // namespace velomar
