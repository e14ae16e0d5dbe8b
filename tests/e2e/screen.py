#!/usr/bin/env python3
"""Reads what `tmux capture-pane -p -e -N` printed and checks it cell by cell.

    screen.py check SNAPSHOT EXPECTATIONS   exit 0 when every expectation holds,
                                            else 1 with one line per mismatch
    screen.py show SNAPSHOT                 the text, with row numbers
    screen.py row SNAPSHOT ROW              the text of one row, trailing blanks cut

Expectations, one per line (blank lines and lines starting with '#' are skipped);
rows and columns count from 1:

    R|TEXT          row R reads TEXT (trailing blanks are not compared)
    R,C FG BG       the cell's colours; R,C1-C2 for a run of cells in one row
    ~TEXT           TEXT is somewhere on the screen
    !TEXT           TEXT is nowhere on the screen

FG and BG are colour names (see COLOURS), a number 0-15, "default" (the terminal's
own colour) or "-" (not compared). The foreground of a blank cell is never compared:
a blank shows only its background.
"""

import sys

# The 16 colours by the names the PC gives them, as ANSI colour numbers.
COLOURS = {
    "black": 0, "red": 1, "green": 2, "brown": 3, "blue": 4, "magenta": 5,
    "cyan": 6, "lightgrey": 7, "darkgrey": 8, "lightred": 9, "lightgreen": 10,
    "yellow": 11, "lightblue": 12, "lightmagenta": 13, "lightcyan": 14, "white": 15,
}
NAMES = {number: name for name, number in COLOURS.items()}

# On terminals that declare 256 or direct colours the program sends the PC's colours
# as the nearest entries of the 256-colour palette, or as their VGA values (black and
# white as the palette entries that are exactly them): each stands for its PC colour,
# here its ANSI number, so that one expectation holds on every terminal.
PC_TO_ANSI = [0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15]
NEAREST_256 = [16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231]
VGA = [(0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170), (170, 85, 0),
       (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85), (85, 255, 255), (255, 85, 85),
       (255, 85, 255), (255, 255, 85), (255, 255, 255)]
PALETTE_ENTRY_COLOUR = {entry: PC_TO_ANSI[pc] for pc, entry in enumerate(NEAREST_256)}
VGA_COLOUR = {rgb: PC_TO_ANSI[pc] for pc, rgb in enumerate(VGA)}


class Cell:
    __slots__ = ("ch", "fg", "bg", "bold", "reverse")

    def __init__(self, ch, state):
        self.ch = ch
        self.fg, self.bg, self.bold, self.reverse = state


def apply_sgr(params, state):
    """The (fg, bg, bold, reverse) state after one SGR sequence."""
    fg, bg, bold, reverse = state
    values = [int(p) if p.isdigit() else 0 for p in params.split(";")] if params else [0]
    i = 0
    while i < len(values):
        v = values[i]
        if v == 0:
            fg, bg, bold, reverse = None, None, False, False
        elif v == 1:
            bold = True
        elif v == 22:
            bold = False
        elif v == 7:
            reverse = True
        elif v == 27:
            reverse = False
        elif 30 <= v <= 37:
            fg = v - 30
        elif 90 <= v <= 97:
            fg = v - 90 + 8
        elif v == 39:
            fg = None
        elif 40 <= v <= 47:
            bg = v - 40
        elif 100 <= v <= 107:
            bg = v - 100 + 8
        elif v == 49:
            bg = None
        elif v in (38, 48) and i + 1 < len(values):
            # 38;5;N / 38;2;R;G;B: the first 16 palette colours, and the PC's colours
            # as the program sends them to terminals with more.
            if values[i + 1] == 5 and i + 2 < len(values):
                n = values[i + 2]
                colour = n if n < 16 else PALETTE_ENTRY_COLOUR.get(n, 1000 + n)
                i += 2
            else:
                rgb = tuple(values[i + 2:i + 5])
                colour = VGA_COLOUR.get(rgb, "rgb(%s)" % ",".join(map(str, rgb)))
                i += 4
            if v == 38:
                fg = colour
            else:
                bg = colour
        i += 1
    return fg, bg, bold, reverse


def parse(text):
    """The snapshot as rows of cells. The colour state runs on from row to row, as
    capture-pane only prints the changes."""
    state = (None, None, False, False)
    rows = []
    for line in text.split("\n"):
        cells = []
        i = 0
        while i < len(line):
            ch = line[i]
            if ch == "\x1b" and i + 1 < len(line) and line[i + 1] == "[":
                j = i + 2
                while j < len(line) and not ("@" <= line[j] <= "~"):
                    j += 1
                if j < len(line) and line[j] == "m":
                    state = apply_sgr(line[i + 2:j], state)
                i = j + 1
                continue
            if ch == "\x1b":
                i += 2
                continue
            cells.append(Cell(ch, state))
            i += 1
        rows.append(cells)
    if rows and not rows[-1]:
        rows.pop()
    return rows


def row_text(rows, r):
    if r < 1 or r > len(rows):
        return ""
    return "".join(c.ch for c in rows[r - 1]).rstrip(" ")


def colour_value(word):
    if word == "-":
        return "-"
    if word == "default":
        return None
    if word.isdigit():
        return int(word)
    if word not in COLOURS:
        raise SystemExit("unknown colour name %r (known: %s)" % (word, ", ".join(COLOURS)))
    return COLOURS[word]


def colour_name(value):
    if value is None:
        return "default"
    return NAMES.get(value, str(value))


def describe_run(r, run):
    first, last, text, problems = run
    place = "%d,%d" % (r, first) if first == last else "%d,%d-%d" % (r, first, last)
    return "cell %s %r: %s" % (place, text, problems)


def parse_cells(line, number):
    """An "R,C FG BG" or "R,C1-C2 FG BG" line: row, first and last column, colours."""
    try:
        place, fg_word, bg_word = line.split()
        r_text, c_text = place.split(",")
        first, _, last = c_text.partition("-")
        r, c1 = int(r_text), int(first)
        c2 = int(last) if last else c1
    except ValueError:
        raise SystemExit("expectation line %d not understood: %r" % (number, line))
    return r, c1, c2, fg_word, bg_word


def check(rows, expectations):
    mismatches = []
    screen = "\n".join(row_text(rows, r) for r in range(1, len(rows) + 1))
    for number, raw in enumerate(expectations, 1):
        line = raw.rstrip("\n")
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        if line.startswith("~"):
            if line[1:] not in screen:
                mismatches.append("%r is not on the screen" % line[1:])
            continue
        if line.startswith("!"):
            if line[1:] in screen:
                mismatches.append("%r is on the screen" % line[1:])
            continue
        head = line.split("|", 1)[0]
        if "|" in line and head.strip().isdigit():
            r = int(head)
            want = line.split("|", 1)[1].rstrip(" ")
            got = row_text(rows, r)
            if got != want:
                mismatches.append("row %d reads\n    %r\n  expected\n    %r" % (r, got, want))
            continue
        r, c1, c2, fg_word, bg_word = parse_cells(line, number)
        want_fg, want_bg = colour_value(fg_word), colour_value(bg_word)
        run = None  # consecutive cells with the same problems: [first, last, text, problems]
        for c in range(c1, c2 + 1):
            if r > len(rows) or c > len(rows[r - 1]):
                cell = Cell(" ", (None, None, False, False))  # never written: blank
            else:
                cell = rows[r - 1][c - 1]
            problems = []
            if want_fg != "-" and cell.ch != " " and cell.fg != want_fg:
                problems.append("fg %s, expected %s" % (colour_name(cell.fg), colour_name(want_fg)))
            if want_bg != "-" and cell.bg != want_bg:
                problems.append("bg %s, expected %s" % (colour_name(cell.bg), colour_name(want_bg)))
            if cell.bold or cell.reverse:
                problems.append("unexpected %s" % " and ".join(
                    a for a, on in (("bold", cell.bold), ("reverse", cell.reverse)) if on))
            problems = "; ".join(problems)
            if run and problems == run[3] and c == run[1] + 1:
                run[1], run[2] = c, run[2] + cell.ch
                continue
            if run and run[3]:
                mismatches.append(describe_run(r, run))
            run = [c, c, cell.ch, problems]
        if run and run[3]:
            mismatches.append(describe_run(r, run))
    return mismatches


def main(argv):
    if len(argv) < 3 or argv[1] not in ("check", "show", "row"):
        raise SystemExit(__doc__)
    with open(argv[2], encoding="utf-8", errors="replace") as f:
        rows = parse(f.read())
    if argv[1] == "show":
        for r in range(1, len(rows) + 1):
            print("%2d|%s" % (r, row_text(rows, r)))
        return 0
    if argv[1] == "row":
        print(row_text(rows, int(argv[3])))
        return 0
    with open(argv[3], encoding="utf-8") as f:
        mismatches = check(rows, f.readlines())
    for m in mismatches[:40]:
        print("  " + m)
    if len(mismatches) > 40:
        print("  ... and %d more" % (len(mismatches) - 40))
    return 1 if mismatches else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
