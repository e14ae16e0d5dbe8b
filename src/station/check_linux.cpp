// velomar --check, the Linux side: the DOSBox commands, DOSBox, a display for GP's
// window and the TNC that COM N is attached to.
#include <unistd.h>

#include "host/command_interpreter.h"
#include "host/own_commands.h"
#include "station/check_findings.h"
#include "station/command_checks.h"
#include "station/shown.h"
#include "station/tnc_check.h"

namespace velomar::station {
namespace {

const char* Value(const Environment& env, const char* name) {
  const char* value = env(name);
  return value && *value ? value : nullptr;
}

// Where a command of the program's is found as Run GP, Edit and Help find it: on
// PATH first, then in the program's own folder.
std::string FindCommand(const std::string& name, const Environment& env, const std::string& own) {
  if (std::string found = FindProgram(name, env); !found.empty()) return found;
  return !own.empty() && IsExecutableFile(own + "/" + name) ? own + "/" + name : std::string();
}

// What mends a command not found: with COMSPEC set, its interpreter is handed the
// line and looks on PATH alone, so the program's own folder is no help there.
std::string NotFound(const std::string& name, const std::string& own, bool interpreter) {
  if (interpreter)
    return name + " was not found on PATH, where the COMSPEC interpreter looks for it; " +
           (own.empty() ? "install VELOMAR and put its DOSBox commands on PATH" : "add " + own + " to PATH") +
           ", or unset COMSPEC";
  return name + " was not found on PATH" + (own.empty() ? "" : " or in " + own) +
         "; install VELOMAR (cmake --install, or the Debian package), which puts it in " + kOwnCommandsBelowPrefix +
         " below its prefix";
}

}  // namespace

void CheckCommands(const Environment& env, Findings& out) {
  const std::string own = OwnCommandFolder();
  const bool interpreter = Value(env, "COMSPEC") != nullptr;
  std::string where;
  for (const char* name : {"talux", "tovik", "readme"}) {
    const std::string found = FindCommand(name, env, interpreter ? std::string() : own);
    if (found.empty()) return Wrong(out, NotFound(name, own, interpreter));
    where += (where.empty() ? "" : ", ") + ShownPlace(found);
  }
  Ok(out, "the DOSBox commands: " + where);
}

void CheckDosbox(const StationConfig& config, const Environment& env, Findings& out) {
  const Setting& dosbox = config.dosbox;
  const std::string found = FindProgram(dosbox.value, env);
  if (found.empty()) {
    const std::string where = dosbox.value.find('/') == std::string::npos ? " was not found on PATH" : " is no program";
    // A variable overrides the file: naming it there would change nothing.
    const std::string name = dosbox.FromVariable() ? "set DOSBOX to the emulator"
                                                   : "name it: dosbox = /path/to/dosbox in " + ConfigPlace(config);
    return Wrong(out, "DOSBox " + dosbox.Named() + where + "; install DOSBox (sudo apt-get install dosbox), or " + name);
  }
  Ok(out, "DOSBox: " + ShownPlace(found));
  if (config.dosboxConf.set && ::access(config.dosboxConf.value.c_str(), R_OK) != 0)
    Wrong(out, "cannot read the DOSBox config " + config.dosboxConf.Named() + "; name a readable file or remove the setting");
}

void CheckDisplay(const Environment& env, Findings& out) {
  if (std::string problem = DisplayProblem(env); !problem.empty()) return Wrong(out, problem);
  for (const char* name : {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* value = Value(env, name)) return Ok(out, std::string("GP's window: ") + name + "=" + Shown(value));
}

void CheckTncOf(const StationConfig& config, int port, const Environment& env, Findings& out) {
  if (port < 1 || port > 4) return Wrong(out, "the TNC cannot be checked without a COM port 1 to 4 in velomar.cfg");
  const std::string com = "COM" + std::to_string(port);
  if (config.tnc.set) {
    const TncVerdict verdict = CheckTnc(config.tnc, port);
    if (verdict.connection >= 0) ::close(verdict.connection);  // a check only looks
    if (!verdict.ok()) return Wrong(out, "the TNC: " + verdict.refusal);
    const bool tcp = config.tnc.value.rfind("tcp:", 0) == 0;
    return Ok(out, "the TNC " + config.tnc.Named() + (tcp ? " answers" : " is a terminal device you may open") +
                       "; DOSBox's " + com + " becomes " + verdict.serial);
  }
  const DosboxSerial serial = DosboxSerialOf(port, DosboxConfigFiles(config, env));
  if (serial.kind == SerialKind::Other)
    return Ok(out, "no TNC named; " + com + " is DOSBox's own serial" + std::to_string(port) + "=" + Shown(serial.value));
  Wrong(out, "no TNC named, and DOSBox's own serial" + std::to_string(port) + " is " + Shown(serial.value) + ", so GP would have no TNC; name it: tnc = /dev/ttyUSB0 or tnc = tcp:localhost:8001 in " + ConfigPlace(config) + " (or VELOMAR_TNC)");
}

}  // namespace velomar::station
