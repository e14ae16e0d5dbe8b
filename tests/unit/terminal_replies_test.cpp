// The terminal's replies the adapter asks for (the cursor position report, the
// DECRQSS answer for the cursor style): while one is owed it is taken as that reply,
// however the bytes are cut, and never becomes a key; without one owed the same
// bytes decode as before.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "terminal/key_decoder.h"

namespace velomar {
namespace {

constexpr Keystroke kX{'x', 45};
constexpr Keystroke kEsc{27, 0x01};
constexpr Keystroke Ext(uint8_t scan) { return Keystroke{0, scan}; }

struct Result {
  std::vector<Keystroke> keys;
  std::optional<KeyDecoder::CursorReport> report;
  std::optional<int> style;
  bool stillOwed = false;
};

// Feeds the bytes in pieces of `piece` bytes (0: all at once), then flushes as the
// Esc wait would.
Result Decode(const std::string& bytes, bool cursorOwed, bool styleOwed, std::size_t piece = 0) {
  KeyDecoder decoder;
  if (cursorOwed) decoder.ExpectCursorReport();
  if (styleOwed) decoder.ExpectCursorStyleReport();
  Result r;
  const std::size_t step = piece == 0 ? bytes.size() : piece;
  for (std::size_t at = 0; at < bytes.size(); at += step) {
    decoder.Feed(std::string_view(bytes).substr(at, step), r.keys);
    if (auto rep = decoder.TakeCursorReport()) r.report = rep;
    if (auto st = decoder.TakeCursorStyleReport()) r.style = st;
  }
  decoder.Flush(r.keys);
  r.stillOwed = decoder.CursorReportOwed() || decoder.CursorStyleReportOwed();
  return r;
}

struct ReportCase {
  const char* what;
  std::string bytes;
  int row, col;  // the report taken (0: none)
  std::vector<Keystroke> keys;
};

TEST(TerminalRepliesTest, CursorReportsWhileOwed) {
  const ReportCase cases[] = {
      {"row 1, column 1", "\x1b[1;1R", 1, 1, {}},
      {"row 1, column 5: no Ctrl-F3", "\x1b[1;5R", 1, 5, {}},
      {"row 1, every column a modifier could be", "\x1b[1;2R", 1, 2, {}},
      {"row 1, column 8", "\x1b[1;8R", 1, 8, {}},
      {"a middle row", "\x1b[12;40R", 12, 40, {}},
      {"beyond the screen", "\x1b[50;200R", 50, 200, {}},
      {"left-out numbers are 1", "\x1b[;R", 1, 1, {}},
      {"keys typed before and after", "x\x1b[3;7Rx", 3, 7, {kX, kX}},
      {"a key sequence before it", "\x1b[B\x1b[4;4R", 4, 4, {Ext(80)}},
      {"only the first report is the owed one", "\x1b[2;3R\x1b[1;5R", 2, 3, {Ext(96)}},
      {"a lone number is no report", "\x1b[5R", 0, 0, {}},
      {"plain F3 (ESC [ R) stays F3", "\x1b[R", 0, 0, {Ext(61)}},
  };
  for (const ReportCase& c : cases) {
    for (std::size_t piece : {0u, 1u, 2u, 3u}) {
      Result r = Decode(c.bytes, true, false, piece);
      EXPECT_EQ(r.keys, c.keys) << c.what << " in pieces of " << piece;
      if (c.row == 0) {
        EXPECT_FALSE(r.report) << c.what;
        EXPECT_TRUE(r.stillOwed) << c.what;
      } else {
        ASSERT_TRUE(r.report) << c.what << " in pieces of " << piece;
        EXPECT_EQ(r.report->row, c.row) << c.what;
        EXPECT_EQ(r.report->col, c.col) << c.what;
        EXPECT_FALSE(r.stillOwed) << c.what;
      }
    }
  }
}

TEST(TerminalRepliesTest, WithoutAReportOwedTheSameBytesDecodeAsBefore) {
  EXPECT_EQ(Decode("\x1b[1;5R", false, false).keys, std::vector<Keystroke>{Ext(96)});  // Ctrl-F3
  EXPECT_EQ(Decode("\x1b[1;2R", false, false).keys, std::vector<Keystroke>{Ext(86)});  // Shift-F3
  EXPECT_TRUE(Decode("\x1b[12;40R", false, false).keys.empty());
  EXPECT_FALSE(Decode("\x1b[12;40R", false, false).report);
}

struct StyleCase {
  const char* what;
  std::string bytes;
  std::optional<int> style;  // nothing: no reply taken
  std::vector<Keystroke> keys;
};

TEST(TerminalRepliesTest, CursorStyleRepliesWhileOwed) {
  const StyleCase cases[] = {
      {"xterm's answer, ST", "\x1bP1$r2 q\x1b\\", 2, {}},
      {"blinking block", "\x1bP1$r1 q\x1b\\", 1, {}},
      {"steady bar", "\x1bP1$r6 q\x1b\\x", 6, {kX}},
      {"the default", "\x1bP1$r0 q\x1b\\", 0, {}},
      {"ended by BEL", "\x1bP1$r4 q\x07", 4, {}},
      {"an invalid request", "\x1bP0$r\x1b\\", -1, {}},
      {"an answer about something else", "\x1bP1$r0m\x1b\\", -1, {}},
      {"keys around it", "x\x1bP1$r3 q\x1b\\x", 3, {kX, kX}},
      {"Alt-P typed, not a reply", "\x1bPx", std::nullopt, {Ext(25), kX}},
      {"Alt-P alone", "\x1bP", std::nullopt, {Ext(25)}},
      {"Alt-P then Esc", "\x1bP\x1b", std::nullopt, {Ext(25), kEsc}},
      {"Alt-P then a cursor key", "\x1bP\x1b[B", std::nullopt, {Ext(25), Ext(80)}},
      {"Alt-P and digits", "\x1bP12", std::nullopt, {Ext(25), Keystroke{'1', 2}, Keystroke{'2', 3}}},
      {"cancelled", "\x1bP1$r2\x18x", std::nullopt, {kX}},
  };
  for (const StyleCase& c : cases) {
    for (std::size_t piece : {0u, 1u, 3u}) {
      Result r = Decode(c.bytes, false, true, piece);
      EXPECT_EQ(r.keys, c.keys) << c.what << " in pieces of " << piece;
      EXPECT_EQ(r.style, c.style) << c.what << " in pieces of " << piece;
    }
  }
  // Not owed, ESC P is Alt-P as always.
  EXPECT_EQ(Decode("\x1bP1$r2 q\x1b\\", false, false).keys.front(), Ext(25));
}

TEST(TerminalRepliesTest, BothOwedAtOnceAndAReplyLongerThanAnySequence) {
  Result r = Decode("\x1b[7;9R\x1bP1$r5 q\x1b\\x", true, true);
  ASSERT_TRUE(r.report);
  EXPECT_EQ(r.report->row, 7);
  EXPECT_EQ(r.style, 5);
  EXPECT_EQ(r.keys, std::vector<Keystroke>{kX});
  EXPECT_FALSE(r.stillOwed);
  Result overlong = Decode("\x1bP1$r" + std::string(1000, '9') + " q\x1b\\x", false, true);
  EXPECT_EQ(overlong.style, -1);
  EXPECT_EQ(overlong.keys, std::vector<Keystroke>{kX});
}

// The device attributes asked after the other questions: their answer ends every
// reply still owed (a terminal answers in order), however the bytes are cut.
TEST(TerminalRepliesTest, TheDeviceAttributesEndEveryReplyOwed) {
  struct Case {
    const char* what;
    bool attributesOwed;
    std::string bytes;
    std::optional<int> style;
    bool stillOwed;
  };
  const Case cases[] = {
      {"the style, then the attributes", true, "\x1bP1$r2 q\x1b\\x\x1b[?62;22cx", 2, false},
      {"the attributes alone", true, "x\x1b[?62;22cx", std::nullopt, false},
      {"a VT100's attributes", true, "x\x1b[?1;2cx", std::nullopt, false},
      {"not asked for: swallowed, the others still owed", false, "x\x1b[?62;22cx", std::nullopt, true},
  };
  for (const Case& c : cases) {
    for (std::size_t piece : {0u, 1u, 4u}) {
      KeyDecoder decoder;
      decoder.ExpectCursorReport();
      decoder.ExpectCursorStyleReport();
      if (c.attributesOwed) decoder.ExpectDeviceAttributes();
      std::vector<Keystroke> keys;
      std::optional<int> style;
      const std::size_t step = piece == 0 ? c.bytes.size() : piece;
      for (std::size_t at = 0; at < c.bytes.size(); at += step) {
        decoder.Feed(std::string_view(c.bytes).substr(at, step), keys);
        if (auto st = decoder.TakeCursorStyleReport()) style = st;
      }
      decoder.Flush(keys);
      EXPECT_EQ(keys, (std::vector<Keystroke>{kX, kX})) << c.what << " in pieces of " << piece;
      EXPECT_EQ(style, c.style) << c.what;
      EXPECT_EQ(decoder.CursorReportOwed(), c.stillOwed) << c.what;
      EXPECT_EQ(decoder.CursorStyleReportOwed(), c.stillOwed) << c.what;
      EXPECT_FALSE(decoder.DeviceAttributesOwed()) << c.what;
    }
  }
}

}  // namespace
}  // namespace velomar
