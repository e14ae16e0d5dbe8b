// The GP configuration rewrite on any pair of configuration files and any settings,
// run on a headless PC with the program's own error handler installed.
//
// The input: byte 0 gives the callsign's length (0 to 15), byte 1 the GP
// directory's (0 to 31), byte 2 the port (a signed byte), byte 3 where the rest is
// cut into config.1k2 and config.9k6; then the callsign and the directory bytes,
// then the two files. The settings never hold CR, NUL or Ctrl-Z, as nothing read
// from the settings file can.
//
// The written files are compared with a plain model of the reading rules and the
// key rules: every line read goes back in its place, a key line replaced, each
// ended by CR LF; a file of more than 251 lines stays as it was.
//
// fuzz-max-len: 65536
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/program.h"
#include "core/transfers.h"
#include "flow/error_recovery.h"
#include "fuzz_support.h"
#include "gpconfig/gp_config.h"
#include "host/disk.h"
#include "headless/headless_adapter.h"
#include "screen/console.h"

namespace {

using velomar::fuzz::Escaped;

const velomar::fuzz::ScratchDir& Scratch() {
  static velomar::fuzz::ScratchDir dir;
  return dir;
}

struct Input {
  std::string callsign, directory, config1200, config9600;
  int16_t port = 0;
};

std::string SettingText(std::string_view bytes) {
  std::string out;
  for (char ch : bytes)
    if (ch != '\r' && ch != '\0' && ch != '\x1A') out += ch;
  return out;
}

Input Split(const uint8_t* data, size_t size) {
  Input in;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto header = [&](std::size_t i) -> uint8_t { return i < size ? data[i] : 0; };
  const std::size_t callLength = header(0) % 16, dirLength = header(1) % 32;
  in.port = static_cast<int8_t>(header(2));
  const uint8_t cut = header(3);
  bytes.remove_prefix(std::min<std::size_t>(4, bytes.size()));
  in.callsign = SettingText(bytes.substr(0, callLength));
  bytes.remove_prefix(std::min(callLength, bytes.size()));
  in.directory = SettingText(bytes.substr(0, dirLength));
  bytes.remove_prefix(std::min<std::size_t>(dirLength, bytes.size()));
  const std::size_t at = bytes.size() * cut / 255;
  in.config1200 = std::string(bytes.substr(0, at));
  in.config9600 = std::string(bytes.substr(at));
  return in;
}

// Upper case of a to z only, as the key comparison folds.
bool StartsWithKey(const std::string& line, const char* key) {
  std::size_t i = 0;
  for (; key[i] != '\0'; ++i) {
    if (i >= line.size()) return false;
    char ch = line[i];
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
    if (ch != key[i]) return false;
  }
  return true;
}

std::string ModelLine(const std::string& line, const Input& in) {
  const std::string& c = in.callsign;
  const std::string& d = in.directory;
  if (StartsWithKey(line, "MYCALL")) return "MyCall = " + c + "," + c + "," + c + "-1," + c + "-2," + c;
  if (StartsWithKey(line, "SERNR")) return "SerNr = " + std::to_string(in.port);
  if (StartsWithKey(line, "USERDIR")) return "UserDir = " + d + "\\USER\\";
  if (StartsWithKey(line, "EXTERNAL")) return "ExternalDir = " + d + "\\EXTERNAL\\";
  if (StartsWithKey(line, "SAVEDIR")) return "SaveDir = " + d + "\\SAVE\\";
  if (StartsWithKey(line, "LOGDIR")) return "LogDir = " + d + "\\LOG\\";
  if (StartsWithKey(line, "SPYDIR")) return "SpyDir = " + d + "\\SPY\\";
  return line;
}

// What the file holds after the rewrite, and whether it was refused as too long.
std::string ModelRewrite(const std::string& before, const Input& in, bool& refused) {
  const std::vector<std::string> lines = velomar::fuzz::ModelLines(before, /*unixEnds=*/true);
  refused = lines.size() > 251;
  if (refused) return before;
  std::string out;
  for (const std::string& line : lines) out += ModelLine(line, in) + "\r\n";
  return out;
}

mode_t ModeOf(const char* name) {
  struct stat st {};
  FUZZ_CHECK(::stat(Scratch().File(name).c_str(), &st) == 0, std::string("no ") + name);
  return st.st_mode & 07777;
}

void CheckFile(const char* name, const std::string& before, mode_t modeBefore, const Input& in,
               const velomar::fuzz::Context& context) {
  bool refused = false;
  const std::string want = ModelRewrite(before, in, refused);
  const std::string got = velomar::fuzz::ReadWholeFile(Scratch().File(name));
  if (got != want) {
    std::size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    const std::size_t from = at < 40 ? 0 : at - 40;
    velomar::fuzz::Fail(__FILE__, __LINE__,
                        std::string(name) + (refused ? " (refused as too long)" : "") +
                            " differs from the rules at byte " + std::to_string(at) + ": written " +
                            Escaped(got.substr(from, 120)) + ", expected " + Escaped(want.substr(from, 120)) + "; " +
                            context());
  }
  struct stat st {};
  FUZZ_CHECK(::stat(Scratch().File(name).c_str(), &st) == 0 && (st.st_mode & 07777) == modeBefore,
             std::string(name) + " lost its permissions; " + context());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Input in = Split(data, size);
  const velomar::fuzz::Context context = [&] {
    return "callsign " + Escaped(in.callsign) + ", directory " + Escaped(in.directory) + ", port " +
           std::to_string(in.port) + ", config.1k2 " + Escaped(in.config1200) + ", config.9k6 " +
           Escaped(in.config9600);
  };

  namespace fs = std::filesystem;
  for (const auto& entry : fs::directory_iterator(Scratch().path())) fs::remove_all(entry.path());
  velomar::fuzz::WriteWholeFile(Scratch().File(velomar::kConfig1200), in.config1200);
  velomar::fuzz::WriteWholeFile(Scratch().File(velomar::kConfig9600), in.config9600);
  const mode_t mode1200 = ModeOf(velomar::kConfig1200), mode9600 = ModeOf(velomar::kConfig9600);

  velomar::Pc pc;
  velomar::HeadlessAdapter adapter{pc};
  velomar::Console console{pc, adapter};
  velomar::Disk disk{Scratch().path()};
  velomar::Program program{console, disk, adapter, pc};
  console.SetFailureHandler([&program](int code) { velomar::Raise(program, code); });
  velomar::InstallErrorRecovery(program);
  program.settings().callsign = in.callsign;
  program.settings().gpDirectory = in.directory;
  program.settings().comPort = in.port;

  std::string escaped;
  try {
    velomar::RewriteGpConfig(program);
  } catch (const velomar::RestartPointTransfer&) {
    escaped = "a transfer to the restart point";
  } catch (const velomar::RedoWriterTransfer&) {
    escaped = "a redo of the writer";
  } catch (const velomar::RestartProgramTransfer&) {
    escaped = "a restart of the program";
  } catch (const velomar::EndProgramTransfer&) {
    escaped = "an end of the program";
  } catch (const velomar::FatalFailure& failure) {
    escaped = "a fatal failure: " + failure.report;
  } catch (const velomar::ScriptExhausted&) {
    escaped = "a wait for a key without a deadline";
  }
  FUZZ_CHECK(escaped.empty(), "the rewrite of writable files ended in " + escaped + " (last error " +
                                  std::to_string(program.state.lastError) + "); " + context());
  FUZZ_CHECK(program.state.lastError == 0,
             "the rewrite recorded error " + std::to_string(program.state.lastError) + "; " + context());
  FUZZ_CHECK(program.state.writePhase == 0, "the write phase was left set; " + context());
  FUZZ_CHECK(!disk.IsOpen(), "a file was left open; " + context());
  FUZZ_CHECK(velomar::Disk::PendingTempPath() == nullptr, "a new file is still pending; " + context());

  CheckFile(velomar::kConfig1200, in.config1200, mode1200, in, context);
  CheckFile(velomar::kConfig9600, in.config9600, mode9600, in, context);

  // Nothing but the two files is left in the directory: no new file beside them.
  for (const auto& entry : fs::directory_iterator(Scratch().path())) {
    const std::string name = entry.path().filename().string();
    FUZZ_CHECK(name == velomar::kConfig1200 || name == velomar::kConfig9600,
               "the rewrite left " + Escaped(name) + " behind; " + context());
  }

  bool refused1200 = false, refused9600 = false;
  ModelRewrite(in.config1200, in, refused1200);
  ModelRewrite(in.config9600, in, refused9600);
  FUZZ_CHECK(adapter.beeps() == int(refused1200) + int(refused9600),
             "beeps " + std::to_string(adapter.beeps()) + " for the refused files; " + context());
  return 0;
}
