#include "terminal/terminal_adapter.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "terminal/locale_charset.h"
#include "terminal/terminfo.h"
#include "terminal/tty.h"

namespace velomar {
namespace {

constexpr int kCursorReportWaitMs = 150;

uint8_t EraseCharacter() {
  termios t {};
  if (tcgetattr(STDIN_FILENO, &t) != 0) return 0x7F;
  return static_cast<uint8_t>(t.c_cc[VERASE]);
}

// Finds a cursor position report ESC [ row ; col R in the bytes and removes it.
std::optional<std::pair<int, int>> TakeCursorReport(std::string& bytes) {
  for (std::size_t start = bytes.find("\x1b["); start != std::string::npos; start = bytes.find("\x1b[", start + 1)) {
    std::size_t i = start + 2;
    int values[2] = {0, 0};
    for (int v = 0; v < 2; ++v) {
      std::size_t digits = i;
      while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9' && i - digits < 6) values[v] = values[v] * 10 + (bytes[i++] - '0');
      if (i == digits || i >= bytes.size()) break;
      if (v == 0 && bytes[i] == ';') {
        ++i;
      } else if (v == 1 && bytes[i] == 'R') {
        bytes.erase(start, i + 1 - start);
        return std::make_pair(values[0], values[1]);
      } else {
        break;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

bool UnderstandsBrightColours(const std::string& term) {
  // The families of terminal emulators (and of the multiplexers, which pass them on or
  // translate them) that take SGR 90-97, by the first part of their terminfo name.
  static constexpr const char* kFamilies[] = {
      "xterm",   "rxvt",     "urxvt",     "screen", "tmux",        "vte",     "gnome",  "konsole",
      "kitty",   "alacritty", "st",       "foot",   "putty",       "mintty",  "wezterm", "iterm",
      "iterm2",  "eterm",    "mlterm",    "contour", "terminology", "ms-terminal", "stterm",
  };
  std::string lower;
  for (char c : term) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* family : kFamilies) {
    const std::size_t n = std::strlen(family);
    if (lower.compare(0, n, family) == 0 && (lower.size() == n || lower[n] == '-' || lower[n] == '.')) return true;
  }
  return false;
}

TerminalOptions TerminalOptionsFromEnvironment() {
  TerminalOptions options;
  const Charset charset = CharsetFromEnvironment();
  const char* termVar = std::getenv("TERM");
  const std::string term = termVar != nullptr ? termVar : "";
  const bool linuxConsole = term == "linux" || term.rfind("linux-", 0) == 0;
  if (charset.kind == CharsetKind::Utf8) {
    options.render.glyphs = GlyphMode::Utf8;
  } else if (linuxConsole) {
    options.render.glyphs = GlyphMode::Cp437;  // the console's font holds the PC's glyphs
  } else {
    options.render.glyphs = charset.kind == CharsetKind::Other ? GlyphMode::Locale : GlyphMode::Ascii;
  }
  options.charset = charset.tables;  // typed bytes are decoded with it in every glyph mode
  // Colours as the terminal's description says; an unknown terminal is taken to have
  // the sixteen every current one has. A terminal that understands SGR 90-97 gets
  // the bright colours so even when its entry says eight (TERM=xterm): bold would
  // stand in for them, and xterm's default font overstrikes bold shade glyphs.
  std::optional<int> colours = TerminfoColours(term);
  if (colours && *colours < 8) {
    options.render.colours = ColourMode::Mono;
  } else if (colours && *colours < 16 && !UnderstandsBrightColours(term)) {
    options.render.colours = ColourMode::Colour8;
  }
  const char* noColor = std::getenv("NO_COLOR");
  if (noColor != nullptr && *noColor != '\0') options.render.colours = ColourMode::Mono;
  if (const char* delay = std::getenv("ESCDELAY"); delay != nullptr && *delay != '\0') {
    char* end = nullptr;
    long ms = std::strtol(delay, &end, 10);
    if (end != delay && *end == '\0' && ms >= 0) options.escDelayMs = static_cast<int>(std::min(ms, 10000L));
  }
  return options;
}

TerminalAdapter::TerminalAdapter(Pc& pc, TerminalOptions options, CommandRunner runCommand)
    : pc_(pc), options_(options), runCommand_(runCommand), renderer_(options.render), decoder_(0x7F) {
  tty::Begin();
  active_ = true;
  decoder_ = KeyDecoder(EraseCharacter());
  if (options.charset && options.charset->singleByte) decoder_.SetByteCharset(options.charset->fromByte);
  if (options.charset && !options.charset->singleByte) decoder_.SetLocaleMultiByte();
  AskCursorPosition();
}

TerminalAdapter::~TerminalAdapter() {
  if (active_) {
    std::string out;
    renderer_.Leave(pc_.video, out);
    Write(out);
    tty::End();
  }
}

uint64_t TerminalAdapter::NowMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The program's cursor starts where the terminal's stood, as it starts where DOS
// left it. Typed-ahead keys read on the way are kept.
void TerminalAdapter::AskCursorPosition() {
  tty::WriteAll("\x1b[6n");
  std::string bytes;
  uint64_t deadline = NowMs() + kCursorReportWaitMs;
  std::optional<std::pair<int, int>> report;
  while (!report) {
    uint64_t now = NowMs();
    if (now >= deadline) break;
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(deadline - now)) <= 0) break;
    char buffer[256];
    ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    report = TakeCursorReport(bytes);
  }
  if (report) {
    pc_.video.SetCursor(std::clamp(report->first, 1, VideoMemory::kRows) - 1,
                        std::clamp(report->second, 1, VideoMemory::kCols) - 1);
  }
  Decode(bytes);
}

void TerminalAdapter::Write(const std::string& bytes) {
  tty::WriteAll(bytes);
  bytesWritten_ += bytes.size();
}

// ---------------------------------------------------------------- output

void TerminalAdapter::ShowTooSmall() {
  tty::Size size = tty::CurrentSize();
  std::string out = "\x1b[0m\x1b[H\x1b[2J\x1b[?25l";
  out += "VELOMAR needs a terminal of at least 80 x 25; this one is " + std::to_string(size.cols) + " x " +
         std::to_string(size.rows) + ".\r\nMake it larger to go on, or press Ctrl-C to quit.";
  Write(out);
}

// Once the program owns the whole 80 x 25 screen, whatever a larger terminal shows
// beside and below it is cleared, so the screen stands alone in its corner.
void TerminalAdapter::CleanOutside(std::string& out) {
  if (outsideClean_) return;
  for (int r = 0; r < VideoMemory::kRows; ++r)
    for (int c = 0; c < VideoMemory::kCols; ++c)
      if (!pc_.video.Touched(0, r, c)) return;
  outsideClean_ = true;
  tty::Size size = tty::CurrentSize();
  if (size.cols <= VideoMemory::kCols && size.rows <= VideoMemory::kRows) return;
  out += "\x1b[m";
  if (size.cols > VideoMemory::kCols)
    for (int r = 1; r <= VideoMemory::kRows; ++r) out += "\x1b[" + std::to_string(r) + ";81H\x1b[K";
  if (size.rows > VideoMemory::kRows) out += "\x1b[26H\x1b[J";
  renderer_.ForgetColoursAndCursor();
}

void TerminalAdapter::Render() {
  if (tooSmall_) return;
  std::string out;
  CleanOutside(out);
  renderer_.Render(pc_.video, out);
  out += bells_;
  bells_.clear();
  if (!out.empty()) Write(out);
}

// ---------------------------------------------------------------- input

void TerminalAdapter::Decode(std::string_view bytes) {
  std::vector<Keystroke> keys;
  decoder_.Feed(bytes, keys);
  for (Keystroke k : keys) pending_.push_back(k);
  keyPresses_ += keys.size();
}

bool TerminalAdapter::MoveToRing() {
  bool moved = false;
  while (!pending_.empty() && pc_.bios.PushKey(pending_.front())) {
    pending_.pop_front();
    moved = true;
  }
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
  Decode(std::string_view(buffer, static_cast<std::size_t>(n)));
  return true;
}

void TerminalAdapter::HandleEvents() {
  char events[64];
  bool repaint = false;
  while (::read(tty::EventFd(), events, sizeof events) > 0) repaint = true;
  if (!repaint) return;
  tty::Size size = tty::CurrentSize();
  bool small = size.rows < VideoMemory::kRows || size.cols < VideoMemory::kCols;
  if (small) {
    tooSmall_ = true;
    ShowTooSmall();
    return;
  }
  if (tooSmall_) Write("\x1b[0m\x1b[H\x1b[2J");
  tooSmall_ = false;
  renderer_.Invalidate();
  outsideClean_ = false;
  Render();
}

void TerminalAdapter::PumpInput() {
  while (ReadAvailable(0)) {
  }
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
    if (inputClosed_ && !deadlineMs && !escWait) throw InputClosed{};
    if (!ReadAvailable(timeout) && escWait && NowMs() >= lastByteMs_ + static_cast<uint64_t>(options_.escDelayMs)) {
      std::vector<Keystroke> keys;
      decoder_.Flush(keys);
      for (Keystroke k : keys) pending_.push_back(k);
      keyPresses_ += keys.size();
    }
  }
}

// ---------------------------------------------------------------- commands and the end

int TerminalAdapter::RunCommand(const std::string& line) {
  Render();
  std::string out;
  renderer_.Leave(pc_.video, out);
  Write(out);
  tty::End();
  int result = runCommand_(line);
  tty::Resume();
  renderer_.Invalidate();  // what the terminal shows now is unknown
  outsideClean_ = false;
  return result;
}

void TerminalAdapter::Finish() {
  Render();
  std::string out;
  renderer_.Leave(pc_.video, out);
  Write(out);
  tty::End();
  active_ = false;
}

}  // namespace velomar
