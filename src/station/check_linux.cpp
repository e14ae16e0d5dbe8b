// velomar --check, the Linux side: the DOSBox commands, DOSBox, a display for GP's
// window and the TNC that COM N is attached to.
#include <sys/stat.h>
#include <unistd.h>

#include "host/command_interpreter.h"
#include "host/own_commands.h"
#include "station/check_findings.h"
#include "station/shown.h"
#include "station/tnc_check.h"

namespace velomar::station {
namespace {

bool Executable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool Present(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

const char* Value(const Environment& env, const char* name) {
  const char* value = env(name);
  return value && *value ? value : nullptr;
}

// Where a command of the program's is found as Run GP, Edit and Help find it: on
// PATH first, then in the program's own folder.
std::string FindCommand(const std::string& name, const Environment& env, const std::string& own) {
  if (std::string found = FindOnPath(name, env); !found.empty()) return found;
  return !own.empty() && Executable(own + "/" + name) ? own + "/" + name : std::string();
}

}  // namespace

std::string FindOnPath(const std::string& name, const Environment& env) {
  if (name.find('/') != std::string::npos) return Executable(name) ? name : std::string();
  const char* path = env("PATH");
  const std::string folders = path ? path : "/bin:/usr/bin";
  for (std::size_t start = 0; start <= folders.size();) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    if (folder.empty()) folder = ".";
    if (Executable(folder + "/" + name)) return folder + "/" + name;
    start = end + 1;
  }
  return {};
}

void CheckCommands(const Environment& env, Findings& out) {
  const std::string own = OwnCommandFolder();
  std::string where;
  for (const char* name : {"talux", "tovik", "readme"}) {
    const std::string found = FindCommand(name, env, own);
    if (found.empty())
      return Wrong(out, std::string(name) + " was not found on PATH" + (own.empty() ? "" : " or in " + own) +
                            "; install VELOMAR (cmake --install, or the Debian package), which puts it in " +
                            kOwnCommandsBelowPrefix + " below its prefix");
    where += (where.empty() ? "" : ", ") + found;
  }
  Ok(out, "the DOSBox commands: " + where);
}

void CheckDosbox(const StationConfig& config, const Environment& env, Findings& out) {
  const Setting& dosbox = config.dosbox;
  const std::string found = FindOnPath(dosbox.value, env);
  if (found.empty()) {
    const std::string where = dosbox.value.find('/') == std::string::npos ? " was not found on PATH" : " is no program";
    return Wrong(out, "DOSBox " + dosbox.Named() + where +
                          "; install DOSBox (sudo apt-get install dosbox), or name it: dosbox = /path/to/dosbox in " + config.file);
  }
  Ok(out, "DOSBox: " + found);
  if (config.dosboxConf.set && ::access(config.dosboxConf.value.c_str(), R_OK) != 0)
    Wrong(out, "cannot read the DOSBox config " + config.dosboxConf.Named() + "; name a readable file or remove the setting");
}

void CheckDisplay(const Environment& env, Findings& out) {
  if (const char* driver = Value(env, "SDL_VIDEODRIVER"))
    return Ok(out, std::string("GP's window: SDL_VIDEODRIVER=") + Shown(driver) + ", as you set it");
  if (const char* wayland = Value(env, "WAYLAND_DISPLAY"))
    if (!Value(env, "DISPLAY")) return Ok(out, std::string("GP's window: the Wayland display ") + Shown(wayland));
  const char* display = Value(env, "DISPLAY");
  if (!display)
    return Wrong(out, "no display for GP's window (DISPLAY is not set): DOSBox would draw it as letters in the terminal; run velomar in a desktop session, over ssh -X, or under Xvfb with a VNC server (Xvfb :1 & x11vnc -display :1 &, then DISPLAY=:1)");
  // A local display (":N") has its socket; one over the network (ssh -X) is not looked at.
  const std::string name = display;
  if (name[0] == ':') {
    const std::string socket = "/tmp/.X11-unix/X" + name.substr(1, name.find('.') - 1);
    if (!Present(socket))
      return Wrong(out, "DISPLAY=" + Shown(name) + " names no running X server (no " + socket + "); start one, or set DISPLAY to yours");
  }
  Ok(out, "GP's window: DISPLAY=" + Shown(name));
}

void CheckTncOf(const StationConfig& config, int port, const Environment& env, Findings& out) {
  if (port < 1 || port > 4) return Wrong(out, "the TNC cannot be checked without a COM port 1 to 4 in velomar.cfg");
  const std::string com = "COM" + std::to_string(port);
  if (config.tnc.set) {
    const TncVerdict verdict = CheckTnc(config.tnc, port);
    if (!verdict.ok()) return Wrong(out, "the TNC: " + verdict.refusal);
    return Ok(out, "the TNC " + config.tnc.Named() + " answers; DOSBox's " + com + " becomes " + verdict.serial);
  }
  const DosboxSerial serial = DosboxSerialOf(port, DosboxConfigFiles(config, env));
  if (serial.kind == SerialKind::Other)
    return Ok(out, "no TNC named; " + com + " is DOSBox's own serial" + std::to_string(port) + "=" + Shown(serial.value));
  Wrong(out, "no TNC named, and DOSBox's own serial" + std::to_string(port) + " is " + Shown(serial.value) + ", so GP would have no TNC; name it: tnc = /dev/ttyUSB0 or tnc = tcp:localhost:8001 in " + config.file + " (or VELOMAR_TNC)");
}

}  // namespace velomar::station
