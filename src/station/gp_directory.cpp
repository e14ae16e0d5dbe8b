/*
 * Reads the GP directory from the settings file and checks it from the outside in: the whole
 * string, then the part after the colon, then each name between backslashes. Every step relies on
 * what the one before has ruled out. The inner checks return only the end of a sentence;
 * GpDirectoryProblem adds what to enter instead, and ReadGpDirectory puts the subject in front. An
 * empty optional or an empty refusal means that no problem was found.
 */
#include "station/gp_directory.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "host/disk.h"
#include "host/dos_errors.h"
#include "settings/settings_file.h"
#include "station/shown.h"

namespace velomar::station {
namespace {

// The leading backslash counts too: C:\HAM\GP uses 7 of the 64.
constexpr std::size_t kLongestDosPath = 64;  // after the drive and its colon

// The characters of DOS names that DOSBox's command lines pass on as they are (%
// is one in DOS too, but DOSBox would expand it in the cd line).
bool DosNameCharacter(char c) {
  // Lower case is not accepted, so a path must be in upper case before it is checked. The dot is
  // missing because IsDosName splits at the first one: in A.B.C the extension is "B.C", and its
  // dot refuses the name.
  constexpr std::string_view kMarks = "!#$&'()-@^_`{}~";
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || kMarks.find(c) != std::string_view::npos;
}

// 1 to 8 characters, then optionally a dot and 1 to 3 more.
bool IsDosName(std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension = dot == std::string_view::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || extension.size() > 3) return false;
  // "GP." has a dot with nothing after it and is refused, while plain "GP" passes.
  if (dot != std::string_view::npos && extension.empty()) return false;
  return std::all_of(base.begin(), base.end(), DosNameCharacter) &&
         std::all_of(extension.begin(), extension.end(), DosNameCharacter);
}

bool IsDeviceName(std::string_view name) {
  static constexpr std::array<std::string_view, 12> kDevices = {
      "CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
  // The extension is cut off before comparing, because DOS takes CON.TXT for the device CON as
  // well.
  const std::string_view base = name.substr(0, name.find('.'));
  return std::find(kDevices.begin(), kDevices.end(), base) != kDevices.end();
}

// The blank and the dot names would fail IsDosName too; they are tested first to get a message of
// their own.
std::optional<std::string> NameProblem(std::string_view name) {
  if (name.empty()) return "holds two backslashes in a row";
  if (name.find(' ') != std::string_view::npos) return "holds a blank, which DOS names cannot hold";
  if (name == "." || name == "..")
    return "holds the name " + std::string(name) + " (name each directory itself)";
  if (!IsDosName(name))
    return "holds " + Shown(name) +
           ", which is no DOS name (up to 8 letters or digits, a dot and up to 3 more; no blanks, no * + , ; = ? [ ] or %)";
  if (IsDeviceName(name)) return "holds " + std::string(name) + ", which is the name of a DOS device";
  return std::nullopt;
}

// The first problem of the part after the drive's colon.
std::optional<std::string> PathProblem(std::string_view path) {
  if (path.size() > kLongestDosPath) return "is longer than DOS's 64 characters after the drive";
  if (path.empty() || path == "\\") return std::nullopt;
  if (path[0] != '\\') return "does not begin at the root (a backslash after the colon)";
  if (path.back() == '\\') return "ends in a backslash (leave it out)";
  std::string_view rest = path.substr(1);
  for (;;) {
    const std::size_t slash = rest.find('\\');
    // For \HAM\GP this checks HAM, then GP. The root and a closing backslash were dealt with
    // above, so an empty name here can only come from two backslashes in a row.
    if (std::optional<std::string> problem = NameProblem(rest.substr(0, slash))) return problem;
    if (slash == std::string_view::npos) return std::nullopt;
    rest = rest.substr(slash + 1);
  }
}

std::optional<std::string> ProblemOf(const std::string& dosPath) {
  if (!IsPrintableAscii(dosPath))
    return "holds a character that is no printable ASCII, which a DOS path cannot hold";
  // Tested before the drive letter, so that /home/gp is called a Linux path and not a path without
  // a drive.
  if (dosPath.find('/') != std::string::npos) return "is a Linux path (or holds /), not a DOS directory";
  if (dosPath.size() < 2 || dosPath[0] < 'A' || dosPath[0] > 'Z' || dosPath[1] != ':')
    return "does not begin with a drive letter and a colon";
  if (dosPath[0] == 'Z') return "is on drive Z:, which is DOSBox's own";
  return PathProblem(std::string_view(dosPath).substr(2));
}

std::string CannotRead(const std::string& directory) {
  return "cannot read the settings file " + Shown(directory + "/" + kSettingsFileName) +
         "; make it a readable file or remove it";
}

}  // namespace

std::string GpDirectory::BelowRoot() const {
  std::string_view path = std::string_view(dosPath).substr(2);
  if (!path.empty() && path[0] == '\\') path.remove_prefix(1);
  return std::string(path);
}

GpDirectory ReadGpDirectory(const std::string& directory) {
  Disk disk(directory);
  std::string line;
  const int code = ReadSettingsLine(disk, kGpDirectoryLine, line);
  // The program keeps its defaults without a settings file, and does not read one
  // larger than it holds.
  if (code == dos::kFileNotFound || code == dos::kOutOfStringSpace) line.clear();
  else if (code != 0) return GpDirectory{"", CannotRead(directory)};
  // A path that fails the check stays in dosPath beside its refusal, so callers must look at the
  // refusal first.
  GpDirectory gp{NormalGpDirectory(line), ""};
  if (std::optional<std::string> problem = GpDirectoryProblem(gp.dosPath))
    gp.refusal = "the GP directory " + Shown(gp.dosPath) + " (velomar.cfg line 10) " + *problem;
  return gp;
}

std::optional<std::string> GpDirectoryProblem(const std::string& dosPath) {
  std::optional<std::string> problem = ProblemOf(dosPath);
  if (problem) *problem += "; in Change Settings enter the DOS directory of GP, such as C:\\GP or D:\\HAM\\GP";
  return problem;
}

}  // namespace velomar::station
