#pragma once
// What the keys a terminal sends are as PC keystrokes: the BIOS codes of the named
// keys alone and with Shift, Ctrl or Alt, of the printable characters and their Alt
// forms, and the one table of the built-in escape sequences (xterm, VT220, the Linux
// console, rxvt; both cursor modes) the key decoder reads through.
#include <cstdint>
#include <optional>
#include <string_view>

#include "pc/keystroke.h"
#include "terminal/key_string.h"

namespace velomar {

constexpr Keystroke kEnterKey{13, 0x1C};
constexpr Keystroke kTabKey{9, 0x0F};
constexpr Keystroke kShiftTabKey{0, 0x0F};
constexpr Keystroke kBackspaceKey{8, 0x0E};
constexpr Keystroke kEscKey{27, 0x01};
constexpr Keystroke kNulKey{0, 0x03};  // what the BIOS gives for Ctrl-@

// The keystroke of a key the terminal's description names, alone.
Keystroke DescribedKey(NamedKey key);

// A printable ASCII character with the scan code of its key on a US keyboard ('a'
// and 'A' give scan 30, space 57), as a PC BIOS reports it.
Keystroke PrintableKey(uint8_t ch);

// ESC followed by a printable character: the Alt form of its key (letters and
// digits, '-' and '='), or the character alone where the BIOS has no Alt code.
Keystroke AltKey(uint8_t ch);

// The key of a complete built-in sequence: ESC, the introducer ('[' or 'O'), the
// parameter bytes and the final byte. None for a sequence that is no key (a report,
// a private mode, an unknown final byte).
std::optional<Keystroke> BuiltInKey(char introducer, std::string_view params, uint8_t final);

// The Linux console's F1 to F5: ESC [ [ A to E.
std::optional<Keystroke> ConsoleFunctionKey(uint8_t final);

// rxvt's Shift form of a numbered key, ESC [ n $.
std::optional<Keystroke> RxvtShiftKey(std::string_view number);

}  // namespace velomar
