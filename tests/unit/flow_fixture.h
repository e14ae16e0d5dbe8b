#pragma once
// Whole runs of the program on the headless PC, in a fresh GP directory.
#include "fixture.h"
#include "flow/startup.h"
#include "gpconfig/gp_config.h"

namespace velomar::testing {

// The settings file as the program writes it.
inline std::string SettingsFile(const std::string& port, const std::string& call, const std::string& dir,
                                const std::string& exe) {
  return ";VELOMAR config\r\n;Serial com-port selection\r\n;valid are com-port 1, 2, 3 or 4.\r\n" + port +
         "\r\n;\r\n;Your Callsign\r\n" + call + "\r\n;\r\n;Graphic Packet directory (default C:\\GP)\r\n" + dir +
         "\r\n;\r\n;GP-executable filename (default GP286)\r\n" + exe + "\r\n";
}

inline std::string GpConfig() {
  return "; GP settings\r\nMyCall = OLD,OLD,OLD-1,OLD-2,OLD\r\nSerNr = 1\r\nBaud = 1200\r\n"
         "UserDir = D:\\OLD\\USER\\\r\nExternalDir = D:\\OLD\\EXTERNAL\\\r\nSaveDir = D:\\OLD\\SAVE\\\r\n"
         "LogDir = D:\\OLD\\LOG\\\r\nSpyDir = D:\\OLD\\SPY\\\r\n; end\r\n";
}

struct ProgramRun : Machine {
  void Settings(const std::string& port, const std::string& call = "PA3XYZ", const std::string& gpDir = "C:\\GP",
                const std::string& exe = "GP286") {
    WriteFile(dir_("velomar.cfg"), SettingsFile(port, call, gpDir, exe));
  }
  void GpFiles(const std::string& bytes = GpConfig()) {
    WriteFile(dir_(kConfig1200), bytes);
    WriteFile(dir_(kConfig9600), bytes);
  }
  std::string dir_(const std::string& name) const { return dir.File(name); }
  // Runs the program to its end with the given command tail.
  void Run(const std::string& tail = "") {
    program.rawCommandTail = tail;
    RunProgram(program);
  }
  // Answers the setup dialogue with a port digit, a callsign and the default
  // directory; the first key `afterMs` after the last one scripted.
  void AnswerSetup(char port, const std::string& call, uint64_t afterMs = 100) {
    adapter.Key(CharKey(static_cast<uint8_t>(port)), afterMs);
    adapter.Type(call);
    adapter.Key(kEnter);
    adapter.Key(kEnter);
  }
  std::optional<std::string> Queued() const { return pc.bios.TypedLine(); }
  bool ScreenIsBlankWhiteOnBlack() const {
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c)
        if (pc.video.At(0, r - 1, c - 1) != Cell{' ', 0x07}) return false;
    return true;
  }
};

}  // namespace velomar::testing
