#include "headless/headless_adapter.h"

#include <algorithm>
#include <map>

#include "pc/cp437.h"

namespace velomar {

void HeadlessAdapter::KeyAt(uint64_t timeMs, Keystroke key) {
  script_.push_back(Scripted{timeMs, key});
  std::stable_sort(script_.begin() + static_cast<std::ptrdiff_t>(nextKey_), script_.end(),
                   [](const Scripted& a, const Scripted& b) { return a.time < b.time; });
}

void HeadlessAdapter::Key(Keystroke key, uint64_t afterMs) {
  uint64_t base = script_.size() > nextKey_ ? script_.back().time : now_;
  KeyAt(std::max(base, now_) + afterMs, key);
}

void HeadlessAdapter::Type(std::string_view text, uint64_t gapMs) {
  for (char ch : text) Key(CharKey(static_cast<uint8_t>(ch)), gapMs);
}

// Keys whose time has come go to the ring, as far as it has room.
void HeadlessAdapter::Arrive() {
  while (nextKey_ < script_.size() && script_[nextKey_].time <= now_) pending_.push_back(script_[nextKey_++].key);
  while (!pending_.empty() && pc_.bios.PushKey(pending_.front())) pending_.pop_front();
}

void HeadlessAdapter::PumpInput() { Arrive(); }

bool HeadlessAdapter::WaitForKeyPress(std::optional<uint64_t> deadlineMs) {
  if (onWait) onWait();
  Arrive();
  if (nextKey_ < script_.size() && (!deadlineMs || script_[nextKey_].time <= *deadlineMs)) {
    now_ = std::max(now_, script_[nextKey_].time);
    Arrive();
    return true;
  }
  if (!deadlineMs) throw ScriptExhausted();
  now_ = std::max(now_, *deadlineMs);
  return false;
}

int HeadlessAdapter::RunInterpreter(const std::string& line) {
  commands_.push_back(line);
  return onCommand ? onCommand(line) : 0;
}

std::string DumpScreen(const VideoMemory& video, int page) {
  std::string out;
  std::map<uint8_t, char> letters;
  std::string legend;
  std::string attrs;
  for (int r = 0; r < VideoMemory::kRows; ++r) {
    for (int c = 0; c < VideoMemory::kCols; ++c) {
      const Cell& cell = video.At(page, r, c);
      out += Cp437ToUtf8(cell.ch);
      auto [it, added] = letters.emplace(cell.attr, static_cast<char>('A' + letters.size()));
      if (added) {
        int fg = cell.attr & 0x0F, bg = (cell.attr >> 4) & 0x07;
        legend += std::string(1, it->second) + " = " + std::to_string(fg) + " on " + std::to_string(bg) +
                  ((cell.attr & 0x80) ? " blinking" : "") + "\n";
      }
      attrs += it->second;
    }
    out += "\n";
    attrs += "\n";
  }
  return out + "\n" + attrs + "\n" + legend;
}

}  // namespace velomar
