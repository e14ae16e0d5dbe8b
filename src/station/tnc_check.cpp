#include "station/tnc_check.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <optional>
#include <cstdlib>

#include "station/shown.h"
#include "station/terminal_users.h"

namespace velomar::station {
namespace {

TncVerdict Refused(std::string why) { return TncVerdict{"", std::move(why), -1, ""}; }

std::string NotOpenable(const Setting& tnc, const struct stat& st) {
  const std::string how = "sudo usermod -aG dialout \"$USER\", then log in again";
  const struct group* entry = ::getgrgid(st.st_gid);
  const std::string group = entry ? entry->gr_name : "dialout";
  const std::string who = "you may not read and write " + Shown(tnc.value) + " (" + tnc.origin + ")";
  if (group == "dialout") return who + "; add yourself to its group dialout (" + how + ")";
  return who + ", whose group is " + group + "; serial devices are in the group dialout (" + how + ")";
}

// Where the device is not a terminal device at all: what it is instead.
std::optional<std::string> KindProblem(const Setting& tnc, const struct stat& st) {
  const std::string named = tnc.Named();
  if (S_ISDIR(st.st_mode)) return named + " is a directory, not the TNC's serial device (such as /dev/ttyUSB0)";
  if (S_ISREG(st.st_mode)) return named + " is a regular file, not the TNC's serial device (such as /dev/ttyUSB0)";
  if (!S_ISCHR(st.st_mode))
    return named + " is not a character device, so no serial port; give the TNC's device, such as /dev/ttyUSB0";
  return std::nullopt;
}

// /dev/tty, /dev/console, /dev/ptmx (5, 0 to 2), the virtual consoles (4, 0 to 63)
// and the terminal this runs in are terminals, but the user's own or new ones.
bool TerminalToTypeIn(const std::string& real, const struct stat& st) {
  const unsigned major = ::major(st.st_rdev), minor = ::minor(st.st_rdev);
  if ((major == 5 && minor <= 2) || (major == 4 && minor < 64)) return true;
  const char* own = ::ttyname(STDIN_FILENO);
  return own && real == own;
}

// A terminal someone works in (a session's, a program's input) is no TNC, whatever
// a link says: direwolf's /tmp/kisstnc stays when it ends, and its pty number is
// soon another terminal's.
std::optional<std::string> UsedTerminal(const Setting& tnc, const std::string& real, const struct stat& st) {
  const std::optional<TerminalUser> user = TerminalUserOf(st.st_rdev, real);
  if (!user) return std::nullopt;
  return tnc.Named() + " is " + Shown(real) + ", the terminal of process " + std::to_string(user->pid) + " (" +
         Shown(user->name) + "), someone's terminal to type in, not a TNC; a link left by a modem program that has ended (direwolf's " +
         "/tmp/kisstnc) names whatever terminal has that number now: start the modem program, then name its pty";
}

// Whether the device is a terminal: opened without waiting for a modem line, and
// asked for its modes (which /dev/null or /dev/zero have none of).
bool IsTerminalDevice(const std::string& real) {
  const int fd = ::open(real.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  termios modes {};
  const bool terminal = ::tcgetattr(fd, &modes) == 0;
  ::close(fd);
  return terminal;
}

// A path DOSBox's serial line can carry: it ends at a blank, and a quote or % would
// change the config line.
bool DosboxCanBeGiven(const std::string& real) {
  return IsPrintableAscii(real) && real.find_first_of(" \"%") == std::string::npos;
}

std::optional<std::string> MissingProblem(const Setting& tnc) {
  struct stat st {};
  if (::stat(tnc.value.c_str(), &st) == 0) return std::nullopt;
  const std::string named = tnc.Named();
  if (::lstat(tnc.value.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    return named + " is a link to nothing; is the adapter plugged in (ls -l /dev/serial/by-id), or the modem program that made the link running?";
  return named + " does not exist; is the adapter plugged in? (ls /dev/ttyUSB* /dev/ttyACM* /dev/serial/by-id)";
}

}  // namespace

TncVerdict CheckTnc(const Setting& tnc, int port) {
  if (tnc.value.empty())
    return Refused(tnc.origin +
                   " is set but empty; set it to the TNC's serial device, such as /dev/ttyUSB0, or its KISS port, such as tcp:localhost:8001, or unset it to use DOSBox's own [serial] settings");
  if (tnc.value.rfind("tcp:", 0) == 0) return CheckTcpTnc(tnc, port);
  return CheckDeviceTnc(tnc, port);
}

TncVerdict CheckDeviceTnc(const Setting& tnc, int port) {
  const std::string named = tnc.Named();
  if (tnc.value[0] != '/')
    return Refused(named + " is neither an absolute path nor tcp:HOST:PORT; give the TNC's device by its full path, such as /dev/ttyUSB0, or its KISS port, such as tcp:localhost:8001");
  if (std::optional<std::string> missing = MissingProblem(tnc)) return Refused(*missing);
  struct stat st {};
  if (::stat(tnc.value.c_str(), &st) != 0) return Refused("cannot resolve " + named + " to a device");
  if (std::optional<std::string> kind = KindProblem(tnc, st)) return Refused(*kind);
  if (::faccessat(AT_FDCWD, tnc.value.c_str(), R_OK | W_OK, AT_EACCESS) != 0) return Refused(NotOpenable(tnc, st));
  char resolved[PATH_MAX];
  if (!::realpath(tnc.value.c_str(), resolved)) return Refused("cannot resolve " + named + " to a device");
  const std::string real = resolved;
  if (!DosboxCanBeGiven(real))
    return Refused(named + " is " + Shown(real) + ", a path that DOSBox cannot be given (a blank, quote, % or control character); use a link without them");
  if (TerminalToTypeIn(real, st))
    return Refused(named + " is " + Shown(real) + ", a terminal to type in, not the TNC's serial device (such as /dev/ttyUSB0)");
  if (!IsTerminalDevice(real))
    return Refused(named + " is no terminal device (a serial port, a USB or Bluetooth serial adapter, a pty), so DOSBox cannot make it COM" + std::to_string(port));
  if (std::optional<std::string> used = UsedTerminal(tnc, real, st)) return Refused(*used);
  // DOSBox opens /dev/ followed by the name it is given: ".." climbs back to the root.
  return TncVerdict{"directserial realport:.." + real, "", -1, ""};
}

}  // namespace velomar::station
