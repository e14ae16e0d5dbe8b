/*
 * Checks the arguments, DOS programs, display and port request of a DOSBox command, and finds
 * executables on PATH. The functions that judge return an empty string when all is well and
 * otherwise the text of the refusal. DosProgramProblem rests on ProgramByDosName, which tries each
 * extension through FileByDosName; FindProgram rests on IsExecutableFile in the same way. Nothing
 * is remembered between calls, so they may come in any order.
 */
#include "station/command_checks.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/text_rules.h"
#include "host/path_search.h"
#include "station/shown.h"
#include "station/x_display.h"

namespace velomar::station {
namespace {

constexpr std::size_t kLongestTail = 126;

bool PassesAsGiven(const std::string& arg) {
  for (char c : arg) {
    // Where char is signed, a byte such as 0xE4 would be -28 and fail the test for control
    // characters; as unsigned it is 228 and passes.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '"' || c == '%' || c == '<' || c == '>' || c == '|') return false;
  }
  return true;
}

bool Set(const char* value) { return value && value[0] != '\0'; }

}  // namespace

std::string ArgumentsProblem(const std::vector<std::string>& args) {
  std::size_t tail = 0;
  for (const std::string& arg : args) {
    if (!PassesAsGiven(arg))
      return "the argument " + Shown(arg) +
             " holds a quote, %, <, >, | or a control character, which DOSBox would not pass on as given";
    tail += arg.size();
  }
  // The DOS command tail: the arguments joined with blanks.
  if (!args.empty()) tail += args.size() - 1;
  // Three arguments of 40 characters make 120 plus 2 blanks, 122, and pass; three of 42 make 128
  // and are refused.
  if (tail > kLongestTail) return "the arguments are longer than DOS's 126 characters";
  return "";
}

std::string FileByDosName(const std::string& directory, const std::string& dosName) {
  std::string found;
  DIR* dir = ::opendir(directory.c_str());
  if (!dir) return found;
  // The loop runs to the end, so of several names that differ only in case the last one read is
  // returned.
  while (const dirent* entry = ::readdir(dir)) {
    if (UpperCase(entry->d_name) == UpperCase(dosName)) found = entry->d_name;
  }
  ::closedir(dir);
  return found;
}

std::string ProgramByDosName(const std::string& directory, const std::string& name) {
  // The first extension that matches wins, so NAME.COM hides NAME.EXE.
  for (const char* ext : {".COM", ".EXE", ".BAT"})
    if (std::string file = FileByDosName(directory, name + ext); !file.empty()) return file;
  return {};
}

std::string DosProgramProblem(const std::string& me, const std::string& program, const std::string& directory) {
  if (!ProgramByDosName(directory, program).empty()) return "";
  return "no " + program + ".COM, " + program + ".EXE or " + program + ".BAT in " + Shown(directory) + "; run " + me +
         " in GP's directory";
}

std::string DisplayProblem(const Environment& env) {
  if (Set(env("SDL_VIDEODRIVER")) || Set(env("WAYLAND_DISPLAY"))) return "";
  const char* display = env("DISPLAY");
  if (!Set(display))
    return "there is no display for DOSBox's window (neither DISPLAY nor WAYLAND_DISPLAY is set), so GP's screen "
           "would be letters in this terminal; run it in a desktop session, over ssh -X, or under Xvfb with a VNC "
           "server";
  if (XDisplayAnswers(display)) return "";
  return "the display DISPLAY=" + Shown(display) + " does not answer (its X server is gone, or the ssh -X session "
         "that made it has ended), so GP's screen would be letters in this terminal; run it in a desktop session, "
         "over ssh -X, or under Xvfb with a VNC server";
}

int PortRequest::Port() const {
  // The first digit that is not 0 must also be the last character: "003" gives 3, while "12", "00"
  // and an empty string give 0.
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos || first + 1 != digits.size()) return 0;
  return digits[first] >= '1' && digits[first] <= '4' ? digits[first] - '0' : 0;
}

PortRequest RequestedPort(const std::string& program, const std::vector<std::string>& args) {
  if (program != "TALUX" || args.empty() || args[0].size() < 2) return {};
  const std::string& first = args[0];
  if (first[0] != '-' && first[0] != '+') return {};
  if (first.find_first_not_of("0123456789", 1) != std::string::npos) return {};
  // The digits stay text so that a caller can tell no request (empty) from a port out of range:
  // "-7" gives "7" at 1200, and Port() is 0.
  return PortRequest{first.substr(1), first[0] == '-' ? 1200 : 9600};
}

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  // Directories can carry execute permission too, so access alone would let them through.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string FindProgram(const std::string& name, const Environment& env) {
  if (name.empty()) return "";
  if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? name : "";
  for (const std::string& dir : PathDirectories(env("PATH")))
    if (IsExecutableFile(dir + "/" + name)) return dir + "/" + name;
  return "";
}

}  // namespace velomar::station
