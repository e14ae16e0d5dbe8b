#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace velomar {
namespace {

using namespace std::string_literals;
// Keystrokes as the decoder appends them, printed as {ch,scan} on failure.
struct Keys : std::vector<Keystroke> {
  using std::vector<Keystroke>::vector;
};

void PrintTo(const Keys& keys, std::ostream* os) {
  *os << "[";
  for (const Keystroke& k : keys) *os << " {" << int{k.ch} << "," << int{k.scan} << "}";
  *os << " ]";
}

constexpr Keystroke Ext(uint8_t scan) { return Keystroke{0, scan}; }
constexpr Keystroke Ch(uint8_t ch, uint8_t scan = 0) { return Keystroke{ch, scan}; }

constexpr Keystroke kEnter{13, 0x1C};
constexpr Keystroke kTab{9, 0x0F};
constexpr Keystroke kBackspace{8, 0x0E};
constexpr Keystroke kEsc{27, 0x01};
constexpr Keystroke kX{'x', 45};  // typed after a sequence to show nothing leaked

Keys FeedAll(KeyDecoder& decoder, const std::string& bytes) {
  Keys keys;
  decoder.Feed(bytes, keys);
  return keys;
}

Keys FeedBytewise(KeyDecoder& decoder, const std::string& bytes) {
  Keys keys;
  for (char c : bytes) decoder.Feed(std::string(1, c), keys);
  return keys;
}

Keys FeedInRandomChunks(KeyDecoder& decoder, const std::string& bytes, std::mt19937& rng) {
  Keys keys;
  std::uniform_int_distribution<size_t> chunk(0, 7);
  for (size_t at = 0; at < bytes.size();) {
    const size_t n = std::min(chunk(rng), bytes.size() - at);
    decoder.Feed(std::string_view(bytes).substr(at, n), keys);  // n may be 0
    at += n;
  }
  return keys;
}

struct Case {
  const char* what;
  std::string bytes;
  Keys keys;
};

// Every case is complete: once fed, nothing may be waiting for the Esc wait.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      // Typed characters carry the scan code of their US keyboard key.
      {"lower case", "az", {Ch('a', 30), Ch('z', 44)}},
      {"upper case", "QM", {Ch('Q', 16), Ch('M', 50)}},
      {"digits and shifted digits", "10!)", {Ch('1', 2), Ch('0', 11), Ch('!', 2), Ch(')', 11)}},
      {"punctuation", " -=[]\\;'`,./", {Ch(' ', 57), Ch('-', 12), Ch('=', 13), Ch('[', 26),
                                         Ch(']', 27), Ch('\\', 43), Ch(';', 39), Ch('\'', 40),
                                         Ch('`', 41), Ch(',', 51), Ch('.', 52), Ch('/', 53)}},
      {"shifted punctuation", "_+{}|:\"~<>?", {Ch('_', 12), Ch('+', 13), Ch('{', 26), Ch('}', 27),
                                               Ch('|', 43), Ch(':', 39), Ch('"', 40), Ch('~', 41),
                                               Ch('<', 51), Ch('>', 52), Ch('?', 53)}},

      // Control bytes.
      {"CR is Enter", "\r", {kEnter}},
      {"LF is Enter", "\n", {kEnter}},
      {"CR LF is one Enter", "\r\n", {kEnter}},
      {"LF LF is two Enters", "\n\n", {kEnter, kEnter}},
      {"LF CR is two Enters", "\n\r", {kEnter, kEnter}},
      {"CR x LF", "\rx\n", {kEnter, kX, kEnter}},
      {"Tab", "\t", {kTab}},
      {"DEL is Backspace", "\x7f", {kBackspace}},
      {"BS is Backspace", "\b", {kBackspace}},
      {"Ctrl letters", "\x01\x1a\x1c\x1f", {Ch(1), Ch(26), Ch(28), Ch(31)}},
      {"NUL is Ctrl-@", "\0"s, {Ext(3)}},

      // UTF-8.
      {"UTF-8 letters", "\xc3\xa9\xc3\xbc\xc3\x87", {Ch(0x82), Ch(0x81), Ch(0x80)}},
      {"UTF-8 box drawing", "\xe2\x96\x91\xe2\x95\x94", {Ch(0xB0), Ch(0xC9)}},
      {"UTF-8 Greek", "\xce\xb1\xcf\x80", {Ch(0xE0), Ch(0xE3)}},
      {"UTF-8 not in CP437 is dropped", "\xe2\x82\xac" "a\xf0\x9f\x98\x80" "b",
       {Ch('a', 30), Ch('b', 48)}},
      {"stray continuation byte", "\x80" "a", {Ch('a', 30)}},
      {"invalid lead bytes", "\xc0\xc1\xf5\xff" "a", {Ch('a', 30)}},
      {"lead byte cut short by ASCII", "\xc3" "a", {Ch('a', 30)}},
      {"three-byte cut short by ASCII", "\xe2\x96" "a", {Ch('a', 30)}},
      {"lead byte cut short by a lead byte", "\xc3\xc3\xa9", {Ch(0x82)}},
      {"over-long form", "\xc0\xaf\xe0\x80\xaf" "a", {Ch('a', 30)}},
      {"surrogate", "\xed\xa0\x80" "a", {Ch('a', 30)}},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80" "a", {Ch('a', 30)}},
      {"UTF-8 cut short by ESC sequence", "\xc3\033[A", {Ext(72)}},

      // Cursor and editing keys, normal and application cursor mode.
      {"CSI arrows", "\033[A\033[B\033[C\033[D", {Ext(72), Ext(80), Ext(77), Ext(75)}},
      {"SS3 arrows", "\033OA\033OB\033OC\033OD", {Ext(72), Ext(80), Ext(77), Ext(75)}},
      {"CSI Home End", "\033[H\033[F", {Ext(71), Ext(79)}},
      {"SS3 Home End", "\033OH\033OF", {Ext(71), Ext(79)}},
      {"VT220 editing keys", "\033[1~\033[2~\033[3~\033[4~\033[5~\033[6~\033[7~\033[8~",
       {Ext(71), Ext(82), Ext(83), Ext(79), Ext(73), Ext(81), Ext(71), Ext(79)}},

      // Function keys.
      {"SS3 F1-F4", "\033OP\033OQ\033OR\033OS", {Ext(59), Ext(60), Ext(61), Ext(62)}},
      {"CSI 11~-14~ F1-F4", "\033[11~\033[12~\033[13~\033[14~",
       {Ext(59), Ext(60), Ext(61), Ext(62)}},
      {"Linux console F1-F5", "\033[[A\033[[B\033[[C\033[[D\033[[E",
       {Ext(59), Ext(60), Ext(61), Ext(62), Ext(63)}},
      {"Linux console unknown [ key", "\033[[Zx", {kX}},
      {"F5-F12", "\033[15~\033[17~\033[18~\033[19~\033[20~\033[21~\033[23~\033[24~",
       {Ext(63), Ext(64), Ext(65), Ext(66), Ext(67), Ext(68), Ext(133), Ext(134)}},

      // xterm modifier parameter: 2 Shift, 3 Alt, 5 Ctrl, others plain.
      {"Shift arrows", "\033[1;2A\033[1;2D", {Ext(72), Ext(75)}},
      {"Ctrl cursor keys", "\033[1;5A\033[1;5B\033[1;5C\033[1;5D\033[1;5H\033[1;5F",
       {Ext(141), Ext(145), Ext(116), Ext(115), Ext(119), Ext(117)}},
      {"Ctrl editing keys", "\033[2;5~\033[3;5~\033[5;5~\033[6;5~",
       {Ext(146), Ext(147), Ext(132), Ext(118)}},
      {"Ctrl arrows in application mode", "\033O5A\033O1;5D", {Ext(141), Ext(115)}},
      {"Alt and Ctrl+Shift cursor keys fall back", "\033[1;3A\033[1;6C\033[3;7~\033[1;8H",
       {Ext(72), Ext(77), Ext(83), Ext(71)}},
      {"Shift-F1-F4", "\033[1;2P\033[1;2Q\033[1;2R\033[1;2S", {Ext(84), Ext(85), Ext(86), Ext(87)}},
      {"Ctrl-F1 Alt-F1", "\033[1;5P\033[1;3P", {Ext(94), Ext(104)}},
      {"modified F5-F10", "\033[15;2~\033[21;2~\033[17;5~\033[21;5~\033[15;3~\033[21;3~",
       {Ext(88), Ext(93), Ext(99), Ext(103), Ext(108), Ext(113)}},
      {"modified F11 F12", "\033[23;2~\033[24;2~\033[23;5~\033[24;5~\033[23;3~\033[24;3~",
       {Ext(135), Ext(136), Ext(137), Ext(138), Ext(139), Ext(140)}},
      {"Ctrl+Shift F-key falls back", "\033[1;6P\033[24;6~", {Ext(59), Ext(134)}},
      {"Meta modifier falls back", "\033[1;9A\033[15;13~", {Ext(72), Ext(63)}},
      {"out of range modifier", "\033[1;99999999A\033[3;0~", {Ext(72), Ext(83)}},
      {"SS3 with modifier on F-key", "\033O2P\033O1;5S", {Ext(84), Ext(97)}},

      // rxvt.
      {"rxvt Shift editing keys", "\033[2$\033[3$\033[5$\033[6$\033[7$\033[8$",
       {Ext(82), Ext(83), Ext(73), Ext(81), Ext(71), Ext(79)}},
      {"rxvt Shift arrows", "\033[a\033[b\033[c\033[d", {Ext(72), Ext(80), Ext(77), Ext(75)}},
      {"rxvt Ctrl arrows", "\033Oa\033Ob\033Oc\033Od", {Ext(141), Ext(145), Ext(116), Ext(115)}},
      {"rxvt Ctrl arrows are Ctrl whatever modifier comes", "\033O2a\033O1;3d", {Ext(141), Ext(115)}},
      {"rxvt Shift arrows take no parameters", "\033[2a", {}},
      {"rxvt Ctrl editing keys", "\033[2^\033[3^\033[5^\033[6^\033[7^\033[8^",
       {Ext(146), Ext(147), Ext(132), Ext(118), Ext(119), Ext(117)}},
      {"rxvt Shift-F3-F10", "\033[25~\033[26~\033[28~\033[29~\033[31~\033[32~\033[33~\033[34~",
       {Ext(86), Ext(87), Ext(88), Ext(89), Ext(90), Ext(91), Ext(92), Ext(93)}},
      {"rxvt Shift-F11 F12", "\033[23$\033[24$", {Ext(135), Ext(136)}},
      {"rxvt Ctrl-F keys", "\033[11^\033[21^\033[23^\033[24^",
       {Ext(94), Ext(103), Ext(137), Ext(138)}},
      {"rxvt Ctrl+Shift falls back", "\033[3@\033[25^\033[23@", {Ext(83), Ext(61), Ext(133)}},
      {"rxvt $ after a non-key number", "\033[99$x", {kX}},

      // Keypad in application mode.
      {"keypad Enter", "\033OM", {kEnter}},
      {"keypad operators", "\033Oj\033Ok\033Ol\033Om\033On\033Oo\033OX",
       {Ch('*', 9), Ch('+', 13), Ch(',', 51), Ch('-', 12), Ch('.', 52), Ch('/', 53),
        Ch('=', 13)}},
      {"keypad digits", "\033Op\033Ot\033Oy", {Ch('0', 11), Ch('4', 5), Ch('9', 10)}},

      {"Shift-Tab", "\033[Z", {Ext(15)}},
      {"Linux console Shift-Tab", "\033\t", {Ext(15)}},

      // Alt: ESC and a character.
      {"Alt letters", "\033a\033Q\033m\033L", {Ext(30), Ext(16), Ext(50), Ext(38)}},
      {"Alt digits", "\0331\0339\0330", {Ext(120), Ext(128), Ext(129)}},
      {"Alt minus equals", "\033-\033=", {Ext(130), Ext(131)}},
      {"Alt other character", "\033;\033 ", {Ch(';', 39), Ch(' ', 57)}},
      {"ESC ESC sequence", "\033\033[A", {kEsc, Ext(72)}},
      {"ESC then control byte", "\033\r", {kEsc, kEnter}},
      {"ESC then DEL", "\033\x7f", {kEsc, kBackspace}},
      {"ESC then UTF-8", "\033\xc3\xa9", {kEsc, Ch(0x82)}},

      // Terminal reports and unknown sequences are swallowed whole.
      {"cursor position report", "\033[12;40Rx", {kX}},
      {"cursor position report at home", "\033[1;1Rx", {kX}},
      {"cursor position report row 1 far right", "\033[1;80Rx", {kX}},
      {"cursor position report row 2", "\033[2;5Rx", {kX}},
      {"focus in and out", "\033[I\033[Ox", {kX}},
      {"SGR mouse", "\033[<0;10;5M\033[<0;10;5mx", {kX}},
      {"X10 mouse", "\033[M !!x", {kX}},
      {"X10 mouse with high bytes", "\033[M\xff\x1b\x80x", {kX}},
      {"urxvt mouse", "\033[32;10;5Mx", {kX}},
      {"device attributes", "\033[?62;1;6cx", {kX}},
      {"DECRPM report", "\033[?1;2$yx", {kX}},
      {"bracketed paste", "\033[200~ab\033[201~", {Ch('a', 30), Ch('b', 48)}},
      {"unknown tilde key", "\033[99~\033[~x", {kX}},
      {"unknown final", "\033[1;2;3;4zx", {kX}},
      {"intermediate then final", "\033[1 qx", {kX}},
      {"keypad 5", "\033[E\033[G\033OEx", {kX}},
      {"private marker on a key final", "\033[?1;5Ax", {kX}},
      {"lower case final with parameters", "\033[1ax", {kX}},
      {"sub-parameters", "\033[1:5Ax", {kX}},
      {"SS3 unknown final", "\033O~x", {kX}},

      // Sequences cut short by a byte that can not be part of them.
      {"CSI cut by CR", "\033[1;\r", {kEnter}},
      {"CSI cut by ESC", "\033[1\033[B", {Ext(80)}},
      {"CSI cut by DEL", "\033[\x7f", {kBackspace}},
      {"CSI cut by UTF-8", "\033[2\xc3\xa9", {Ch(0x82)}},
      {"SS3 cut by Tab", "\033O\t", {kTab}},
      {"SS3 cut by space", "\033O x", {Ch(' ', 57), kX}},
      {"Linux [ cut by LF", "\033[[\n", {kEnter}},
  };
  return cases;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class KeyDecoderCaseTest : public ::testing::TestWithParam<Case> {};

TEST_P(KeyDecoderCaseTest, DecodesInOneFeed) {
  KeyDecoder decoder;
  EXPECT_EQ(FeedAll(decoder, GetParam().bytes), GetParam().keys);
  EXPECT_FALSE(decoder.Pending());
}

TEST_P(KeyDecoderCaseTest, SameKeysByteByByte) {
  KeyDecoder decoder;
  EXPECT_EQ(FeedBytewise(decoder, GetParam().bytes), GetParam().keys);
  EXPECT_FALSE(decoder.Pending());
}

TEST_P(KeyDecoderCaseTest, SameKeysInRandomSplits) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 20; ++round) {
    KeyDecoder decoder;
    EXPECT_EQ(FeedInRandomChunks(decoder, GetParam().bytes, rng), GetParam().keys)
        << "round " << round;
  }
}

// The cases back to back, each followed by a typed x, decode to their keys
// back to back: no case leaves state behind that changes what follows. (The x
// keeps a case ending in CR from taking the LF of the next as its line end.)
TEST(KeyDecoderTest, AllCasesConcatenated) {
  std::string bytes;
  Keys keys;
  for (const Case& c : Cases()) {
    bytes += c.bytes + "x";
    keys.insert(keys.end(), c.keys.begin(), c.keys.end());
    keys.push_back(kX);
  }
  KeyDecoder decoder;
  EXPECT_EQ(FeedAll(decoder, bytes), keys);
  KeyDecoder bytewise;
  EXPECT_EQ(FeedBytewise(bytewise, bytes), keys);
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char* p = info.param.what; *p != '\0'; ++p) {
    const char c = *p;
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    name += alnum ? c : '_';
  }
  return name + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(KeyDecoder, KeyDecoderCaseTest, ::testing::ValuesIn(Cases()), CaseName);

// --- The erase character -----------------------------------------------------

TEST(KeyDecoderTest, EraseCharacterIsBackspace) {
  KeyDecoder decoder(0x15);  // stty erase ^U
  EXPECT_EQ(FeedAll(decoder, "\x15\x7f\b\x01"), (Keys{kBackspace, kBackspace, kBackspace, Ch(1)}));
}

TEST(KeyDecoderTest, EraseCharacterThatWouldHideAKeyIsIgnored) {
  struct EraseCase {
    uint8_t erase;
    std::string bytes;
    Keys keys;
  };
  const EraseCase cases[] = {
      {0, "\0"s, {Ext(3)}},  // erase disabled
      {'#', "#", {Ch('#', 4)}},
      {'\r', "\r", {kEnter}},
      {'\t', "\t", {kTab}},
      {0x1B, "\033[A", {Ext(72)}},
  };
  for (const EraseCase& c : cases) {
    KeyDecoder decoder(c.erase);
    EXPECT_EQ(FeedAll(decoder, c.bytes), c.keys) << "erase " << int{c.erase};
  }
}

// --- Flush: what the Esc wait decides ----------------------------------------

TEST(KeyDecoderFlushTest, LoneEscWaitsThenIsEsc) {
  KeyDecoder decoder;
  EXPECT_TRUE(FeedAll(decoder, "\033").empty());
  EXPECT_TRUE(decoder.Pending());
  Keys keys;
  decoder.Flush(keys);
  EXPECT_EQ(keys, Keys{kEsc});
  EXPECT_FALSE(decoder.Pending());
  keys.clear();
  decoder.Flush(keys);  // nothing kept: nothing more
  EXPECT_TRUE(keys.empty());
}

TEST(KeyDecoderFlushTest, EscThenLetterWithoutFlushIsAlt) {
  KeyDecoder decoder;
  Keys keys = FeedAll(decoder, "\033");
  decoder.Feed("x", keys);
  EXPECT_EQ(keys, Keys{Ext(45)});
}

TEST(KeyDecoderFlushTest, EscFlushedThenLetterIsEscAndLetter) {
  KeyDecoder decoder;
  Keys keys = FeedAll(decoder, "\033");
  decoder.Flush(keys);
  decoder.Feed("x", keys);
  EXPECT_EQ(keys, (Keys{kEsc, kX}));
}

TEST(KeyDecoderFlushTest, EscEscGivesOneEscAndKeepsTheOther) {
  KeyDecoder decoder;
  Keys keys = FeedAll(decoder, "\033\033");
  EXPECT_EQ(keys, Keys{kEsc});
  EXPECT_TRUE(decoder.Pending());
  decoder.Flush(keys);
  EXPECT_EQ(keys, (Keys{kEsc, kEsc}));
  EXPECT_FALSE(decoder.Pending());
}

TEST(KeyDecoderFlushTest, CutShortSequences) {
  struct FlushCase {
    const char* what;
    std::string bytes;
    Keys keys;  // what Feed and then Flush give
  };
  const FlushCase cases[] = {
      {"ESC [ is Alt-[", "\033[", {Ch('[', 26)}},
      {"ESC O is Alt-O", "\033O", {Ext(24)}},
      {"CSI with parameters is dropped", "\033[1;", {}},
      {"SS3 with parameter is dropped", "\033O5", {}},
      {"Linux [ is dropped", "\033[[", {}},
      {"rxvt number is dropped", "\033[23", {}},
      {"X10 mouse is dropped", "\033[M !", {}},
      {"half a UTF-8 character is dropped", "\xe2\x96", {}},
      {"typing then ESC", "ab\033", {Ch('a', 30), Ch('b', 48), kEsc}},
  };
  for (const FlushCase& c : cases) {
    SCOPED_TRACE(c.what);
    KeyDecoder decoder;
    Keys keys = FeedAll(decoder, c.bytes);
    EXPECT_TRUE(decoder.Pending());
    decoder.Flush(keys);
    EXPECT_EQ(keys, c.keys);
    EXPECT_FALSE(decoder.Pending());
    // Typing goes on normally after the cut-short sequence.
    keys.clear();
    decoder.Feed("a~", keys);
    EXPECT_EQ(keys, (Keys{Ch('a', 30), Ch('~', 41)}));
  }
}

// --- Hostile input -----------------------------------------------------------

std::string RandomBytes(std::mt19937& rng, size_t n, bool escHeavy) {
  // Heavily weighted towards the bytes that drive the state machine.
  static const char kInteresting[] = "\033[O;0123456789~$^@ABCDHFPQRSMabcd<?\r\n\t\x7f\xc3\xe2\xf0\x80\xbf";
  std::uniform_int_distribution<int> any(0, 255);
  std::uniform_int_distribution<size_t> pick(0, sizeof kInteresting - 2);
  std::bernoulli_distribution interesting(escHeavy ? 0.8 : 0.1);
  std::string bytes;
  for (size_t i = 0; i < n; ++i)
    bytes += interesting(rng) ? kInteresting[pick(rng)] : static_cast<char>(any(rng));
  return bytes;
}

TEST(KeyDecoderFuzzTest, RandomBytesGiveTheSameKeysWhateverTheSplit) {
  std::mt19937 rng(20240601);
  for (int round = 0; round < 200; ++round) {
    const std::string bytes = RandomBytes(rng, 2000, round % 2 == 0);
    KeyDecoder whole;
    const Keys expected = FeedAll(whole, bytes);
    KeyDecoder bytewise;
    ASSERT_EQ(FeedBytewise(bytewise, bytes), expected) << "round " << round;
    KeyDecoder chunked;
    ASSERT_EQ(FeedInRandomChunks(chunked, bytes, rng), expected) << "round " << round;
    ASSERT_EQ(whole.Pending(), chunked.Pending());
    // Whatever state the garbage left, the decoder recovers after the Esc wait.
    Keys keys;
    whole.Flush(keys);
    keys.clear();
    whole.Feed("q", keys);
    EXPECT_EQ(keys, Keys{Ch('q', 16)}) << "round " << round;
  }
}

TEST(KeyDecoderFuzzTest, EveryByteAfterEveryPrefix) {
  // Each two- and three-byte start of a sequence, followed by every byte value,
  // then a key: the key always arrives.
  const std::string prefixes[] = {"", "\033", "\033[", "\033O", "\033[[", "\033[1", "\033[1;",
                                  "\033[2", "\033[?", "\033[ ", "\xc3", "\xe2", "\xf0\x9f"};
  for (const std::string& prefix : prefixes) {
    for (int b = 0; b < 256; ++b) {
      KeyDecoder decoder;
      Keys keys;
      decoder.Feed(prefix + static_cast<char>(b), keys);
      decoder.Flush(keys);
      keys.clear();
      decoder.Feed("\033[B", keys);
      EXPECT_EQ(keys, Keys{Ext(80)}) << "prefix size " << prefix.size() << " byte " << b;
    }
  }
}

TEST(KeyDecoderFuzzTest, OverlongSequenceIsSwallowedWhole) {
  // Far beyond the kept limit: the whole sequence goes, including the bytes
  // that no longer fit, and nothing is kept once its final byte came.
  const std::string params(100000, '1');
  const std::string cases[] = {"\033[" + params + "A", "\033[" + params + "~",
                               "\033[" + params + "$", "\033O" + params + "P",
                               "\033[" + std::string(100000, ';') + "R"};
  for (const std::string& seq : cases) {
    KeyDecoder whole;
    EXPECT_EQ(FeedAll(whole, seq + "x"), Keys{kX});
    EXPECT_FALSE(whole.Pending());
    KeyDecoder bytewise;
    EXPECT_EQ(FeedBytewise(bytewise, seq + "x"), Keys{kX});
  }
}

TEST(KeyDecoderFuzzTest, SequenceJustWithinTheLimitStillDecodes) {
  // Leading zeros make a long but valid parameter.
  const std::string zeros(KeyDecoder::kMaxSequence - 3, '0');
  KeyDecoder decoder;
  EXPECT_EQ(FeedAll(decoder, "\033[" + zeros + "1;5A"), Keys{Ext(141)});
  KeyDecoder over;
  EXPECT_EQ(FeedAll(over, "\033[" + zeros + "01;5Ax"), Keys{kX});
}

TEST(KeyDecoderFuzzTest, OverlongSequenceCutShortStillLetsTypingThrough) {
  KeyDecoder decoder;
  Keys keys = FeedAll(decoder, "\033[" + std::string(5000, '9'));
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(decoder.Pending());
  decoder.Flush(keys);
  EXPECT_TRUE(keys.empty());
  decoder.Feed("9", keys);
  EXPECT_EQ(keys, Keys{Ch('9', 10)});
}

}  // namespace
}  // namespace velomar
