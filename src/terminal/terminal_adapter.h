#pragma once
// The terminal adapter: the emulated PC on a POSIX terminal. Page 0 is shown in the
// top-left 80 x 25 cells of the terminal, keys typed are decoded into the BIOS
// keyboard ring, waits sleep in poll() and commands run with the terminal given back
// to them.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/pc.h"
#include "terminal/key_decoder.h"
#include "terminal/locale_charset.h"
#include "terminal/renderer.h"
#include "terminal/terminal_profile.h"
#include "terminal/tty.h"

namespace velomar {

struct TerminalOptions {
  // The terminal, described once: its quirks, its keys and keypad switches, its
  // window hint. The render options below are chosen from it.
  TerminalProfile profile;
  RenderOptions render;
  int escDelayMs = 25;  // how long a lone ESC waits for the rest of a sequence
  // The locale's character set when it is neither UTF-8 nor ASCII: typed bytes are
  // decoded with it, an 8-bit set's through its table, a multi-byte one's by the C
  // library (in every glyph mode: the Linux console's keyboard sends them too).
  std::shared_ptr<const LocaleCharset> charset;
};

// Read from the environment: the terminal's profile (terminal/terminal_profile.h),
// the locale's character set, NO_COLOR and ESCDELAY.
TerminalOptions TerminalOptionsFromEnvironment();

// The keyboard input ended (the terminal was closed) while the program waits for a key.
struct InputClosed {};

// The notice shown while the terminal is smaller than 80 x 25, as the lines it takes
// in a terminal of that size: wrapped by words, never inside "80 x 25" or "60 x 20",
// at most `rows` lines, the hint (TerminalProfile::windowHint; none when empty) last.
std::vector<std::string> TooSmallNoticeLines(int cols, int rows, const std::string& hint = "");

// Runs a command line through the command interpreter and waits for it.
using InterpreterRunner = CommandOutcome (*)(const std::string& line);

class TerminalAdapter final : public Adapter {
 public:
  // Takes the terminal over. Throws tty::Unavailable with a message for the user.
  // Command lines run through `runInterpreter` with the terminal given back to them;
  // a command that fails leaves its output on the screen, with a line saying so,
  // until a key is pressed.
  //
  // A terminal smaller than 80 x 25 is asked to grow (xterm's window-size control)
  // and shows a notice until it is large enough; keys typed meanwhile are dropped
  // and Ctrl-C ends the program. The terminal is asked where its cursor stands; the
  // answer is awaited only when the program needs it (FirstCursorUse), and a report
  // still owed is never taken for a key, whenever it comes.
  TerminalAdapter(Pc& pc, TerminalOptions options, InterpreterRunner runInterpreter);
  ~TerminalAdapter() override;
  TerminalAdapter(const TerminalAdapter&) = delete;
  TerminalAdapter& operator=(const TerminalAdapter&) = delete;

  uint64_t NowMs() override;
  void PumpInput() override;
  bool WaitForKeyPress(std::optional<uint64_t> deadlineMs) override;
  void Beep() override { bellOwed_ = true; }  // the next frame rings once, however many came
  int RunInterpreter(const std::string& line) override;
  void FirstCursorUse(bool needsStart) override;

  // The end of the program: shows the last frame and gives the terminal back with
  // the cursor where the program's cursor stands.
  void Finish();

  // The status of the last command run, as CommandOutcome gives it; 0 before any.
  int lastCommandStatus() const { return lastCommandStatus_; }

  // The most keys that wait beyond the BIOS keyboard ring: generous, so a burst typed
  // ahead arrives whole; keys that find it full are dropped, with one bell.
  static constexpr std::size_t kTypeAheadKeys = 4096;

  // Bytes written to the terminal so far (for the benchmarks).
  uint64_t bytesWritten() const { return bytesWritten_; }

 private:
  void WaitUntilLargeEnough();
  void AwaitReplies(int timeoutMs, bool (TerminalAdapter::*owed)() const);
  bool CursorReportOwed() const { return decoder_.CursorReportOwed(); }
  bool StyleReportOwed() const { return decoder_.CursorStyleReportOwed(); }
  bool AnyReplyOwed() const {
    return CursorReportOwed() || StyleReportOwed() || decoder_.DeviceAttributesOwed();
  }
  void SettleStartCursor();
  void Render();
  void LeaveScreen();
  void Write(std::string_view bytes);
  bool ReadAvailable(int timeoutMs);
  void Decode(std::string_view bytes);
  void Keep(const std::vector<Keystroke>& keys);
  void TakeReplies();
  void HandleEvents();
  void SettleResizes(bool now);
  int UntilSettled(int timeoutMs);
  void CheckSize();
  bool MoveToRing();
  void ShowTooSmall();
  void UpdateLeaveSequence();
  void CleanOutside(std::string& out);

  Pc& pc_;
  TerminalOptions options_;
  InterpreterRunner runInterpreter_;
  int lastCommandStatus_ = 0;
  Renderer renderer_;
  KeyDecoder decoder_;
  std::deque<Keystroke> pending_;  // decoded, waiting for room in the ring
  bool overflowRung_ = false;      // keys were dropped since pending_ was last empty
  uint64_t keyPresses_ = 0;
  uint64_t lastByteMs_ = 0;
  bool drained_ = false;  // the last read took everything the terminal held
  bool inputClosed_ = false;
  tty::Size size_;             // the terminal's, as last learnt
  bool tooSmall_ = false;      // the notice shows instead of the screen
  std::optional<uint64_t> resizeSettlesMs_;  // a resize storm goes on; when it settles
  bool outsideClean_ = false;  // the terminal beyond the 80 x 25 screen was cleared
  bool active_ = false;
  // The start position: the console has used its cursor (so the report no longer
  // matters), and the report that came, row and column 1-based.
  bool startSettled_ = false;
  std::optional<KeyDecoder::CursorReport> startReport_;
  // The cursor shape: whether the terminal was asked for its own, and whether the
  // program's shape is in force on the terminal (so leaving must restore it).
  bool styleAsked_ = false;
  bool styleWaited_ = false;  // the reply was waited for once already
  bool shapeInForce_ = false;
  int restoreStyle_ = 0;
  bool bellOwed_ = false;
  uint64_t bytesWritten_ = 0;
};

}  // namespace velomar
