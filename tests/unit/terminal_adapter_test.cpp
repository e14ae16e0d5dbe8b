// The terminal adapter itself, on a pseudo-terminal: the test is the terminal. The
// adapter runs in a child process whose standard input and output are the pty's
// slave side; the test reads what it writes, answers (or not) as a terminal would,
// resizes the window, and reads back what the child found out through a pipe.
#include "terminal/terminal_adapter.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "host/command_interpreter.h"
#include "terminal/caught_signals.h"
#include "screen/console.h"
#include "terminal/tty.h"

namespace velomar {
namespace {

using Clock = std::chrono::steady_clock;

CommandOutcome NoCommand(const std::string&) { return {}; }

uint64_t MsSince(Clock::time_point start) {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The adapter's options as the child's TERM gives them: the quirks of its family
// (whether the cursor style is asked, say), and nothing else from the environment.
TerminalOptions OptionsForTerm() {
  TerminalOptions options;
  const char* term = std::getenv("TERM");
  options.profile.quirks = QuirksOf(term != nullptr ? term : "");
  return options;
}

// One run of a child on a fresh pty of the given size. The child body writes its
// findings to `report` (a file descriptor) and returns its exit status.
class PtyRun {
 public:
  PtyRun(std::function<int(int report)> child, int cols = 80, int rows = 25, const char* term = "xterm-256color") {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ < 0) throw std::runtime_error("forkpty");
    if (pid_ == 0) {
      close(fds[0]);
      setenv("TERM", term, 1);
      int status = 99;
      try {
        status = child(fds[1]);
      } catch (...) {
        status = 98;
      }
      _exit(status);
    }
    close(fds[1]);
    report_ = fds[0];
  }
  ~PtyRun() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
    close(report_);
  }

  // Reads what the child writes until `needle` has come (true) or the time is up.
  bool ReadUntil(const std::string& needle, int timeoutMs = 3000) {
    const auto start = Clock::now();
    while (output_.find(needle, searched_) == std::string::npos) {
      const auto spent = static_cast<int>(MsSince(start));
      if (spent >= timeoutMs) return false;
      if (!ReadSome(timeoutMs - spent)) return false;
    }
    searched_ = output_.find(needle, searched_) + needle.size();
    return true;
  }
  // Reads whatever comes within the time.
  void Drain(int ms) {
    const auto start = Clock::now();
    for (int spent = 0; spent < ms; spent = static_cast<int>(MsSince(start)))
      if (!ReadSome(ms - spent)) break;
  }
  void Send(const std::string& bytes) { (void)!write(master_, bytes.data(), bytes.size()); }
  void Resize(int cols, int rows) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &ws);
  }
  void Signal(int sig) { kill(pid_, sig); }
  // The terminal's modes, which the pty's two sides share.
  termios Modes() const {
    termios t{};
    tcgetattr(master_, &t);
    return t;
  }
  void SetModes(const termios& t) { tcsetattr(master_, TCSANOW, &t); }
  // Waits for the child's end, reading its output meanwhile (to the end the pty
  // reports once the child has closed it); its exit status, or 128 + the signal that
  // ended it, or -1 when it did not end within 5 s.
  int Wait() {
    const auto start = Clock::now();
    while (!closed_ && MsSince(start) < 5000) ReadSome(50);
    for (;;) {
      int status = 0;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (MsSince(start) >= 5000) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // What the child reported.
  std::string Report() {
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(report_, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    return text;
  }
  const std::string& output() const { return output_; }

 private:
  bool ReadSome(int timeoutMs) {
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, timeoutMs) <= 0) return false;
    char buffer[4096];
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) {
      if (n == 0 || errno != EINTR) closed_ = true;  // EIO: every slave side is closed
      return false;
    }
    output_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  int report_ = -1;
  bool waited_ = false;
  bool closed_ = false;
  std::string output_;
  std::size_t searched_ = 0;
};

void Tell(int fd, const std::string& text) { (void)!write(fd, text.data(), text.size()); }

// ---------------------------------------------------------------- the start cursor

struct StartCase {
  std::string reply;
  int row, col;  // what the console's cursor starts at, 1-based
};

// The console's cursor starts where the terminal's stood: the report's row and column
// are 1-based as the console's are, the video cursor's are 0-based.
TEST(TerminalAdapterTest, TheStartCursorIsWhereTheTerminalReportsIt) {
  const StartCase cases[] = {
      {"\x1b[1;1R", 1, 1},   {"\x1b[5;10R", 5, 10},  {"\x1b[25;80R", 25, 80},
      {"\x1b[24;1R", 24, 1}, {"\x1b[40;200R", 25, 80}, {"\x1b[1;5R", 1, 5},
  };
  for (const StartCase& c : cases) {
    PtyRun run([](int report) {
      Pc pc;
      TerminalAdapter adapter(pc, OptionsForTerm(), NoCommand);
      Console console(pc, adapter);
      const int row = console.row(), col = console.col();
      Tell(report, std::to_string(row) + "," + std::to_string(col) + " video " + std::to_string(pc.video.cursorRow()) +
                       "," + std::to_string(pc.video.cursorCol()));
      adapter.Finish();
      return 0;
    }, 100, 40);
    ASSERT_TRUE(run.ReadUntil("\x1b[6n")) << "no cursor position query";
    run.Send(c.reply);
    EXPECT_EQ(run.Wait(), 0);
    EXPECT_EQ(run.Report(), std::to_string(c.row) + "," + std::to_string(c.col) + " video " +
                                std::to_string(c.row - 1) + "," + std::to_string(c.col - 1))
        << "reply " << c.reply.substr(1);
  }
}

// Printing before any clear or move prints where the shell left the cursor: the
// frame's first bytes go to the reported place.
TEST(TerminalAdapterTest, TextPrintedFirstLandsAtTheReportedPlace) {
  PtyRun run([](int) {
    Pc pc;
    TerminalAdapter adapter(pc, OptionsForTerm(), NoCommand);
    Console console(pc, adapter);
    console.PrintText("HERE");
    adapter.WaitForKeyPress(adapter.NowMs());
    adapter.Finish();
    return 0;
  });
  ASSERT_TRUE(run.ReadUntil("\x1b[6n"));
  run.Send("\x1b[7;12R");
  ASSERT_TRUE(run.ReadUntil("HERE"));
  EXPECT_NE(run.output().find("\x1b[7;12H"), std::string::npos) << "the text is not placed at row 7, column 12";
  EXPECT_EQ(run.Wait(), 0);
}

// The menu's start clears first: it does not wait for the report, and a report
// that comes later, even one that reads as Ctrl-F3, is dropped and never a key.
TEST(TerminalAdapterTest, NoWaitWhenTheStartIsClearedAndALateReportIsNoKey) {
  PtyRun run([](int report) {
    const auto start = Clock::now();
    Pc pc;
    TerminalAdapter adapter(pc, OptionsForTerm(), NoCommand);
    Console console(pc, adapter);
    console.SetColour(15, 4);
    console.ClearScreen();
    console.PrintText("READY");
    adapter.WaitForKeyPress(adapter.NowMs());  // the first frame
    Tell(report, "frame after " + std::to_string(MsSince(start)) + " ms;");
    std::string keys;
    for (std::string key; (key = console.WaitKey()) != "x";) keys += key.size() == 2 ? "ext" + std::to_string(static_cast<uint8_t>(key[1])) : key;
    Tell(report, "keys before x [" + keys + "]");
    adapter.Finish();
    return 0;
  });
  ASSERT_TRUE(run.ReadUntil("\x1b[6n"));
  ASSERT_TRUE(run.ReadUntil("READY")) << "no first frame without an answer";
  run.Drain(200);  // later than the old 150 ms wait
  run.Send("\x1b[1;5R");
  run.Drain(50);
  run.Send("x");
  EXPECT_EQ(run.Wait(), 0);
  const std::string report = run.Report();
  EXPECT_NE(report.find("keys before x []"), std::string::npos) << report;
  const auto at = report.find("frame after ");
  ASSERT_NE(at, std::string::npos) << report;
  EXPECT_LT(std::stoi(report.substr(at + 12)), 100) << "the first frame waited for the report";
}

// The child of the start-position tests: where the console's cursor starts, as
// "row,col", read at its first use (which needs the terminal's report).
int ReportStartPosition(int report) {
  Pc pc;
  TerminalAdapter adapter(pc, OptionsForTerm(), NoCommand);
  Console console(pc, adapter);
  Tell(report, std::to_string(console.row()) + "," + std::to_string(console.col()));
  adapter.Finish();
  return 0;
}

// Awaited because it is needed, the report is waited for through a resize (whose
// signal used to end the wait early).
TEST(TerminalAdapterTest, TheWaitForTheReportSurvivesAResize) {
  PtyRun run(ReportStartPosition);
  ASSERT_TRUE(run.ReadUntil("\x1b[6n"));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  run.Resize(90, 30);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  run.Resize(100, 35);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  run.Send("\x1b[9;4R");
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_EQ(run.Report(), "9,4");
}

// A terminal that never answers: a print at the start waits a little, then starts
// at the top left; nothing is left owed as a key.
TEST(TerminalAdapterTest, ATerminalThatNeverAnswersStartsAtTheTopLeft) {
  PtyRun run(ReportStartPosition);
  ASSERT_TRUE(run.ReadUntil("\x1b[6n"));
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_EQ(run.Report(), "1,1");
}

// ---------------------------------------------------------------- the cursor shape

// Shows the line editor's cursor once (when `shaped`), then ends.
int ShowCursorAndEnd(bool shaped, bool endBySignal) {
  Pc pc;
  TerminalAdapter adapter(pc, OptionsForTerm(), NoCommand);
  Console console(pc, adapter);
  console.ClearScreen();
  console.PrintText("SHOWN");
  if (shaped) pc.video.SetCursorShape(CursorShape::Underline);
  adapter.WaitForKeyPress(adapter.NowMs());
  if (endBySignal) {
    for (;;) adapter.WaitForKeyPress(std::nullopt);
  }
  pc.video.SetCursorShape(CursorShape::Hidden);
  adapter.WaitForKeyPress(adapter.NowMs() + 100);  // time for the reply
  adapter.Finish();
  return 0;
}

// Shows the line editor's cursor, then ends at the key 'x'.
int ShowCursorAndEndAtX() {
  Pc pc;
  TerminalAdapter adapter(pc, OptionsForTerm(), NoCommand);
  Console console(pc, adapter);
  console.ClearScreen();
  console.PrintText("SHOWN");
  pc.video.SetCursorShape(CursorShape::Underline);
  while (console.WaitKey() != "x") {
  }
  pc.video.SetCursorShape(CursorShape::Hidden);
  adapter.Finish();
  return 0;
}

constexpr char kAskStyle[] = "\x1bP$q q\x1b\\";
constexpr char kAskAttributes[] = "\x1b[c";
constexpr char kAttributes[] = "\x1b[?62;22c";

struct ShapeCase {
  const char* what;
  std::string answers;  // what the terminal answers to the two questions
  std::string late;     // bytes sent after the key that ends the program
  const char* restored;
};

// The terminal is asked for its cursor style before the program's shape is sent, and
// then for its device attributes, which every terminal answers in order. The shape it
// named is restored at the end; when the attributes come first no style answer will
// come, and the end restores the terminal's default without waiting for one (a style
// answer sent after the attributes, as no terminal does, shows that nothing waits).
TEST(TerminalAdapterTest, TheShapeTheTerminalHadIsRestored) {
  const ShapeCase cases[] = {
      {"both answered", std::string("\x1bP1$r2 q\x1b\\") + kAttributes, "", "\x1b[2 q"},
      {"the attributes only", kAttributes, "\x1bP1$r4 q\x1b\\", "\x1b[0 q"},
      {"a VT100's attributes", "\x1b[?1;2c", "\x1bP1$r4 q\x1b\\", "\x1b[0 q"},
      {"the style only", "\x1bP1$r6 q\x1b\\", "", "\x1b[6 q"},
  };
  for (const ShapeCase& c : cases) {
    PtyRun run([](int) { return ShowCursorAndEndAtX(); });
    ASSERT_TRUE(run.ReadUntil("\x1b[6n"));
    run.Send("\x1b[3;3R");
    ASSERT_TRUE(run.ReadUntil(std::string(kAskStyle) + kAskAttributes)) << c.what << ": not asked in that order";
    run.Send(c.answers);
    run.Drain(50);
    run.Send("x");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    run.Send(c.late);
    EXPECT_EQ(run.Wait(), 0) << c.what;
    const std::string& out = run.output();
    const auto asked = out.find(kAskStyle);
    const auto shaped = out.find("\x1b[3 q");
    ASSERT_NE(shaped, std::string::npos) << c.what;
    EXPECT_LT(asked, shaped) << c.what << ": asked after the shape was changed";
    EXPECT_NE(out.find(c.restored, shaped), std::string::npos) << c.what << ": not restored to " << c.restored + 1;
  }
}

TEST(TerminalAdapterTest, ARunWithoutAShapedCursorLeavesTheShapeAlone) {
  PtyRun run([](int) { return ShowCursorAndEnd(false, false); });
  ASSERT_TRUE(run.ReadUntil("\x1b[6n"));
  run.Send("\x1b[3;3R");
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_EQ(run.output().find(" q"), std::string::npos) << "a cursor shape was sent or asked for";
}

TEST(TerminalAdapterTest, ATerminalThatCannotTellGetsItsDefaultShapeBack) {
  PtyRun run([](int) { return ShowCursorAndEnd(true, false); }, 80, 25, "rxvt-unicode-256color");
  ASSERT_TRUE(run.ReadUntil("\x1b[6n"));
  run.Send("\x1b[3;3R");
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_EQ(run.output().find("\x1bP"), std::string::npos) << "rxvt was asked";
  const auto shaped = run.output().find("\x1b[3 q");
  ASSERT_NE(shaped, std::string::npos);
  EXPECT_NE(run.output().find("\x1b[0 q", shaped), std::string::npos);
}

TEST(TerminalAdapterTest, ASignalRestoresTheShapeToo) {
  PtyRun run([](int) { return ShowCursorAndEnd(true, true); });
  ASSERT_TRUE(run.ReadUntil("\x1b[6n"));
  run.Send("\x1b[3;3R");
  ASSERT_TRUE(run.ReadUntil("\x1bP$q q\x1b\\"));
  run.Send("\x1bP1$r4 q\x1b\\");
  ASSERT_TRUE(run.ReadUntil("\x1b[3 q"));
  run.Drain(100);
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(), 128 + SIGTERM);
  const std::string& out = run.output();
  EXPECT_NE(out.find("\x1b[4 q", out.find("\x1b[3 q")), std::string::npos) << "the shape was not restored";
}

// ---------------------------------------------------------------- too small

// A terminal too small at the start is asked to grow; keys are dropped until it is
// large enough, and the program starts on a cleared screen at the top left.
TEST(TerminalAdapterTest, ATooSmallStartWaitsDroppingKeys) {
  PtyRun run([](int report) {
    Pc pc;
    TerminalAdapter adapter(pc, OptionsForTerm(), NoCommand);
    Console console(pc, adapter);
    adapter.PumpInput();
    std::string keys;
    while (auto key = pc.bios.PopKey()) keys += static_cast<char>(key->ch);
    Tell(report, std::to_string(console.row()) + "," + std::to_string(console.col()) + " [" + keys + "]");
    console.ClearScreen();
    console.PrintText("GO");
    for (std::string key; (key = console.WaitKey()) != "y";) keys += key;
    Tell(report, " [" + keys + "]");
    adapter.Finish();
    return 0;
  }, 80, 24);
  ASSERT_TRUE(run.ReadUntil("\x1b[8;25;80t")) << "the window was not asked to grow";
  ASSERT_TRUE(run.ReadUntil("80 x 24"));
  run.Send("ab\r\x1b[B");
  run.Drain(100);
  run.Resize(80, 25);
  ASSERT_TRUE(run.ReadUntil("GO"));
  run.Send("cy");
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_EQ(run.Report(), "1,1 [] [c]");
  EXPECT_EQ(run.output().find("\x1b[6n"), std::string::npos) << "asked where the cursor is on a cleared screen";
}

// A terminal that reports no size at all (some serial lines): taken as large enough,
// not waited for for ever.
TEST(TerminalAdapterTest, ATerminalWithoutASizeIsNotWaitedFor) {
  PtyRun run([](int) {
    Pc pc;
    TerminalAdapter adapter(pc, OptionsForTerm(), NoCommand);
    Console console(pc, adapter);
    console.ClearScreen();
    console.PrintText("STARTED");
    adapter.Finish();
    return 0;
  }, 0, 0);
  ASSERT_TRUE(run.ReadUntil("STARTED"));
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_EQ(run.output().find("needs a terminal"), std::string::npos);
}

TEST(TerminalAdapterTest, TheNoticeWrapsByWords) {
  for (int cols : {80, 60, 40, 25, 12}) {
    for (const std::string& line : TooSmallNoticeLines(cols, 20)) {
      EXPECT_LE(line.size(), static_cast<std::size_t>(cols)) << line;
      EXPECT_NE(line.front(), ' ') << line;
      EXPECT_NE(line.back(), ' ') << line;
    }
    std::string all;
    for (const std::string& line : TooSmallNoticeLines(cols, 20)) all += line + "\n";
    EXPECT_NE(all.find("80 x 25"), std::string::npos) << all;
    EXPECT_NE(all.find(std::to_string(cols) + " x 20"), std::string::npos) << all;
  }
  EXPECT_EQ(TooSmallNoticeLines(60, 20),
            (std::vector<std::string>{"VELOMAR needs a terminal of at least 80 x 25; this one is", "60 x 20.",
                                      "Make it larger to go on, or press Ctrl-C to quit."}));
  EXPECT_EQ(TooSmallNoticeLines(40, 1).size(), 1u);
  // The hint comes last, wrapped the same way, and is what a short terminal leaves out.
  const std::string hint =
      "In tmux the status line takes a row: tmux set status off and a window of 25 rows, or a window of 26.";
  EXPECT_EQ(TooSmallNoticeLines(80, 23, hint),
            (std::vector<std::string>{"VELOMAR needs a terminal of at least 80 x 25; this one is 80 x 23.",
                                      "Make it larger to go on, or press Ctrl-C to quit.",
                                      "In tmux the status line takes a row: tmux set status off and a window of 25",
                                      "rows, or a window of 26."}));
  EXPECT_EQ(TooSmallNoticeLines(80, 2, hint).back(), "Make it larger to go on, or press Ctrl-C to quit.");
}

// ---------------------------------------------------------------- resize storms

// Occurrences of `text` in `all` from `from` on.
std::size_t Count(const std::string& all, const std::string& text, std::size_t from = 0) {
  std::size_t n = 0;
  for (std::size_t at = all.find(text, from); at != std::string::npos; at = all.find(text, at + text.size())) ++n;
  return n;
}

struct StormCase {
  const char* what;
  int lastCols, lastRows;  // where the storm ends
  std::size_t screens, notices;  // what the storm paints
};

// A window dragged: 100 resizes 5 ms apart are one repaint once they settle (or one
// notice, when the window ends too small), and a key typed meanwhile while the window
// is large enough arrives.
TEST(TerminalAdapterTest, AResizeStormIsOneRepaintWhenItSettles) {
  const StormCase cases[] = {
      {"ends larger than the screen", 100, 30, 1, 0},
      {"ends at the screen's size", 80, 25, 1, 0},
      {"ends too small", 70, 20, 0, 1},
  };
  for (const StormCase& c : cases) {
    PtyRun run([](int report) {
      Pc pc;
      TerminalAdapter adapter(pc, OptionsForTerm(), NoCommand);
      Console console(pc, adapter);
      console.ClearScreen();
      console.PrintText("SHOWN");
      std::string keys;
      for (std::string key; (key = console.WaitKey()) != "x";) keys += key;
      Tell(report, keys);
      adapter.Finish();
      return 0;
    }, 90, 28);
    ASSERT_TRUE(run.ReadUntil("SHOWN")) << c.what;
    const std::size_t before = run.output().size();
    for (int i = 0; i < 100; ++i) {
      run.Resize(i % 2 ? 120 : 75, i % 3 ? 40 : 22);
      if (i == 49) run.Send("k");  // at 120 x 40, read before the next resize
      std::this_thread::sleep_for(std::chrono::milliseconds(i == 49 ? 20 : 5));
    }
    run.Resize(c.lastCols, c.lastRows);
    run.Drain(300);
    EXPECT_EQ(Count(run.output(), "SHOWN", before), c.screens) << c.what;
    EXPECT_EQ(Count(run.output(), "needs a terminal", before), c.notices) << c.what;
    run.Resize(80, 25);  // keys at a notice would be dropped: "x" comes once it is gone
    run.Drain(200);
    run.Send("x");
    EXPECT_EQ(run.Wait(), 0) << c.what;
    EXPECT_EQ(run.Report(), "k") << c.what << ": a key typed during the storm";
  }
}

// ---------------------------------------------------------------- type-ahead

// A burst the program does not take meanwhile: the ring and the type-ahead beyond it
// fill in order, the rest is dropped with one bell, and once they have emptied keys
// arrive again.
TEST(TerminalAdapterTest, TheTypeAheadIsBoundedAndDropsTheRestWithOneBell) {
  constexpr std::size_t kRing = 15;
  const std::size_t kept = kRing + TerminalAdapter::kTypeAheadKeys;
  std::string burst;
  for (std::size_t i = 0; i < kept + 2000; ++i) burst += static_cast<char>('a' + i % 26);
  PtyRun run([](int report) {
    Pc pc;
    TerminalAdapter adapter(pc, OptionsForTerm(), NoCommand);
    Console console(pc, adapter);
    console.ClearScreen();
    while (adapter.WaitForKeyPress(adapter.NowMs() + 300)) {  // until the burst is over
    }
    std::string keys;
    for (std::string key; !(key = console.PollKey()).empty();) keys += key;
    Tell(report, keys + "|" + console.WaitKey());
    adapter.Finish();
    return 0;
  });
  ASSERT_TRUE(run.ReadUntil("\x1b[6n"));
  run.Send(burst);
  run.Drain(600);
  run.Send("Q");
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_EQ(run.Report(), burst.substr(0, kept) + "|Q");
  EXPECT_EQ(std::count(run.output().begin(), run.output().end(), '\a'), 1);
}

// However many bells come between two frames, a frame rings once: the terminal rings
// once either way, and a slow link does not carry the rest.
TEST(TerminalAdapterTest, AFrameCarriesAtMostOneBell) {
  PtyRun run([](int report) {
    Pc pc;
    TerminalAdapter adapter(pc, OptionsForTerm(), NoCommand);
    Console console(pc, adapter);
    for (int frame = 1; frame <= 3; ++frame) {
      console.PrintText(std::to_string(frame));
      for (int k = 0; k < frame * 500; ++k) console.Beep();
      adapter.WaitForKeyPress(adapter.NowMs() + 50);  // a frame
    }
    adapter.WaitForKeyPress(adapter.NowMs() + 50);  // a frame without a bell
    Tell(report, "done");
    adapter.Finish();
    return 0;
  });
  ASSERT_TRUE(run.ReadUntil("\x1b[6n"));
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_EQ(run.Report(), "done");
  EXPECT_EQ(std::count(run.output().begin(), run.output().end(), '\a'), 3) << run.output();
}

// ---------------------------------------------------------------- writing

// A terminal made non-blocking by someone else takes a large frame whole: the write
// waits while the terminal's queue is full instead of giving up.
TEST(TerminalAdapterTest, AWriteToAFullNonBlockingTerminalIsNotGivenUp) {
  PtyRun run([](int report) {
    fcntl(STDOUT_FILENO, F_SETFL, fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK);
    std::string big(200000, 'z');
    big += "END";
    Tell(report, tty::WriteAll(big) ? "all" : "failed");
    return 0;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(run.ReadUntil("END", 5000));
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_EQ(run.Report(), "all");
}

// ---------------------------------------------------------------- the user's signals

// The ignored-signal mask ("SigIgn", bit n-1 for signal n) in a /proc status text.
unsigned long long IgnoredMask(const std::string& status) {
  std::istringstream lines(status);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("SigIgn:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
  return ~0ull;
}

// The terminal layer learns what the user had ignored while it installs its own
// handlers, as the program starts: a command run afterwards has those signals
// ignored still, and every other one the program handles (or ignores for itself)
// back at its default.
TEST(TerminalAdapterTest, ACommandGetsTheSignalsTheUserHadIgnored) {
  PtyRun run([](int report) {
    unsetenv("COMSPEC");
    signal(SIGHUP, SIG_IGN);   // as nohup starts a program
    signal(SIGTTOU, SIG_IGN);  // one the program never changes
    Pc pc;
    TerminalAdapter adapter(pc, OptionsForTerm(), RunInterpreter);
    RememberUserSignals(tty::HandledSignals(), tty::IgnoredBeforeBegin());
    // dd reads its own masks and writes them to the report pipe.
    const std::string line = "dd if=/proc/self/status of=/dev/fd/" + std::to_string(report) + " conv=notrunc status=none";
    return adapter.RunInterpreter(line);
  });
  ASSERT_TRUE(run.ReadUntil("\x1b[6n"));
  run.Send("\x1b[1;1R");
  EXPECT_EQ(run.Wait(), 0);
  const std::string status = run.Report();
  const unsigned long long ignored = IgnoredMask(status);
  auto isIgnored = [ignored](int sig) { return ((ignored >> (sig - 1)) & 1) != 0; };
  for (int sig : {SIGHUP, SIGTTOU}) EXPECT_TRUE(isIgnored(sig)) << "the user's ignored signal " << sig << "\n" << status;
  for (const CaughtSignal& s : kCaughtSignals) {
    if (s.number == SIGHUP) continue;
    EXPECT_FALSE(isIgnored(s.number)) << "signal " << s.number << " must be at its default\n" << status;
  }
}

// ---------------------------------------------------------------- the terminal's modes

constexpr char kKeypadOn[] = "\x1b[?1h\x1b=";
constexpr char kKeypadOff[] = "\x1b[?1l\x1b>";

// The modes a shell might leave the terminal in: every flag that raw mode clears is
// set, and reads wait for more than one byte. (A pty keeps 8-bit characters whatever
// it is told, so the character size is not tried.)
termios CookedModes(termios t) {
  t.c_iflag |= BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON;
  t.c_oflag |= OPOST;
  t.c_lflag |= ECHO | ICANON | IEXTEN | ISIG;
  t.c_cc[VMIN] = 5;
  t.c_cc[VTIME] = 2;
  return t;
}

struct ModeFlag {
  const char* name;
  tcflag_t termios::*field;
  tcflag_t bit;
};
constexpr ModeFlag kClearedInRaw[] = {
    {"BRKINT", &termios::c_iflag, BRKINT}, {"ICRNL", &termios::c_iflag, ICRNL},
    {"INLCR", &termios::c_iflag, INLCR},   {"IGNCR", &termios::c_iflag, IGNCR},
    {"INPCK", &termios::c_iflag, INPCK},   {"ISTRIP", &termios::c_iflag, ISTRIP},
    {"IXON", &termios::c_iflag, IXON},     {"OPOST", &termios::c_oflag, OPOST},
    {"ECHO", &termios::c_lflag, ECHO},     {"ICANON", &termios::c_lflag, ICANON},
    {"IEXTEN", &termios::c_lflag, IEXTEN},
};

void ExpectRaw(const termios& t, const char* when) {
  for (const ModeFlag& f : kClearedInRaw) EXPECT_EQ(t.*f.field & f.bit, 0u) << f.name << " still set " << when;
  EXPECT_NE(t.c_lflag & ISIG, 0u) << "Ctrl-C, Ctrl-\\ and Ctrl-Z lost their signals " << when;
  EXPECT_EQ(t.c_cc[VMIN], 1) << when;
  EXPECT_EQ(t.c_cc[VTIME], 0) << when;
}

void ExpectSame(const termios& got, const termios& want, const char* when) {
  EXPECT_EQ(got.c_iflag, want.c_iflag) << "input modes " << when;
  EXPECT_EQ(got.c_oflag, want.c_oflag) << "output modes " << when;
  EXPECT_EQ(got.c_cflag, want.c_cflag) << "control modes " << when;
  EXPECT_EQ(got.c_lflag, want.c_lflag) << "local modes " << when;
  for (int i = 0; i < NCCS; ++i) EXPECT_EQ(got.c_cc[i], want.c_cc[i]) << "control character " << i << " " << when;
}

// The child waits for the test (which sends Ctrl-D, the end of a read in the cooked
// modes) while it has given the terminal back. Only write and read: the wait in a
// signal's clean-up runs inside the handler.
void WaitForTheTest() {
  char buffer[16];
  (void)!read(STDIN_FILENO, buffer, sizeof buffer);
}
void Mark(const char* text) { (void)!write(STDOUT_FILENO, text, strlen(text)); }
CommandOutcome HoldCommand(const std::string&) {
  Mark("COMMAND");
  WaitForTheTest();
  return {};
}
void HoldSignalled(int) {
  Mark("SIGNALLED");
  WaitForTheTest();
}

enum class WayOut { kEnd, kSignal, kCommand, kStop };

// Starts the adapter once the test has set the cooked modes, waits for a key, leaves
// the terminal by `way`, and ends (waiting for the test once the terminal is back).
int ModesChild(WayOut way) {
  WaitForTheTest();
  tty::AddCleanupHook(HoldSignalled);
  Pc pc;
  TerminalOptions options;
  options.profile.keypadOn = kKeypadOn;
  options.profile.keypadOff = kKeypadOff;
  TerminalAdapter adapter(pc, options, HoldCommand);
  adapter.WaitForKeyPress(std::nullopt);
  if (way == WayOut::kCommand) {
    adapter.RunInterpreter("anything");
    adapter.WaitForKeyPress(std::nullopt);
  }
  adapter.Finish();
  Mark("ENDED");
  WaitForTheTest();
  return 0;
}

// Raw mode while the program has the terminal, with every flag it clears cleared and
// the keypad switched on; on each way out every mode back as it was and the keypad
// switched back; after a command or a stop, raw mode and the keypad again.
TEST(TerminalAdapterTest, RawModeAndTheKeypadWhileRunningAndBackOnEveryWayOut) {
  const struct {
    WayOut way;
    const char* name;
  } cases[] = {{WayOut::kEnd, "the end"}, {WayOut::kSignal, "SIGTERM"}, {WayOut::kCommand, "a command"},
               {WayOut::kStop, "Ctrl-Z"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PtyRun run([&c](int) { return ModesChild(c.way); });
    run.SetModes(CookedModes(run.Modes()));
    const termios cooked = run.Modes();
    run.Send("\x04");
    ASSERT_TRUE(run.ReadUntil(kKeypadOn)) << "the keypad was not switched on";
    ExpectRaw(run.Modes(), "after the start");
    ASSERT_TRUE(run.ReadUntil("\x1b[6n"));
    run.Send("\x1b[1;1R");
    switch (c.way) {
      case WayOut::kSignal:
        run.Signal(SIGTERM);
        ASSERT_TRUE(run.ReadUntil(kKeypadOff)) << "the keypad was not switched back";
        ASSERT_TRUE(run.ReadUntil("SIGNALLED"));
        ExpectSame(run.Modes(), cooked, "after the signal");
        run.Send("\x04");
        EXPECT_EQ(run.Wait(), 128 + SIGTERM);
        continue;
      case WayOut::kCommand:
        run.Send("x");
        ASSERT_TRUE(run.ReadUntil(kKeypadOff)) << "the keypad was not switched back for the command";
        ASSERT_TRUE(run.ReadUntil("COMMAND"));
        ExpectSame(run.Modes(), cooked, "during the command");
        run.Send("\x04");
        ASSERT_TRUE(run.ReadUntil(kKeypadOn)) << "the keypad was not switched on after the command";
        ExpectRaw(run.Modes(), "after the command");
        break;
      case WayOut::kStop:
        // The test's child has no job-control shell, so the stop itself is discarded;
        // the terminal is given back and taken again all the same.
        run.Signal(SIGTSTP);
        ASSERT_TRUE(run.ReadUntil(kKeypadOff)) << "the keypad was not switched back at the stop";
        ASSERT_TRUE(run.ReadUntil(kKeypadOn)) << "the keypad was not switched on after the stop";
        ExpectRaw(run.Modes(), "after the stop");
        break;
      case WayOut::kEnd: break;
    }
    run.Send("x");
    ASSERT_TRUE(run.ReadUntil(kKeypadOff)) << "the keypad was not switched back at the end";
    ASSERT_TRUE(run.ReadUntil("ENDED"));
    ExpectSame(run.Modes(), cooked, "after the end");
    run.Send("\x04");
    EXPECT_EQ(run.Wait(), 0);
  }
}

}  // namespace
}  // namespace velomar
