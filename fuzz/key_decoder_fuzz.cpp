// The terminal key decoder on any bytes. Byte 0 is the terminal's erase character,
// byte 1 seeds the cuts (and, when odd, has a cursor report and a cursor style reply
// owed, as the adapter has after asking; by its bit 1, has the key strings of a
// terminal description that the built-in forms do not know; by its top bit, decodes
// bytes 128-255 as ISO-8859-1, the table of an 8-bit locale), the rest is what the
// terminal sent.
//
// The same bytes are decoded whole, cut into pieces (empty ones too) fed one after
// the other, and one byte at a time with a Flush wherever nothing is kept; each
// ends with a Flush. The decoder works a byte at a time, and a Flush with nothing
// kept is a wait that changes nothing, so all three must give the same keys.
//
// fuzz-max-len: 4096
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "pc/cp437.h"
#include "pc/keystroke.h"
#include "terminal/key_decoder.h"

namespace {

using velomar::Keystroke;
using velomar::fuzz::Escaped;

std::string Show(const std::vector<Keystroke>& keys) {
  std::string out;
  for (std::size_t i = 0; i < keys.size() && i < 40; ++i)
    out += "{" + std::to_string(keys[i].ch) + "," + std::to_string(keys[i].scan) + "}";
  if (keys.size() > 40) out += "...";
  return out;
}

bool IsTakenErase(uint8_t erase) {
  return ((erase >= 0x01 && erase < 0x20) || erase == 0x7F) && erase != 0x1B && erase != '\r' && erase != '\n' &&
         erase != '\t';
}

// The keys of bytes without ESC and below 0x80, from the rules for single bytes:
// the character codes, and the scan code where() the rules fix it.
void CheckPlainBytes(std::string_view bytes, uint8_t erase, const std::vector<Keystroke>& keys,
                     const velomar::fuzz::Context& where) {
  std::vector<Keystroke> want;
  bool afterCr = false;
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    const bool lfOfCrLf = b == '\n' && afterCr;
    afterCr = b == '\r';
    if (lfOfCrLf) continue;
    if (b == '\r' || b == '\n')
      want.push_back({13, 0x1C});
    else if (b == '\t')
      want.push_back({9, 0x0F});
    else if (b == 0x08 || b == 0x7F || (IsTakenErase(erase) && b == erase))
      want.push_back({8, 0x0E});
    else if (b == 0)
      want.push_back({0, 3});
    else
      want.push_back({b, 0xFF});  // 0xFF: the scan code is not compared
  }
  bool same = want.size() == keys.size();
  for (std::size_t i = 0; same && i < keys.size(); ++i) {
    same = keys[i].ch == want[i].ch && (want[i].scan == 0xFF || keys[i].scan == want[i].scan);
    if (same && want[i].scan == 0xFF && want[i].ch < 0x20) same = keys[i].scan == 0;
  }
  FUZZ_CHECK(same, "plain bytes gave " + Show(keys) + ", expected " + Show(want) + " (scan 255: any); " + where());
}

// An 8-bit locale's table as the terminal layer builds it for ISO-8859-1.
std::array<int16_t, 128> Latin1() {
  std::array<int16_t, 128> table{};
  for (int b = 0x80; b < 0x100; ++b) {
    const int code = b >= 0xA0 ? velomar::UnicodeToCp437(static_cast<char32_t>(b)) : -1;
    table[b - 0x80] = static_cast<int16_t>(code >= 0x80 ? code : -1);
  }
  return table;
}

// Key strings as terminal descriptions have them, some the start of others' and of
// built-in forms, one equal to the start of an X10 mouse report and one to ESC P.
const std::vector<velomar::KeyString>& DescribedKeys() {
  using velomar::NamedKey;
  static const std::vector<velomar::KeyString> keys = {
      {NamedKey::kIns, "\x1b[247z"}, {NamedKey::kHome, "\x1b[214z"}, {NamedKey::kF1, "\x1b[M"},
      {NamedKey::kF2, "\x1bP"},      {NamedKey::kUp, "\x1b" "A"},    {NamedKey::kF5, "\x1b?t"},
      {NamedKey::kDel, "\x1b[2"},    {NamedKey::kEnd, "\x1b[24;"},   {NamedKey::kBackspace, "\x1bOz"},
  };
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t erase = data[0];
  uint32_t seed = data[1] * 2654435761u + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  const bool latin1 = (data[1] & 0x80) != 0;
  static const std::array<int16_t, 128> kLatin1 = Latin1();
  const bool owed = (data[1] & 1) != 0;  // a cursor report and a style reply owed
  const bool described = (data[1] & 2) != 0;
  auto make = [&] {
    velomar::KeyDecoder decoder(erase);
    if (latin1) decoder.SetByteCharset(kLatin1);
    if (described) decoder.SetTerminalKeys(DescribedKeys());
    if (owed) {
      decoder.ExpectCursorReport();
      decoder.ExpectCursorStyleReport();
    }
    return decoder;
  };
  const velomar::fuzz::Context where = [&] {
    return "erase " + std::to_string(erase) + ", seed " + std::to_string(data[1]) + (latin1 ? " (ISO-8859-1)" : "") +
           (described ? " (described keys)" : "") +
           ", bytes " + Escaped(bytes);
  };

  std::vector<Keystroke> whole;
  {
    velomar::KeyDecoder decoder = make();
    decoder.Feed(bytes, whole);
    decoder.Flush(whole);
    FUZZ_CHECK(!decoder.Pending(), "something is kept after a Flush; " + where());
  }

  std::vector<Keystroke> pieces;
  {
    velomar::KeyDecoder decoder = make();
    std::size_t at = 0;
    while (at < bytes.size()) {
      seed = seed * 1103515245u + 12345u;
      const std::size_t length = std::min<std::size_t>((seed >> 16) % 17, bytes.size() - at);  // 0 to 16
      decoder.Feed(bytes.substr(at, length), pieces);
      at += length;
    }
    decoder.Flush(pieces);
  }
  FUZZ_CHECK(pieces == whole, "cut into pieces: " + Show(pieces) + ", whole: " + Show(whole) + "; " + where());

  std::vector<Keystroke> single;
  {
    velomar::KeyDecoder decoder = make();
    for (char c : bytes) {
      decoder.Feed(std::string_view(&c, 1), single);
      if (!decoder.Pending()) decoder.Flush(single);
    }
    decoder.Flush(single);
  }
  FUZZ_CHECK(single == whole, "a byte at a time: " + Show(single) + ", whole: " + Show(whole) + "; " + where());

  for (const Keystroke& key : whole)
    FUZZ_CHECK(key.ch != 0 || key.scan != 0, "a keystroke with neither character nor scan code; " + where());

  bool plain = true;
  for (char c : bytes)
    if (static_cast<uint8_t>(c) == 0x1B || static_cast<uint8_t>(c) >= 0x80) plain = false;
  if (plain) CheckPlainBytes(bytes, erase, whole, where);
  return 0;
}
