// Checks the key decoder against the key strings the terminal descriptions
// installed on this machine declare, as infocmp prints them.
#include <gtest/gtest.h>

#include "skip_unless_ci.h"

#include <cstdio>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <sys/wait.h>

#include "terminal/key_decoder.h"
#include "terminal/terminfo.h"

namespace velomar {
namespace {

// Keystrokes as the decoder appends them, printed as {ch,scan} on failure.
struct Keys : std::vector<Keystroke> {
  using std::vector<Keystroke>::vector;
};

void PrintTo(const Keys& keys, std::ostream* os) {
  *os << "[";
  for (const Keystroke& k : keys) *os << " {" << int{k.ch} << "," << int{k.scan} << "}";
  *os << " ]";
}

// --- Reading terminal descriptions -------------------------------------------

// A terminfo string value with its escapes resolved.
std::string DecodeTerminfoString(std::string_view v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    const char c = v[i];
    if (c == '^' && i + 1 < v.size()) {
      const char n = v[++i];
      out += n == '?' ? '\x7f' : static_cast<char>(n & 0x1F);
      continue;
    }
    if (c != '\\' || i + 1 >= v.size()) {
      out += c;
      continue;
    }
    const char e = v[++i];
    switch (e) {
      case 'E': case 'e': out += '\x1b'; break;
      case 'r': out += '\r'; break;
      case 'n': case 'l': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 's': out += ' '; break;
      default:
        if (e >= '0' && e <= '7') {
          // Octal, up to three digits; \0 alone is NUL.
          int value = e - '0';
          for (int d = 0; d < 2 && i + 1 < v.size() && v[i + 1] >= '0' && v[i + 1] <= '7'; ++d)
            value = value * 8 + (v[++i] - '0');
          out += static_cast<char>(value);
        } else {
          out += e;  // \\ \, \^ \: and anything else stand for themselves
        }
    }
  }
  return out;
}

TEST(KeyDecoderTerminfoParseTest, Escapes) {
  const struct {
    const char* text;
    std::string bytes;
  } cases[] = {
      {"\\E[A", "\x1b[A"},     {"\\eOP", "\x1bOP"},       {"^?", "\x7f"},
      {"^H", "\b"},            {"\\E^I", "\x1b\t"},       {"\\r\\n\\l", "\r\n\n"},
      {"\\\\", "\\"},          {"\\,", ","},              {"\\E[8\\^", "\x1b[8^"},
      {"a\\:b", "a:b"},        {"\\0", std::string(1, '\0')}, {"\\033[1~", "\x1b[1~"},
      {"\\1771", "\x7f" "1"},  {"\\s", " "},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeTerminfoString(c.text), c.bytes) << c.text;
}

// The string capabilities of a terminal, or nothing when infocmp or the entry
// is missing.
std::optional<std::map<std::string, std::string>> ReadTerminal(const std::string& name) {
  const std::string command = "infocmp -1 -x " + name + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  const int status = pclose(pipe);
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;

  // With -1 every capability has a line of its own: TAB name=value,
  std::map<std::string, std::string> caps;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    if (line.empty() || line[0] != '\t') continue;
    line.remove_prefix(1);
    if (line.ends_with(',')) line.remove_suffix(1);
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;  // boolean or numeric
    caps.emplace(std::string(line.substr(0, eq)), DecodeTerminfoString(line.substr(eq + 1)));
  }
  return caps;
}

// --- What each capability must decode to ------------------------------------

constexpr Keystroke Ext(uint8_t scan) { return Keystroke{0, scan}; }

// How a terminal numbers its function keys beyond F12.
enum class Layout {
  // xterm: kf13-24 Shift-F1..F12, kf25-36 Ctrl, kf37-48 Ctrl+Shift, kf49-60
  // Alt, kf61- Alt+Shift.
  kXterm,
  // VT220 family (Linux console, rxvt): the keyboard's F11..F20 are
  // Shift-F1..F10, so kf13-20 are Shift-F3..F10 and kf11/kf12 double as
  // Shift-F1/F2 (decoded as F11/F12). rxvt goes on: kf21-22 Shift-F11/F12,
  // kf23-34 Ctrl-F1..F12, kf35-44 Ctrl+Shift-F3..F12.
  kVt220,
};

struct FKeyCodes {
  uint8_t plain, shift, ctrl, alt;
};

// F1..F12 (index 0..11) alone and with Shift, Ctrl, Alt.
constexpr FKeyCodes kFKeys[12] = {
    {59, 84, 94, 104},  {60, 85, 95, 105},  {61, 86, 96, 106},   {62, 87, 97, 107},
    {63, 88, 98, 108},  {64, 89, 99, 109},  {65, 90, 100, 110},  {66, 91, 101, 111},
    {67, 92, 102, 112}, {68, 93, 103, 113}, {133, 135, 137, 139}, {134, 136, 138, 140},
};

enum Mod { kPlain, kShift, kCtrl, kAlt, kOther };

Keystroke FKey(int f, Mod mod) {
  const FKeyCodes& c = kFKeys[f - 1];
  switch (mod) {
    case kShift: return Ext(c.shift);
    case kCtrl: return Ext(c.ctrl);
    case kAlt: return Ext(c.alt);
    default: return Ext(c.plain);  // other combinations fall back to the plain key
  }
}

std::optional<Keystroke> FunctionKeyCap(int n, Layout layout) {
  if (n < 1) return std::nullopt;
  if (n <= 12) return FKey(n, kPlain);
  if (layout == Layout::kXterm) {
    static constexpr Mod kGroups[] = {kPlain, kShift, kCtrl, kOther, kAlt, kOther};
    const int group = (n - 1) / 12;
    if (group >= 6) return std::nullopt;
    return FKey((n - 1) % 12 + 1, kGroups[group]);
  }
  if (n <= 22) return FKey(n - 10, kShift);
  if (n <= 34) return FKey(n - 22, kCtrl);
  if (n <= 44) return FKey(n - 32, kOther);
  return std::nullopt;
}

// Cursor and editing keys: {terminfo stem, plain, Ctrl}. Shift and the other
// modifiers give the plain code.
struct EditKey {
  const char* plainCap;
  const char* modifiedStem;  // kUP, kUP3 .. kUP7
  uint8_t plain, ctrl;
};
constexpr EditKey kEditKeys[] = {
    {"kcuu1", "kUP", 72, 141},  {"kcud1", "kDN", 80, 145},  {"kcub1", "kLFT", 75, 115},
    {"kcuf1", "kRIT", 77, 116}, {"khome", "kHOM", 71, 119}, {"kend", "kEND", 79, 117},
    {"kpp", "kPRV", 73, 132},   {"knp", "kNXT", 81, 118},   {"kich1", "kIC", 82, 146},
    {"kdch1", "kDC", 83, 147},
};

std::optional<Keystroke> ExpectedKey(const std::string& cap, Layout layout) {
  static const std::map<std::string, Keystroke> kFixed = {
      {"kent", {13, 0x1C}}, {"kcbt", {0, 15}}, {"kbs", {8, 0x0E}},
      {"kri", Ext(72)},     {"kind", Ext(80)},
      // Keypad keys, named in the extended capabilities.
      {"kpADD", {'+', 13}}, {"kpSUB", {'-', 12}}, {"kpMUL", {'*', 9}}, {"kpDIV", {'/', 53}},
      {"kpDOT", {'.', 52}}, {"kpCMA", {',', 51}}, {"kpZRO", {'0', 11}},
  };
  if (auto it = kFixed.find(cap); it != kFixed.end()) return it->second;

  for (const EditKey& k : kEditKeys) {
    if (cap == k.plainCap) return Ext(k.plain);
    const std::string stem = k.modifiedStem;
    if (!cap.starts_with(stem)) continue;
    const std::string suffix = cap.substr(stem.size());
    if (suffix.empty() || suffix == "2") return Ext(k.plain);  // Shift
    if (suffix == "5") return Ext(k.ctrl);
    if (suffix.size() == 1 && suffix[0] >= '3' && suffix[0] <= '7') return Ext(k.plain);
  }

  if (cap.size() > 2 && cap.starts_with("kf") &&
      cap.find_first_not_of("0123456789", 2) == std::string::npos)
    return FunctionKeyCap(std::stoi(cap.substr(2)), layout);
  return std::nullopt;
}

// A capability whose string this terminal gives a key other than its name says.
struct Exception {
  const char* cap;
  Keystroke key;
};

struct Terminal {
  const char* name;
  Layout layout;
  std::vector<Exception> exceptions;
};

const std::vector<Terminal>& Terminals() {
  static const std::vector<Terminal> terminals = {
      {"xterm-256color", Layout::kXterm, {}},
      {"xterm", Layout::kXterm, {}},
      {"linux", Layout::kVt220, {}},
      {"screen", Layout::kXterm, {}},
      {"screen-256color", Layout::kXterm, {}},
      {"tmux-256color", Layout::kXterm, {}},
      {"rxvt", Layout::kVt220, {}},
      {"rxvt-unicode", Layout::kVt220, {}},
      {"vt220", Layout::kVt220, {}},
      // The VT100 has PF1..PF4 only; its description names keypad keys kf5..kf10.
      // They send the keypad application codes and are the keypad characters.
      {"vt100",
       Layout::kXterm,
       {{"kf5", {'4', 5}},
        {"kf6", {'5', 6}},
        {"kf7", {'6', 7}},
        {"kf8", {',', 51}},
        {"kf9", {'7', 8}},
        {"kf10", {'8', 9}}}},
  };
  return terminals;
}

std::string Printable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 0x1b) {
      out += "\\E";
    } else if (c < 0x20 || c >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void PrintTo(const Terminal& t, std::ostream* os) { *os << t.name; }

class KeyDecoderTerminfoTest : public ::testing::TestWithParam<Terminal> {};

TEST_P(KeyDecoderTerminfoTest, EveryKnownKeyDecodes) {
  const Terminal& terminal = GetParam();
  const auto caps = ReadTerminal(terminal.name);
  if (!caps) SKIP_UNLESS_CI() << "no terminfo entry " << terminal.name << " (or no infocmp)";
  ASSERT_TRUE(caps->contains("kcuu1")) << "description not understood";

  // An exception must name a capability the entry has and that its name alone
  // would expect to decode differently; a stale one is to be removed.
  for (const Exception& e : terminal.exceptions) {
    EXPECT_TRUE(caps->contains(e.cap)) << "stale exception " << e.cap;
    const auto byName = ExpectedKey(e.cap, terminal.layout);
    EXPECT_TRUE(!byName || !(*byName == e.key)) << "needless exception " << e.cap;
  }

  // The decoder alone, as on a terminal without an entry, and with the keys the
  // program reads from the entry. The strings of those keys are what their names
  // say (the entry counts over the built-in forms); every other string decodes as
  // without them.
  const std::optional<TerminfoCapabilities> entry = ReadTerminfo(terminal.name);
  ASSERT_TRUE(entry) << "the program cannot read the entry infocmp shows";
  static const std::set<std::string> kReadByTheProgram = {
      "kcuu1", "kcud1", "kcub1", "kcuf1", "khome", "kend", "kpp", "knp", "kich1", "kdch1", "kbs",
      "kf1",   "kf2",   "kf3",   "kf4",   "kf5",   "kf6",  "kf7", "kf8", "kf9",   "kf10",  "kf11", "kf12"};
  for (const bool withEntry : {false, true}) {
    for (const auto& [cap, bytes] : *caps) {
      std::optional<Keystroke> expected = ExpectedKey(cap, terminal.layout);
      for (const Exception& e : terminal.exceptions)
        if (cap == e.cap) expected = e.key;
      if (withEntry) {
        for (const auto& [readCap, readBytes] : *caps)
          if (kReadByTheProgram.contains(readCap) && readBytes == bytes && readBytes.size() > 1)
            expected = ExpectedKey(readCap, terminal.layout);
      }
      if (!expected) continue;

      KeyDecoder decoder;
      if (withEntry) decoder.SetTerminalKeys(entry->keys);
      Keys keys;
      decoder.Feed(bytes, keys);
      const char* how = withEntry ? " with the entry's keys" : "";
      EXPECT_EQ(keys, Keys{*expected}) << cap << "=" << Printable(bytes) << how;
      EXPECT_FALSE(decoder.Pending()) << cap << "=" << Printable(bytes) << " waits for more" << how;
    }
  }
}

std::string TerminalName(const ::testing::TestParamInfo<Terminal>& info) {
  std::string name = info.param.name;
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(KeyDecoderTerminfo, KeyDecoderTerminfoTest,
                         ::testing::ValuesIn(Terminals()), TerminalName);

}  // namespace
}  // namespace velomar
