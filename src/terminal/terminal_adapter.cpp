#include "terminal/terminal_adapter.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "terminal/any_key.h"
#include "terminal/locale_charset.h"
#include "terminal/tty.h"

namespace velomar {
namespace {

// How long the program waits for a reply it needs: the start position, the shape to
// restore. Replies still owed at the end are drained this long, so that they do not
// land at the shell's prompt.
constexpr int kCursorReportWaitMs = 150;
constexpr int kStyleReportWaitMs = 100;
constexpr int kDrainWaitMs = 100;
// A storm of resizes (a window being dragged) has settled once no resize came for this
// long; only then is the screen painted again, once.
constexpr int kResizeSettleMs = 40;

constexpr std::string_view kAskCursorPosition = "\x1b[6n";
constexpr std::string_view kAskCursorStyle = "\x1bP$q q\x1b\\";  // DECRQSS for DECSCUSR
// The primary device attributes, which every terminal answers: asked after the cursor
// style, their answer tells when the style's will not come.
constexpr std::string_view kAskDeviceAttributes = "\x1b[c";
// xterm's window-size control: make the text area 25 rows by 80 columns. Terminals
// that do not allow it ignore it.
constexpr std::string_view kGrowWindow = "\x1b[8;25;80t";
constexpr std::string_view kClearAll = "\x1b[0m\x1b[H\x1b[2J";

// A terminal that reports no size (0 x 0, as some serial lines do) is taken to be
// large enough: waiting for it to grow would wait for ever.
bool SmallerThanScreen(tty::Size size) {
  if (size.rows <= 0 || size.cols <= 0) return false;
  return size.rows < VideoMemory::kRows || size.cols < VideoMemory::kCols;
}

// The words of a text; "N x M" stays one word.
std::vector<std::string> NoticeWords(const std::string& text) {
  std::vector<std::string> words;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) words.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  std::vector<std::string> joined;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "x" && !joined.empty() && i + 1 < words.size()) {
      joined.back() += " x " + words[++i];
    } else {
      joined.push_back(words[i]);
    }
  }
  return joined;
}

std::string StyleSequence(int style) { return "\x1b[" + std::to_string(style) + " q"; }

}  // namespace

std::vector<std::string> TooSmallNoticeLines(int cols, int rows, const std::string& hint) {
  const std::size_t width = static_cast<std::size_t>(std::max(cols, 1));
  std::vector<std::string> lines;
  for (const std::string& paragraph : {tty::TooSmallMessage(tty::Size{rows, cols}),
                                       std::string("Make it larger to go on, or press Ctrl-C to quit."), hint}) {
    std::string line;
    for (std::string word : NoticeWords(paragraph)) {
      if (!line.empty() && line.size() + 1 + word.size() > width) {
        lines.push_back(line);
        line.clear();
      }
      while (word.size() > width) {  // a word longer than the terminal is wide
        if (!line.empty()) {
          lines.push_back(line);
          line.clear();
        }
        lines.push_back(word.substr(0, width));
        word.erase(0, width);
      }
      line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) lines.push_back(line);
  }
  if (rows > 0 && lines.size() > static_cast<std::size_t>(rows)) lines.resize(static_cast<std::size_t>(rows));
  return lines;
}

TerminalOptions TerminalOptionsFromEnvironment() {
  TerminalOptions options;
  options.profile = ReadTerminalProfile([](const char* name) -> const char* { return std::getenv(name); });
  const Charset charset = CharsetFromEnvironment();
  if (charset.kind == CharsetKind::Utf8) {
    options.render.glyphs = GlyphMode::Utf8;
  } else if (options.profile.quirks.pcFont) {
    options.render.glyphs = GlyphMode::Cp437;  // the console's font holds the PC's glyphs
  } else {
    options.render.glyphs = charset.kind == CharsetKind::Other ? GlyphMode::Locale : GlyphMode::Ascii;
  }
  options.charset = charset.tables;  // typed bytes are decoded with it in every glyph mode
  options.render.locale = charset.tables;
  options.render.colours = options.profile.colours;
  options.render.erase = options.profile.erase;
  const char* noColor = std::getenv("NO_COLOR");
  if (noColor != nullptr && *noColor != '\0') options.render.colours = ColourMode::Mono;
  if (const char* delay = std::getenv("ESCDELAY"); delay != nullptr && *delay != '\0') {
    char* end = nullptr;
    long ms = std::strtol(delay, &end, 10);
    if (end != delay && *end == '\0' && ms >= 0) options.escDelayMs = static_cast<int>(std::min(ms, 10000L));
  }
  return options;
}

TerminalAdapter::TerminalAdapter(Pc& pc, TerminalOptions options, InterpreterRunner runInterpreter)
    : pc_(pc), options_(std::move(options)), runInterpreter_(runInterpreter), renderer_(options_.render) {
  tty::SetKeypadSequences(options_.profile.keypadOn, options_.profile.keypadOff);
  tty::Begin();
  active_ = true;
  decoder_ = KeyDecoder(tty::EraseCharacter());
  decoder_.SetTerminalKeys(options_.profile.keys);
  const std::shared_ptr<const LocaleCharset>& charset = options_.charset;
  if (charset && charset->singleByte) decoder_.SetByteCharset(charset->fromByte);
  if (charset && !charset->singleByte) decoder_.SetLocaleMultiByte();
  try {
    size_ = tty::CurrentSize();
    if (SmallerThanScreen(size_)) {
      WaitUntilLargeEnough();
    } else {
      // The program's cursor starts where the terminal's stood, as it starts where DOS
      // left it. Asked now, awaited only when the program needs it.
      decoder_.ExpectCursorReport();
      Write(kAskCursorPosition);
    }
  } catch (...) {
    LeaveScreen();
    tty::End();
    active_ = false;
    throw;
  }
}

TerminalAdapter::~TerminalAdapter() {
  if (active_) {
    LeaveScreen();
    tty::End();
  }
}

uint64_t TerminalAdapter::NowMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// A terminal too small at the start: asked to grow, and the notice shows until it
// has. Ctrl-C meanwhile ends the program by its signal (the notice is cleared on the
// way out). Once large enough the notice is cleared, so the program starts on an
// empty screen with the cursor at the top left, and nothing is asked.
void TerminalAdapter::WaitUntilLargeEnough() {
  Write(kGrowWindow);
  tooSmall_ = true;
  ShowTooSmall();
  while (tooSmall_) {
    ReadAvailable(UntilSettled(-1));
    SettleResizes(false);
    if (inputClosed_) throw tty::Unavailable("the keyboard input was closed while the terminal was too small.");
  }
  startReport_ = KeyDecoder::CursorReport{1, 1};
}

// Reads and decodes what comes until (this->*owed)() is false or the time is up.
// Signals meanwhile (a resize, a stop and continue) are handled and do not end the
// wait early; typed keys are kept.
void TerminalAdapter::AwaitReplies(int timeoutMs, bool (TerminalAdapter::*owed)() const) {
  const uint64_t deadline = NowMs() + static_cast<uint64_t>(timeoutMs);
  while ((this->*owed)() && !inputClosed_) {
    const uint64_t now = NowMs();
    if (now >= deadline) break;
    ReadAvailable(UntilSettled(static_cast<int>(deadline - now)));
    SettleResizes(false);
  }
}

void TerminalAdapter::FirstCursorUse(bool needsStart) {
  if (startSettled_) return;
  startSettled_ = true;
  if (!needsStart) return;
  if (!startReport_ && CursorReportOwed()) AwaitReplies(kCursorReportWaitMs, &TerminalAdapter::CursorReportOwed);
  if (startReport_) {
    pc_.video.SetCursor(std::clamp(startReport_->row, 1, VideoMemory::kRows) - 1,
                        std::clamp(startReport_->col, 1, VideoMemory::kCols) - 1);
  }
}

// Before the terminal's cursor is placed where the program's stands (a command, the
// end): a program that never used its cursor leaves it where it started.
void TerminalAdapter::SettleStartCursor() { FirstCursorUse(true); }

void TerminalAdapter::Write(std::string_view bytes) {
  if (bytes.empty()) return;
  bytesWritten_ += bytes.size();
  // Bytes that did not all arrive leave the terminal showing something unknown.
  if (!tty::WriteAll(bytes)) renderer_.Invalidate();
}

// ---------------------------------------------------------------- output

void TerminalAdapter::ShowTooSmall() {
  std::string out(kClearAll);
  out += "\x1b[?25l";
  std::vector<std::string> lines = TooSmallNoticeLines(size_.cols, size_.rows, options_.profile.windowHint);
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i > 0 ? "\r\n" : "") + lines[i];
  UpdateLeaveSequence();  // from now on every way out clears the notice
  Write(out);
}

// What leaving the terminal must undo besides colours and cursor visibility, kept in
// the tty layer so that a signal undoes it too.
void TerminalAdapter::UpdateLeaveSequence() {
  std::string leave;
  if (tooSmall_) leave += kClearAll;
  if (shapeInForce_) leave += StyleSequence(restoreStyle_);
  tty::SetLeaveSequence(leave);
}

// Once the program owns the whole 80 x 25 screen, whatever a larger terminal shows
// beside and below it is cleared, so the screen stands alone in its corner.
void TerminalAdapter::CleanOutside(std::string& out) {
  if (outsideClean_) return;
  if (!pc_.video.AllTouched(0)) return;
  outsideClean_ = true;
  if (size_.cols <= VideoMemory::kCols && size_.rows <= VideoMemory::kRows) return;
  out += "\x1b[m";
  if (size_.cols > VideoMemory::kCols)
    for (int r = 1; r <= VideoMemory::kRows; ++r) out += "\x1b[" + std::to_string(r) + ";81H\x1b[K";
  if (size_.rows > VideoMemory::kRows) out += "\x1b[26H\x1b[J";
  renderer_.ForgetColoursAndCursor();
}

void TerminalAdapter::Render() {
  if (tooSmall_ || resizeSettlesMs_) return;  // nothing is drawn while a window is dragged
  std::string out;
  const bool cursorShown = pc_.video.cursorShape() != CursorShape::Hidden && pc_.video.cursorRow() >= 0 &&
                           pc_.video.cursorRow() < VideoMemory::kRows && pc_.video.cursorCol() >= 0 &&
                           pc_.video.cursorCol() < VideoMemory::kCols;
  if (cursorShown && options_.profile.quirks.answersCursorStyle && !styleAsked_) {
    // Asked before the program's shape is sent, so the answer names the terminal's own.
    styleAsked_ = true;
    decoder_.ExpectCursorStyleReport();
    decoder_.ExpectDeviceAttributes();
    out += kAskCursorStyle;
    out += kAskDeviceAttributes;
  }
  CleanOutside(out);
  renderer_.Render(pc_.video, out);
  if (renderer_.shapeSent() && !shapeInForce_) {
    shapeInForce_ = true;
    UpdateLeaveSequence();
  }
  if (bellOwed_) out += '\a';
  bellOwed_ = false;
  Write(out);
}

// Gives the screen back as the program leaves it: the notice cleared, colours reset,
// the cursor where the program's stands, visible, in the shape the terminal had.
void TerminalAdapter::LeaveScreen() {
  SettleStartCursor();
  if (shapeInForce_ && StyleReportOwed() && !styleWaited_) {
    styleWaited_ = true;  // a terminal that does not answer costs this wait once
    AwaitReplies(kStyleReportWaitMs, &TerminalAdapter::StyleReportOwed);
  }
  std::string out;
  if (tooSmall_) {
    out += kClearAll;
    renderer_.Invalidate();
  }
  renderer_.Leave(pc_.video, out);
  Write(out);
  shapeInForce_ = false;
  tooSmall_ = false;  // the notice is gone; CheckSize shows it again after a command
  UpdateLeaveSequence();
}

// ---------------------------------------------------------------- input

void TerminalAdapter::Decode(std::string_view bytes) {
  std::vector<Keystroke> keys;
  decoder_.Feed(bytes, keys);
  TakeReplies();
  Keep(keys);
}

// Keys typed while the notice shows, or while a resize storm has the terminal too
// small, are dropped: the program does not show what they would do. Keys beyond the
// type-ahead's room are dropped too, with one bell until it has emptied (a paste of
// a megabyte is one bell, not a million).
void TerminalAdapter::Keep(const std::vector<Keystroke>& keys) {
  if (tooSmall_ || SmallerThanScreen(size_)) return;
  for (Keystroke k : keys) {
    if (pending_.size() < kTypeAheadKeys) {
      pending_.push_back(k);
    } else if (!overflowRung_) {
      overflowRung_ = true;
      Beep();
    }
  }
  keyPresses_ += keys.size();
}

void TerminalAdapter::TakeReplies() {
  if (auto report = decoder_.TakeCursorReport()) startReport_ = report;
  if (auto style = decoder_.TakeCursorStyleReport()) {
    restoreStyle_ = *style >= 0 && *style <= 6 ? *style : 0;
    renderer_.SetShapeToRestore(restoreStyle_);
    UpdateLeaveSequence();
  }
}

bool TerminalAdapter::MoveToRing() {
  bool moved = false;
  while (!pending_.empty() && pc_.bios.PushKey(pending_.front())) {
    pending_.pop_front();
    moved = true;
  }
  if (pending_.empty()) overflowRung_ = false;
  return moved;
}

// Reads what the terminal has sent within the timeout (-1: no limit); false when
// nothing came. Signals that arrive meanwhile are handled.
bool TerminalAdapter::ReadAvailable(int timeoutMs) {
  pollfd fds[2] = {{inputClosed_ ? -1 : STDIN_FILENO, POLLIN, 0}, {tty::EventFd(), POLLIN, 0}};
  if (poll(fds, 2, timeoutMs) <= 0) return false;
  if (fds[1].revents & POLLIN) HandleEvents();
  if (inputClosed_ || !(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) return false;
  char buffer[4096];
  ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
  if (n <= 0) {
    inputClosed_ = true;
    return false;
  }
  lastByteMs_ = NowMs();
  // A terminal's read gives all it holds, up to the size asked: one that gave less
  // has nothing more waiting.
  drained_ = static_cast<std::size_t>(n) < sizeof buffer;
  // A resize that came before these bytes has been signalled by now: its size holds
  // for them (keys typed right after a shrink are dropped).
  if (pollfd events{tty::EventFd(), POLLIN, 0}; poll(&events, 1, 0) > 0) HandleEvents();
  Decode(std::string_view(buffer, static_cast<std::size_t>(n)));
  return true;
}

// A resize starts or prolongs a storm, painted when it settles; a continue after a
// stop is painted at once (the terminal was someone else's meanwhile). The size is
// learnt at every resize at once, so that keys typed during a storm never act at a
// size the screen does not fit (Keep drops them); the notice is painted when the
// storm settles.
void TerminalAdapter::HandleEvents() {
  char events[64];
  bool resized = false, continued = false;
  for (ssize_t n; (n = ::read(tty::EventFd(), events, sizeof events)) > 0;) {
    for (ssize_t i = 0; i < n; ++i) (events[i] == 'C' ? continued : resized) = true;
  }
  if (resized) {
    size_ = tty::CurrentSize();
    resizeSettlesMs_ = NowMs() + kResizeSettleMs;
  }
  if (continued) resizeSettlesMs_ = NowMs();
  if (resized || continued) SettleResizes(false);
}

// Once the resizes have settled (or at once when `now`): the size is learnt anew and
// the screen painted again, once. The sizes the terminal passed through are not all
// known (the signals of a storm merge), so anything on it may have been cut off or
// moved by a narrower window, and every cell the program has drawn is sent again,
// with the terminal beyond the screen cleared.
void TerminalAdapter::SettleResizes(bool now) {
  if (!resizeSettlesMs_ || (!now && NowMs() < *resizeSettlesMs_)) return;
  resizeSettlesMs_.reset();
  CheckSize();
  if (tooSmall_) return;
  renderer_.Invalidate();
  outsideClean_ = false;
  Render();
}

// The timeout of a wait, shortened to the moment a resize storm settles.
int TerminalAdapter::UntilSettled(int timeoutMs) {
  if (!resizeSettlesMs_) return timeoutMs;
  const uint64_t now = NowMs();
  const int left = *resizeSettlesMs_ > now ? static_cast<int>(*resizeSettlesMs_ - now) : 0;
  return timeoutMs < 0 ? left : std::min(timeoutMs, left);
}

// Learns the terminal's size anew (after a resize, a stop or a command: the only
// times it can change, each of which brings the program here), shows the notice
// while the terminal is too small, and clears it once it is not.
void TerminalAdapter::CheckSize() {
  size_ = tty::CurrentSize();
  if (SmallerThanScreen(size_)) {
    tooSmall_ = true;
    ShowTooSmall();
    return;
  }
  if (!tooSmall_) return;
  tooSmall_ = false;
  UpdateLeaveSequence();
  Write(kClearAll);
  renderer_.Invalidate();
  outsideClean_ = false;
}

void TerminalAdapter::PumpInput() {
  while (ReadAvailable(0) && !drained_) {
  }
  SettleResizes(false);
  MoveToRing();
}

bool TerminalAdapter::WaitForKeyPress(std::optional<uint64_t> deadlineMs) {
  uint64_t before = keyPresses_;
  for (;;) {
    MoveToRing();
    Render();
    if (keyPresses_ != before) return true;
    uint64_t now = NowMs();
    if (deadlineMs && now >= *deadlineMs) return false;
    int timeout = deadlineMs ? static_cast<int>(std::min<uint64_t>(*deadlineMs - now, 1u << 30)) : -1;
    bool escWait = decoder_.Pending();
    if (escWait) {
      uint64_t escDeadline = lastByteMs_ + static_cast<uint64_t>(options_.escDelayMs);
      int escTimeout = escDeadline > now ? static_cast<int>(escDeadline - now) : 0;
      timeout = timeout < 0 ? escTimeout : std::min(timeout, escTimeout);
    }
    if (inputClosed_ && !deadlineMs && !escWait && !resizeSettlesMs_) throw InputClosed{};
    const bool read = ReadAvailable(UntilSettled(timeout));
    SettleResizes(false);
    if (!read && escWait && NowMs() >= lastByteMs_ + static_cast<uint64_t>(options_.escDelayMs)) {
      std::vector<Keystroke> keys;
      decoder_.Flush(keys);
      Keep(keys);
    }
  }
}

// ---------------------------------------------------------------- commands and the end

int TerminalAdapter::RunInterpreter(const std::string& line) {
  SettleResizes(true);
  Render();
  LeaveScreen();
  tty::End();
  CommandOutcome outcome = runInterpreter_(line);
  tty::Resume();
  lastCommandStatus_ = outcome.status;
  if (!outcome.failure.empty()) {
    // Below what the command left, in the terminal's own colours.
    Write("\r\n\x1b[m" + outcome.failure + " Press a key to go back.");
    WaitForAnyKey(options_.escDelayMs);
  }
  renderer_.Invalidate();  // what the terminal shows now is unknown
  outsideClean_ = false;
  CheckSize();  // it may have been resized meanwhile
  return outcome.code;
}

void TerminalAdapter::Finish() {
  SettleResizes(true);
  Render();
  // A reply still owed would land at the shell's prompt: it is given a moment (once,
  // for both).
  if (AnyReplyOwed()) {
    styleWaited_ = true;
    AwaitReplies(kDrainWaitMs, &TerminalAdapter::AnyReplyOwed);
  }
  LeaveScreen();
  tty::End();
  active_ = false;
}

}  // namespace velomar
