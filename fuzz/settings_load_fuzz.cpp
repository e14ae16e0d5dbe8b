// The settings file on any bytes: loaded by itself with the program's error handler
// installed, then a whole start of the program that ends with one Esc (at the menu,
// or as the port answer of the setup dialogue) and never writes.
//
// Lines 4, 7, 10 and 13 (a lone line feed ends a line too) end up in the four
// settings, a line the file lacks leaves its setting empty; the start-up then
// normalises them: the port rounded (0 when that overflows), the callsign and the
// directory trimmed and upper-cased with their defaults, the executable's default
// when it is empty.
//
// fuzz-max-len: 65536
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/program.h"
#include "core/transfers.h"
#include "flow/error_recovery.h"
#include "flow/startup.h"
#include "fuzz_support.h"
#include "host/disk.h"
#include "headless/headless_adapter.h"
#include "screen/console.h"
#include "settings/settings_file.h"

namespace {

using velomar::fuzz::Escaped;

const velomar::fuzz::ScratchDir& Scratch() {
  static velomar::fuzz::ScratchDir dir;
  return dir;
}

// A headless PC with the program on it, in the scratch directory.
struct Machine {
  velomar::Pc pc;
  velomar::HeadlessAdapter adapter{pc};
  velomar::Console console{pc, adapter};
  velomar::Disk disk{Scratch().path()};
  velomar::Program program{console, disk, adapter, pc};
  Machine() {
    console.SetFailureHandler([this](int code) { velomar::Raise(program, code); });
  }
};

std::string Trimmed(const std::string& s) {
  std::size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

std::string Upper(std::string s) {
  for (char& ch : s)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return s;
}

std::string Line(const std::vector<std::string>& lines, std::size_t number) {
  return number <= lines.size() ? lines[number - 1] : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const velomar::fuzz::Context where = [&] { return "velomar.cfg " + Escaped(bytes); };
  const std::string path = Scratch().File(velomar::kSettingsFileName);
  velomar::fuzz::WriteWholeFile(path, bytes);

  const std::vector<std::string> lines = velomar::fuzz::ModelLines(bytes, /*unixEnds=*/true);
  const std::string port = Line(lines, 4), call = Line(lines, 7), dir = Line(lines, 10), exe = Line(lines, 13);

  // The load by itself.
  {
    Machine m;
    velomar::InstallErrorRecovery(m.program);
    std::string escaped;
    try {
      velomar::LoadSettingsFile(m.program);
    } catch (const velomar::RestartPointTransfer&) {
      escaped = "a transfer to the restart point";
    } catch (const velomar::FatalFailure& failure) {
      escaped = "a fatal failure: " + failure.report;
    }
    FUZZ_CHECK(escaped.empty(), "loading an existing settings file ended in " + escaped + "; " + where());
    const velomar::Settings& s = m.program.settings();
    FUZZ_CHECK(s.portText == port,
               "port text " + Escaped(s.portText) + ", line 4 is " + Escaped(port) + "; " + where());
    FUZZ_CHECK(s.callsign == call, "callsign " + Escaped(s.callsign) + ", line 7 is " + Escaped(call) + "; " + where());
    FUZZ_CHECK(s.gpDirectory == dir,
               "directory " + Escaped(s.gpDirectory) + ", line 10 is " + Escaped(dir) + "; " + where());
    FUZZ_CHECK(s.gpExecutable == exe,
               "executable " + Escaped(s.gpExecutable) + ", line 13 is " + Escaped(exe) + "; " + where());
    const int wantError = lines.size() < 13 ? 62 : 0;  // input past end of file
    FUZZ_CHECK(m.program.state.lastError == wantError, "last error " + std::to_string(m.program.state.lastError) +
                                                           ", expected " + std::to_string(wantError) + " for " +
                                                           std::to_string(lines.size()) + " lines; " + where());
    FUZZ_CHECK(!m.disk.IsOpen(), "the settings file was left open; " + where());
  }

  // A whole start, ended by Esc.
  {
    Machine m;
    m.adapter.Key({27, 0x01});
    bool ranOut = false;
    try {
      velomar::RunProgram(m.program);
    } catch (const velomar::ScriptExhausted&) {
      ranOut = true;
    } catch (const velomar::FatalFailure& failure) {
      FUZZ_CHECK(false, "the start-up failed: " + failure.report + "; " + where());
    }
    FUZZ_CHECK(!ranOut, "the program waited for a second key after Esc; " + where());
    const velomar::Settings& s = m.program.settings();

    bool outOfRange = false;
    const std::optional<int16_t> rounded =
        velomar::fuzz::ModelRound(velomar::fuzz::ModelNumericValue(port, outOfRange));
    const int16_t wantPort = rounded ? *rounded : 0;
    FUZZ_CHECK(s.comPort == wantPort, "port " + std::to_string(s.comPort) + " from " + Escaped(port) + ", expected " +
                                          std::to_string(wantPort) + "; " + where());
    std::string wantCall = Upper(Trimmed(call));
    if (wantCall.empty()) wantCall = "NOCALL";
    std::string wantDir = Upper(Trimmed(dir));
    if (wantDir.empty()) wantDir = "C:\\GP";
    const std::string wantExe = exe.empty() ? "GP286" : exe;
    FUZZ_CHECK(s.callsign == wantCall,
               "callsign " + Escaped(s.callsign) + ", expected " + Escaped(wantCall) + "; " + where());
    FUZZ_CHECK(s.gpDirectory == wantDir,
               "directory " + Escaped(s.gpDirectory) + ", expected " + Escaped(wantDir) + "; " + where());
    FUZZ_CHECK(s.gpExecutable == wantExe,
               "executable " + Escaped(s.gpExecutable) + ", expected " + Escaped(wantExe) + "; " + where());
    FUZZ_CHECK(m.adapter.keysLeft() == 0, "the Esc was not taken; " + where());
    FUZZ_CHECK(m.adapter.commands().empty(), "a command was run; " + where());
    FUZZ_CHECK(!m.disk.IsOpen(), "a file was left open at the end; " + where());
  }
  FUZZ_CHECK(velomar::fuzz::ReadWholeFile(path) == bytes, "the settings file was changed; " + where());
  return 0;
}
