#pragma once
// The headless adapter for tests: the screen is the video memory itself, keys come
// from a script (each arriving at a given time of a fake clock), commands run are
// recorded and bells are counted. A 60-second pause takes no real time.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pc/pc.h"

namespace velomar {

// Thrown when the program waits for a key the script does not hold.
struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("the keyboard script ran out while the program waits for a key") {}
};

class HeadlessAdapter : public Adapter {
 public:
  explicit HeadlessAdapter(Pc& pc) : pc_(pc) {}

  // ---- the script
  // A key that arrives at the given time.
  void KeyAt(uint64_t timeMs, Keystroke key);
  // A key that arrives `afterMs` after the last scripted key (or after now).
  void Key(Keystroke key, uint64_t afterMs = 100);
  // Each character of the text as a key, one every `gapMs`.
  void Type(std::string_view text, uint64_t gapMs = 100);
  // Runs when a command is run; its result is what RunInterpreter reports.
  std::function<int(const std::string&)> onCommand;
  // Runs each time the program starts to wait (where a real adapter shows a frame).
  std::function<void()> onWait;

  // ---- what happened
  int beeps() const { return beeps_; }
  const std::vector<std::string>& commands() const { return commands_; }
  std::size_t keysLeft() const { return script_.size() - nextKey_ + pending_.size(); }

  // ---- Adapter
  uint64_t NowMs() override { return now_; }
  void PumpInput() override;
  bool WaitForKeyPress(std::optional<uint64_t> deadlineMs) override;
  void Beep() override { ++beeps_; }
  int RunInterpreter(const std::string& line) override;

 private:
  struct Scripted {
    uint64_t time;
    Keystroke key;
  };
  void Arrive();

  Pc& pc_;
  uint64_t now_ = 0;
  std::vector<Scripted> script_;
  std::size_t nextKey_ = 0;
  std::deque<Keystroke> pending_;  // arrived, waiting for room in the ring
  int beeps_ = 0;
  std::vector<std::string> commands_;
};

// Page 0 as text: 25 rows of characters (CP437 shown in UTF-8), then 25 rows with a
// letter for each cell's attribute and a legend of the letters, for golden files a
// reader can diff.
std::string DumpScreen(const VideoMemory& video, int page = 0);

}  // namespace velomar
