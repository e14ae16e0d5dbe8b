// The keys of a terminal's description: the entries are compiled from small sources
// with tic at test time (their key strings as the terminal descriptions have them),
// read as the program reads an installed entry, and the bytes each terminal sends
// decoded with them.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "terminal/key_decoder.h"
#include "terminal/terminfo.h"

namespace velomar {
namespace {

// The entries, in terminfo's source form.
constexpr char kSources[] = R"(st-256color|st's keys,
	kcuu1=\EOA, kcud1=\EOB, kcub1=\EOD, kcuf1=\EOC,
	khome=\E[1~, kend=\E[4~, kpp=\E[5~, knp=\E[6~, kich1=\E[2~, kdch1=\E[3~,
	kf1=\EOP, kf2=\EOQ, kf3=\EOR, kf4=\EOS, kf5=\E[15~, kf6=\E[17~, kf7=\E[18~,
	kf8=\E[19~, kf9=\E[20~, kf10=\E[21~, kf11=\E[23~, kf12=\E[24~, kbs=^?,
	smkx=\E[?1h\E=, rmkx=\E[?1l\E>,
xterm|xterm's keys,
	kcuu1=\EOA, kcud1=\EOB, kcub1=\EOD, kcuf1=\EOC,
	khome=\EOH, kend=\EOF, kpp=\E[5~, knp=\E[6~, kich1=\E[2~, kdch1=\E[3~,
	kf1=\EOP, kf2=\EOQ, kf3=\EOR, kf4=\EOS, kf5=\E[15~, kf6=\E[17~, kf7=\E[18~,
	kf8=\E[19~, kf9=\E[20~, kf10=\E[21~, kf11=\E[23~, kf12=\E[24~, kbs=^?,
	smkx=\E[?1h\E=, rmkx=\E[?1l\E>,
rxvt|rxvt's keys,
	kcuu1=\E[A, kcud1=\E[B, kcub1=\E[D, kcuf1=\E[C,
	khome=\E[7~, kend=\E[8~, kpp=\E[5~, knp=\E[6~, kich1=\E[2~, kdch1=\E[3~,
	kf1=\E[11~, kf2=\E[12~, kf3=\E[13~, kf4=\E[14~, kf5=\E[15~, kf6=\E[17~,
	kf7=\E[18~, kf8=\E[19~, kf9=\E[20~, kf10=\E[21~, kf11=\E[23~, kf12=\E[24~,
	kbs=^?, smkx=\E=, rmkx=\E>,
sun|the keys of a Sun console,
	kcuu1=\E[A, kcud1=\E[B, kcub1=\E[D, kcuf1=\E[C,
	khome=\E[214z, kend=\E[220z, kpp=\E[216z, knp=\E[222z, kich1=\E[247z, kdch1=^?,
	kf1=\E[224z, kf2=\E[225z, kf10=\E[233z, kf11=\E[234z, kf12=\E[235z, kbs=^H,
vt52|the keys of a VT52,
	kcuu1=\EA, kcud1=\EB, kcub1=\ED, kcuf1=\EC, kf1=\EP, kf2=\EQ, kf3=\ER, kf5=\E?t,
	kbs=^H, smkx=\E=, rmkx=\E>,
cons25|the keys of a BSD console,
	kcuu1=\E[A, khome=\E[H, kend=\E[F, kpp=\E[I, knp=\E[G, kich1=\E[L, kdch1=^?,
	kf1=\E[M, kf4=\E[P, kf6=\E[R, kbs=^H,
slow|a keypad switch with padding,
	kcuu1=\EA, smkx=\E=$<5>, rmkx=$<2.5*/>\E>,
)";

// Compiles kSources once into a directory of its own; the compiled bytes of an entry.
class Entries {
 public:
  Entries() {
    char pattern[] = "/tmp/velomar-terminfo.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    dir_ = pattern;
    std::ofstream(dir_ / "keys.src") << kSources;
    const std::string command = "tic -o " + dir_.string() + " " + (dir_ / "keys.src").string() + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return;
    char buffer[512];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) ticOutput_.append(buffer, n);
    const int status = pclose(pipe);
    compiled_ = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  ~Entries() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }

  // Empty when tic failed or made no such entry.
  std::string Compiled(const std::string& name) const {
    if (!compiled_) return {};
    for (const auto& file : std::filesystem::recursive_directory_iterator(dir_)) {
      if (file.path().filename() != name) continue;
      std::ifstream in(file.path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      return bytes.str();
    }
    return {};
  }
  const std::string& ticOutput() const { return ticOutput_; }

 private:
  std::filesystem::path dir_;
  bool compiled_ = false;
  std::string ticOutput_;
};

const Entries& TheEntries() {
  static const Entries entries;
  return entries;
}

// The entry as the program reads it; fails the test when it cannot be made.
TerminfoCapabilities Entry(const std::string& name) {
  const std::string compiled = TheEntries().Compiled(name);
  if (compiled.empty()) {
    ADD_FAILURE() << "tic made no entry " << name << ": " << TheEntries().ticOutput();
    return {};
  }
  std::optional<TerminfoCapabilities> caps = TerminfoFromEntry(compiled);
  if (!caps) {
    ADD_FAILURE() << "the compiled entry " << name << " was refused";
    return {};
  }
  return *caps;
}

struct Keys : std::vector<Keystroke> {
  using std::vector<Keystroke>::vector;
};
void PrintTo(const Keys& keys, std::ostream* os) {
  *os << "[";
  for (const Keystroke& k : keys) *os << " {" << int{k.ch} << "," << int{k.scan} << "}";
  *os << " ]";
}

std::string Shown(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) out += c == 0x1b ? std::string("\\E") : c < 0x20 || c == 0x7f ? "\\x" + std::to_string(c) : std::string(1, static_cast<char>(c));
  return out;
}

constexpr Keystroke Ext(uint8_t scan) { return Keystroke{0, scan}; }
constexpr Keystroke kBackspace{8, 0x0E};

TEST(TerminalKeysTest, TheKeypadSwitchOfEachEntryWithoutPadding) {
  const struct {
    const char* entry;
    std::string on, off;
  } cases[] = {
      {"st-256color", "\x1b[?1h\x1b=", "\x1b[?1l\x1b>"},
      {"xterm", "\x1b[?1h\x1b=", "\x1b[?1l\x1b>"},
      {"rxvt", "\x1b=", "\x1b>"},
      {"sun", "", ""},
      {"slow", "\x1b=", "\x1b>"},
  };
  for (const auto& c : cases) {
    const TerminfoCapabilities caps = Entry(c.entry);
    EXPECT_EQ(caps.keypadOn, c.on) << c.entry;
    EXPECT_EQ(caps.keypadOff, c.off) << c.entry;
  }
}

// What a terminal sends for each key, once its keypad is switched as its entry says,
// decoded with the keys of that entry: whole and one byte at a time.
TEST(TerminalKeysTest, EachTerminalsKeysDecodeWithItsEntry) {
  const struct {
    const char* entry;
    std::string bytes;
    Keystroke key;
  } cases[] = {
      {"st-256color", "\x1b[2~", Ext(82)},   {"st-256color", "\x1b[3~", Ext(83)},
      {"st-256color", "\x1b[1~", Ext(71)},   {"st-256color", "\x1b[4~", Ext(79)},
      {"st-256color", "\x1b[5~", Ext(73)},   {"st-256color", "\x1b[6~", Ext(81)},
      {"st-256color", "\x1bOA", Ext(72)},    {"st-256color", "\x1bOD", Ext(75)},
      {"st-256color", "\x1b[A", Ext(72)},    // the other cursor form still holds
      {"st-256color", "\x1bOP", Ext(59)},    {"st-256color", "\x1b[21~", Ext(68)},
      {"st-256color", "\x1b[24~", Ext(134)}, {"st-256color", "\x7f", kBackspace},
      {"xterm", "\x1bOH", Ext(71)},          {"xterm", "\x1bOF", Ext(79)},
      {"xterm", "\x1b[H", Ext(71)},          {"xterm", "\x1b[2~", Ext(82)},
      {"xterm", "\x1b[3~", Ext(83)},         {"xterm", "\x1bOB", Ext(80)},
      {"xterm", "\x1bOS", Ext(62)},          {"xterm", "\x1b[23~", Ext(133)},
      {"rxvt", "\x1b[7~", Ext(71)},          {"rxvt", "\x1b[8~", Ext(79)},
      {"rxvt", "\x1b[2~", Ext(82)},          {"rxvt", "\x1b[3~", Ext(83)},
      {"rxvt", "\x1b[C", Ext(77)},           {"rxvt", "\x1bOC", Ext(77)},
      {"rxvt", "\x1b[11~", Ext(59)},         {"rxvt", "\x1b[14~", Ext(62)},
      // Strings the built-in forms do not know.
      {"sun", "\x1b[247z", Ext(82)},         {"sun", "\x1b[214z", Ext(71)},
      {"sun", "\x1b[220z", Ext(79)},         {"sun", "\x1b[216z", Ext(73)},
      {"sun", "\x1b[222z", Ext(81)},         {"sun", "\x1b[224z", Ext(59)},
      {"sun", "\x1b[233z", Ext(68)},         {"sun", "\x1b[235z", Ext(134)},
      {"sun", "\x7f", kBackspace},           // DEL is the erase character here
      {"vt52", "\x1b" "A", Ext(72)},         {"vt52", "\x1b" "D", Ext(75)},
      {"vt52", "\x1bP", Ext(59)},            {"vt52", "\x1b?t", Ext(63)},
      {"cons25", "\x1b[M", Ext(59)},         {"cons25", "\x1b[L", Ext(82)},
      {"cons25", "\x1b[G", Ext(81)},         {"cons25", "\x1b[I", Ext(73)},
      {"cons25", "\x1b[P", Ext(62)},         {"cons25", "\x1b[R", Ext(64)},
      {"cons25", "\x1b[H", Ext(71)},
  };
  std::map<std::string, std::vector<KeyString>> keysOf;
  for (const auto& c : cases) {
    if (!keysOf.contains(c.entry)) keysOf[c.entry] = Entry(c.entry).keys;
    const std::string what = std::string(c.entry) + " " + Shown(c.bytes);
    KeyDecoder whole(0x7F);
    whole.SetTerminalKeys(keysOf[c.entry]);
    Keys keys;
    whole.Feed(c.bytes, keys);
    EXPECT_EQ(keys, Keys{c.key}) << what;
    EXPECT_FALSE(whole.Pending()) << what << " waits for more";

    KeyDecoder bytewise(0x7F);
    bytewise.SetTerminalKeys(keysOf[c.entry]);
    Keys oneByOne;
    for (char b : c.bytes) bytewise.Feed(std::string(1, b), oneByOne);
    EXPECT_EQ(oneByOne, keys) << what << " one byte at a time";
  }
}

// A BSD console sends DEL for Delete and ^H for Backspace; where DEL is not the erase
// character, the entry's DEL is Delete.
TEST(TerminalKeysTest, ASingleByteOfTheEntryCountsUnlessItIsTheEraseCharacter) {
  const std::vector<KeyString> keys = Entry("cons25").keys;
  const struct {
    uint8_t erase;
    std::string bytes;
    Keys expected;
  } cases[] = {
      {0x08, "\x7f\x08", {Ext(83), kBackspace}},
      {0x7F, "\x7f\x08", {kBackspace, kBackspace}},
  };
  for (const auto& c : cases) {
    KeyDecoder decoder(c.erase);
    decoder.SetTerminalKeys(keys);
    Keys got;
    decoder.Feed(c.bytes, got);
    EXPECT_EQ(got, c.expected) << "erase " << int{c.erase};
  }
}

// Bytes that begin a key string and then turn out to be something else are decoded
// as they would be without the entry: other keys, replies, a lone Esc.
TEST(TerminalKeysTest, WhatOnlyBeginsAKeyStringIsDecodedAsWithoutIt) {
  const std::vector<KeyString> sun = {
      {NamedKey::kIns, "\x1b[247z"}, {NamedKey::kF1, "\x1b[224z"}, {NamedKey::kHome, "\x1b[214z"}};
  const std::vector<KeyString> vt52 = {{NamedKey::kF1, "\x1bP"}, {NamedKey::kUp, "\x1b" "A"}};
  enum Owed { kNone, kCursor, kStyle };
  const struct {
    const char* what;
    const std::vector<KeyString>* keys;
    Owed owed;
    std::string bytes;
    bool flush;
    Keys expected;
  } cases[] = {
      {"a longer built-in key", &sun, kNone, "\x1b[24~", false, {Ext(134)}},
      {"a built-in key with a modifier", &sun, kNone, "\x1b[1;5A", false, {Ext(141)}},
      {"Esc alone", &sun, kNone, "\x1b", true, {Keystroke{27, 1}}},
      {"Alt-[ alone", &sun, kNone, "\x1b[", true, {Keystroke{'[', 26}}},
      {"a cut-short key", &sun, kNone, "\x1b[24", true, {}},
      {"Esc, then a key string", &sun, kNone, "\x1b\x1b[247z", false, {Keystroke{27, 1}, Ext(82)}},
      {"a key string, then a character", &sun, kNone, "\x1b[224za", false, {Ext(59), Keystroke{'a', 30}}},
      {"Alt and a letter no key string has", &vt52, kNone, "\x1b" "a", false, {Ext(30)}},
      {"an owed cursor report", &sun, kCursor, "\x1b[24;80R", false, {}},
      {"an owed setting report", &vt52, kStyle, "\x1bP1$r2 q\x1b\\", false, {}},
      {"no setting report owed", &vt52, kNone, "\x1bP", false, {Ext(59)}},
  };
  for (const auto& c : cases) {
    KeyDecoder decoder;
    decoder.SetTerminalKeys(*c.keys);
    if (c.owed == kCursor) decoder.ExpectCursorReport();
    if (c.owed == kStyle) decoder.ExpectCursorStyleReport();
    Keys keys;
    decoder.Feed(c.bytes, keys);
    if (c.flush) decoder.Flush(keys);
    EXPECT_EQ(keys, c.expected) << c.what;
    EXPECT_FALSE(decoder.Pending()) << c.what;
    if (c.owed == kCursor) {
      EXPECT_TRUE(decoder.TakeCursorReport()) << c.what;
    }
    if (c.owed == kStyle) {
      EXPECT_EQ(decoder.TakeCursorStyleReport(), 2) << c.what;
    }
  }
}

// Strings that would take away other keys are not taken; of two equal ones the first
// counts.
TEST(TerminalKeysTest, KeyStringsThatWouldHideOtherKeysAreNotTaken) {
  KeyDecoder decoder(0x7F);
  decoder.SetTerminalKeys({
      {NamedKey::kIns, "\x1b"},          {NamedKey::kDel, "\x1b["},
      {NamedKey::kHome, "\x1bO"},        {NamedKey::kEnd, "\x1b\x1b[A"},
      {NamedKey::kPgUp, "a"},            {NamedKey::kPgDn, "\r"},
      {NamedKey::kF1, "\t"},             {NamedKey::kF2, "\x7f"},
      {NamedKey::kF3, "\x1b[" + std::string(40, '1') + "~"},
      {NamedKey::kF4, "\x1b[9z"},        {NamedKey::kF5, "\x1b[9z"},
  });
  const std::string longOne = "\x1b[" + std::string(40, '1') + "~";
  const struct {
    std::string bytes;
    Keys expected;
  } cases[] = {
      {"\x1b[A", {Ext(72)}},   {"\x1bOA", {Ext(72)}},         {"\x1b\x1b[A", {Keystroke{27, 1}, Ext(72)}},
      {"a", {Keystroke{'a', 30}}}, {"\r", {Keystroke{13, 0x1C}}}, {"\t", {Keystroke{9, 0x0F}}},
      {"\x7f", {kBackspace}},  {longOne, {}},                  {"\x1b[9z", {Ext(62)}},
  };
  for (const auto& c : cases) {
    Keys keys;
    decoder.Feed(c.bytes, keys);
    EXPECT_EQ(keys, c.expected) << Shown(c.bytes);
    EXPECT_FALSE(decoder.Pending()) << Shown(c.bytes);
  }
}

// An entry cut short in its string table keeps the strings that are whole and gives
// none that runs past its end.
TEST(TerminalKeysTest, AnEntryCutInItsStringsGivesOnlyTheWholeOnes) {
  const std::string compiled = TheEntries().Compiled("rxvt");
  ASSERT_FALSE(compiled.empty()) << TheEntries().ticOutput();
  const std::optional<TerminfoCapabilities> whole = TerminfoFromEntry(compiled);
  ASSERT_TRUE(whole);
  for (std::size_t cut = 1; cut < 40; ++cut) {
    const std::optional<TerminfoCapabilities> caps = TerminfoFromEntry(compiled.substr(0, compiled.size() - cut));
    ASSERT_TRUE(caps) << "cut by " << cut;
    for (const KeyString& k : caps->keys) {
      bool known = false;
      for (const KeyString& w : whole->keys) known = known || w == k;
      EXPECT_TRUE(known) << "cut by " << cut << ": " << Shown(k.bytes);
    }
    EXPECT_LE(caps->keys.size(), whole->keys.size());
  }
}

}  // namespace
}  // namespace velomar
