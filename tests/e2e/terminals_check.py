#!/usr/bin/env python3
"""Checks for test_terminals.sh: how the screen looks in each colour mode, what the
program wrote to the terminal, and the key sequences a terminal type sends.

    terminals_check.py looks MODE SNAPSHOT EXPECTATIONS
        exit 0 when every expectation holds, else 1 with one line per mismatch
    terminals_check.py output MODE GLYPHS TYPESCRIPT
        the same for the bytes the program wrote (a typescript made by `script`)
    terminals_check.py key TERM CAPABILITY
        the key sequence CAPABILITY of `infocmp -1 -x TERM`, as hex bytes for
        `tmux send-keys -H`
    terminals_check.py frame ENCODING TYPESCRIPT EXPECTATIONS
        the bytes the program wrote, read in character set ENCODING (a Python codec)
        on the screen model, against the expectations of screen.py whose glyphs are
        first put in that character set: a glyph the set has as one printable byte
        stays, any other becomes its plain-ASCII stand-in, as the program draws them

MODE is the colour mode the program should use: "16" (sixteen colours), "256" (the
PC's own colours as the palette's fixed entries), "8" (eight
colours, a bright foreground in bold) or "mono" (no colours; a light-grey background
in reverse video, a bright foreground in bold). GLYPHS is "utf8" or "ascii".

The expectations are those of screen.py. "R|TEXT", "~TEXT" and "!TEXT" are checked
as screen.py does. "R,C FG BG" names the colours the program gives the cell, by their
PC names; what the terminal must show for them follows from MODE:

    16    FG and BG as they are, neither bold nor reverse
    8     FG and BG; a bright FG (8-15) as its dark colour in bold, or as the bright
          colour itself when the terminal reports it so; never reverse
    mono  the terminal's own colours; bold exactly when FG is bright, reverse
          exactly when BG is light grey

A blank cell shows only its background (in mono: whether it is reversed).
"""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import screen  # noqa: E402


# ------------------------------------------------------------------ looks

def acceptable(mode, fg, bg):
    """The terminal states (fg, bg, bold, reverse) a cell with PC colours fg/bg may
    show in MODE; "-" in fg or bg: not compared."""
    if mode in ("16", "256"):  # screen.py reads the PC's colours back as ANSI numbers
        return [(fg, bg, False, False)]
    if mode == "8":
        if fg != "-" and fg is not None and fg >= 8:
            return [(fg - 8, bg, True, False), (fg, bg, True, False), (fg, bg, False, False)]
        return [(fg, bg, "-" if fg == "-" else False, False)]
    if mode == "mono":
        bold = "-" if fg == "-" else fg is not None and fg >= 8
        reverse = "-" if bg == "-" else bg == screen.COLOURS["lightgrey"]
        return [("-" if fg == "-" else None, "-" if bg == "-" else None, bold, reverse)]
    raise SystemExit("unknown colour mode %r" % mode)


def matches(cell, state):
    fg, bg, bold, reverse = state
    blank = cell.ch == " "
    if not blank and fg != "-" and cell.fg != fg:
        return False
    if bg != "-" and cell.bg != bg:
        return False
    if not blank and bold != "-" and cell.bold != bold:
        return False
    if reverse != "-" and cell.reverse != reverse:
        return False
    return True


def describe_cell(cell):
    parts = ["fg %s" % screen.colour_name(cell.fg), "bg %s" % screen.colour_name(cell.bg)]
    if cell.bold:
        parts.append("bold")
    if cell.reverse:
        parts.append("reverse")
    return " ".join(parts)


def describe_state(state):
    fg, bg, bold, reverse = state
    parts = []
    if fg != "-":
        parts.append("fg %s" % screen.colour_name(fg))
    if bg != "-":
        parts.append("bg %s" % screen.colour_name(bg))
    if bold != "-":
        parts.append("bold" if bold else "not bold")
    if reverse != "-":
        parts.append("reverse" if reverse else "not reverse")
    return " ".join(parts)


def check_looks(mode, rows, expectations):
    text_lines = []
    mismatches = []
    for number, raw in enumerate(expectations, 1):
        line = raw.rstrip("\n")
        head = line.split("|", 1)[0]
        if (not line.strip() or line.lstrip().startswith("#") or line[:1] in "~!"
                or ("|" in line and head.strip().isdigit())):
            text_lines.append(raw)
            continue
        r, c1, c2, fg_word, bg_word = screen.parse_cells(line, number)
        states = acceptable(mode, screen.colour_value(fg_word), screen.colour_value(bg_word))
        bad = []  # runs of cells that show none of the states: [first, last, text, look]
        for c in range(c1, c2 + 1):
            if r > len(rows) or c > len(rows[r - 1]):
                cell = screen.Cell(" ", (None, None, False, False))
            else:
                cell = rows[r - 1][c - 1]
            if any(matches(cell, s) for s in states):
                continue
            look = describe_cell(cell)
            if bad and bad[-1][1] == c - 1 and bad[-1][3] == look:
                bad[-1][1], bad[-1][2] = c, bad[-1][2] + cell.ch
            else:
                bad.append([c, c, cell.ch, look])
        wanted = " or ".join(describe_state(s) for s in states)
        for first, last, text, look in bad:
            place = "%d,%d" % (r, first) if first == last else "%d,%d-%d" % (r, first, last)
            mismatches.append("cell %s %r (%s %s): %s, expected %s"
                              % (place, text, fg_word, bg_word, look, wanted))
    return screen.check(rows, text_lines) + mismatches


# ------------------------------------------------------------------ output

COLOUR_PARAMS = set(range(30, 38)) | set(range(40, 48)) | set(range(90, 98)) | \
    set(range(100, 108)) | {38, 48}
BRIGHT_PARAMS = set(range(90, 98)) | set(range(100, 108)) | {38, 48}


def program_output(data):
    """The typescript without the lines `script` adds before and after."""
    start = data.find(b"\n")
    data = data[start + 1:] if start >= 0 else data
    end = data.rfind(b"\nScript done")
    return data[:end] if end >= 0 else data


def sgr_params(data):
    """Every SGR parameter written, as (number, the whole sequence)."""
    found = []
    for m in re.finditer(rb"\x1b\[([0-9;:]*)m", data):
        text = m.group(1).decode()
        for p in re.split("[;:]", text) if text else [""]:
            found.append((int(p) if p else 0, m.group(0)))
    return found


def check_output(mode, glyphs, data):
    mismatches = []
    for seq, name in ((b"\x1b(0", "ESC ( 0 (the line-drawing set)"),
                      (b"\x1b)0", "ESC ) 0 (the line-drawing set)"),
                      (b"\x0e", "SO (0x0e)"), (b"\x0f", "SI (0x0f)")):
        at = data.find(seq)
        if at >= 0:
            mismatches.append("%s written at byte %d: %r" % (name, at, data[max(0, at - 20):at + 20]))
    if glyphs == "ascii":
        high = [i for i, b in enumerate(data) if b >= 0x80]
        if high:
            at = high[0]
            mismatches.append("%d byte(s) above 0x7F written, the first at byte %d: %r"
                              % (len(high), at, data[max(0, at - 20):at + 20]))
    params = sgr_params(data)
    forbidden = {"16": set(), "256": set(), "8": BRIGHT_PARAMS, "mono": COLOUR_PARAMS}[mode]
    bad = sorted({(p, seq) for p, seq in params if p in forbidden})
    if bad:
        mismatches.append("colour parameters not for this terminal: %s"
                          % ", ".join("%d in %r" % (p, seq) for p, seq in bad[:10]))
    used = {p for p, _ in params}
    if mode == "16" and not used & set(range(90, 98)):
        mismatches.append("no bright foreground (SGR 90-97) written at all")
    # The PC's own colours: the palette's fixed entries on a terminal that declares 256
    # or direct colours.
    if mode == "256" and b"38;5;" not in data:
        mismatches.append("no palette colour (38;5;N) written at all")
    if mode == "256" and re.search(rb"[34]8;2;", data):
        mismatches.append("a direct colour (38;2 or 48;2) written")
    if mode in ("8", "mono") and 1 not in used:
        mismatches.append("no bold (SGR 1) written for the bright foregrounds")
    if mode == "mono" and 7 not in used:
        mismatches.append("no reverse video (SGR 7) written for the highlight bar")
    return mismatches


# ------------------------------------------------------------------ keys

def terminfo_string(value):
    """The bytes of a terminfo string capability as infocmp prints it."""
    out = bytearray()
    i = 0
    escapes = {"E": 27, "e": 27, "n": 10, "l": 10, "r": 13, "t": 9, "b": 8, "f": 12,
               "s": 32, "^": 94, "\\": 92, ",": 44, ":": 58, "a": 7}
    while i < len(value):
        ch = value[i]
        if ch == "\\" and i + 1 < len(value):
            nxt = value[i + 1]
            if nxt in "01234567":
                digits = re.match(r"[0-7]{1,3}", value[i + 1:]).group(0)
                n = int(digits, 8)
                out.append(0x80 if n == 0 else n)
                i += 1 + len(digits)
                continue
            if nxt not in escapes:
                raise SystemExit("escape \\%s not understood in %r" % (nxt, value))
            out.append(escapes[nxt])
            i += 2
        elif ch == "^" and i + 1 < len(value):
            nxt = value[i + 1]
            out.append(127 if nxt == "?" else ord(nxt.upper()) & 0x1F)
            i += 2
        else:
            out.append(ord(ch))
            i += 1
    return bytes(out)


def key_hex(term, capability):
    result = subprocess.run(["infocmp", "-1", "-x", term], capture_output=True, text=True)
    if result.returncode != 0:
        raise SystemExit("infocmp %s failed: %s" % (term, result.stderr.strip()))
    for line in result.stdout.splitlines():
        line = line.strip()
        if line.startswith(capability + "="):
            value = line[len(capability) + 1:]
            if value.endswith(","):
                value = value[:-1]
            return " ".join("%02x" % b for b in terminfo_string(value))
    raise SystemExit("%s has no %s" % (term, capability))


# ------------------------------------------------------------------ glyphs of a locale

ASCII_STAND_INS = {"▓": "#", "═": "=", "║": "|", "╔": "+", "╗": "+", "╚": "+", "╝": "+",
                   "╣": "+", "╠": "+"}


def in_charset(text, encoding):
    """TEXT as the program draws it in a locale of character set ENCODING."""
    out = []
    for ch in text:
        if ord(ch) < 0x80:
            out.append(ch)
            continue
        try:
            encoded = ch.encode(encoding)
        except UnicodeEncodeError:
            encoded = b""
        printable = len(encoded) == 1 and encoded[0] >= 0xA0  # C1 bytes are controls
        out.append(ch if printable else ASCII_STAND_INS.get(ch, "?"))
    return "".join(out)


def check_frame(encoding, data, expectations):
    shown = screen.Screen(25, 80)
    shown.feed(data.decode(encoding, errors="replace"))
    return screen.check(shown.rows, [in_charset(line, encoding) for line in expectations])


def main(argv):
    if len(argv) == 5 and argv[1] == "looks":
        with open(argv[3], encoding="utf-8", errors="replace") as f:
            rows = screen.parse(f.read())
        with open(argv[4], encoding="utf-8") as f:
            mismatches = check_looks(argv[2], rows, f.readlines())
    elif len(argv) == 5 and argv[1] == "output":
        with open(argv[4], "rb") as f:
            mismatches = check_output(argv[2], argv[3], program_output(f.read()))
    elif len(argv) == 5 and argv[1] == "frame":
        with open(argv[3], "rb") as f:
            data = program_output(f.read())
        with open(argv[4], encoding="utf-8") as f:
            mismatches = check_frame(argv[2], data, f.readlines())
    elif len(argv) == 4 and argv[1] == "key":
        print(key_hex(argv[2], argv[3]))
        return 0
    else:
        raise SystemExit(__doc__)
    for m in mismatches[:40]:
        print("  " + m)
    if len(mismatches) > 40:
        print("  ... and %d more" % (len(mismatches) - 40))
    return 1 if mismatches else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
