#!/usr/bin/env python3
"""The end-to-end tests' one terminal model: a screen of cells that reads what a
terminal is sent (text, cursor moves, erasing, colours), the reader of what
`tmux capture-pane -p -e -N` printed (which is such text), the checks of a screen
against expectations, and a terminal of our own on a pty that feeds its screen.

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

import codecs
import fcntl
import os
import pty
import re
import select
import signal
import struct
import sys
import termios
import time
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


BLANK_STATE = (None, None, False, False)
CSI = re.compile(r"\x1b\[([0-?]*)([ -/]*)([@-~])")
STRING_START = {"P", "]", "X", "^", "_"}  # DCS, OSC, SOS, PM, APC: skipped to their end


class Screen:
    """ROWS x COLS cells as a terminal shows what it is sent. Understood: printable
    text (with the wrap at the right margin), CR, LF, BS, BEL (counted), the CSI
    cursor moves (H f A B C D G d), erasing (X K J, in the current background, as
    terminals with back-colour erase do), colours (m) and the cursor's visibility
    (?25 h/l) and shape (SP q). Everything else is read and ignored."""

    def __init__(self, rows=25, cols=80):
        self.height, self.width = rows, cols
        self.rows = [[Cell(" ", BLANK_STATE) for _ in range(cols)] for _ in range(rows)]
        self.row = self.col = 0           # the cursor, from 0
        self.wrap_pending = False         # the last column was written: the next glyph wraps
        self.state = BLANK_STATE
        self.cursor_visible = True
        self.cursor_shape = None          # the last DECSCUSR parameter sent, if any
        self.bells = 0
        self.pending = ""                 # an escape sequence cut off at the end of a feed

    @property
    def cursor(self):
        """The cursor as (row, column), from 1."""
        return self.row + 1, self.col + 1

    def text(self):
        return "\n".join(row_text(self.rows, r) for r in range(1, self.height + 1))

    def feed(self, text):
        text = self.pending + text
        self.pending = ""
        i = 0
        while i < len(text):
            ch = text[i]
            if ch == "\x1b":
                used = self.escape(text, i)
                if used == 0:  # incomplete: wait for the rest
                    self.pending = text[i:]
                    return
                i += used
                continue
            if ch == "\r":
                self.col, self.wrap_pending = 0, False
            elif ch == "\n":
                self.line_feed()
            elif ch == "\b":
                self.col, self.wrap_pending = max(0, self.col - (0 if self.wrap_pending else 1)), False
            elif ch == "\a":
                self.bells += 1
            elif ch >= " " and ch != "\x7f":
                self.put(ch)
            i += 1

    def put(self, ch):
        if self.wrap_pending:
            self.col, self.wrap_pending = 0, False
            self.line_feed()
        self.rows[self.row][self.col] = Cell(ch, self.state)
        if self.col == self.width - 1:
            self.wrap_pending = True
        else:
            self.col += 1

    def line_feed(self):
        self.wrap_pending = False
        if self.row < self.height - 1:
            self.row += 1
            return
        self.rows.pop(0)
        self.rows.append(self.blank_cells(self.width))

    def blank_cells(self, n):
        # Erased cells keep the current background, nothing else.
        return [Cell(" ", (None, self.state[1], False, False)) for _ in range(n)]

    def escape(self, text, i):
        """Reads the escape sequence at text[i]; returns its length, 0 if incomplete."""
        if i + 1 >= len(text):
            return 0
        kind = text[i + 1]
        if kind == "[":
            m = CSI.match(text, i)
            if m is None:
                rest = text[i + 2:]
                return 0 if re.fullmatch(r"[0-?]*[ -/]*", rest) else 2
            self.control(m.group(1), m.group(2), m.group(3))
            return m.end() - i
        if kind in STRING_START:
            for end in ("\x1b\\", "\a"):
                at = text.find(end, i + 2)
                if at >= 0:
                    return at + len(end) - i
            return 0
        if kind in "()*+":  # a character set designation: ESC ( B and the like
            return 3 if i + 2 < len(text) else 0
        return 2

    def control(self, params, intermediate, final):
        private = params.startswith("?")
        numbers = [int(p) if p.isdigit() else 0 for p in params.lstrip("?").split(";")] if params else []

        def arg(k, default=1):
            return numbers[k] if k < len(numbers) and numbers[k] > 0 else default

        if intermediate == " " and final == "q":
            self.cursor_shape = numbers[0] if numbers else 0
            return
        if intermediate:
            return
        if private:
            if 25 in numbers and final in "hl":
                self.cursor_visible = final == "h"
            return
        if final == "m":
            self.state = apply_sgr(params, self.state)
            return
        if final in "HfABCDGd":
            row, col = self.row, self.col
            if final in "Hf":
                row, col = arg(0) - 1, arg(1) - 1
            elif final == "A":
                row -= arg(0)
            elif final == "B":
                row += arg(0)
            elif final == "C":
                col += arg(0)
            elif final == "D":
                col -= arg(0)
            elif final == "G":
                col = arg(0) - 1
            else:
                row = arg(0) - 1
            self.row = min(max(row, 0), self.height - 1)
            self.col = min(max(col, 0), self.width - 1)
            self.wrap_pending = False
        elif final == "X":
            n = min(arg(0), self.width - self.col)
            self.rows[self.row][self.col:self.col + n] = self.blank_cells(n)
        elif final == "K":
            how = numbers[0] if numbers else 0
            first, last = {0: (self.col, self.width), 1: (0, self.col + 1)}.get(how, (0, self.width))
            self.rows[self.row][first:last] = self.blank_cells(last - first)
        elif final == "J":
            how = numbers[0] if numbers else 0
            rows = {0: range(self.row + 1, self.height), 1: range(0, self.row)}.get(how, range(self.height))
            for r in rows:
                self.rows[r] = self.blank_cells(self.width)
            if how in (0, 1):
                self.control(str(how), "", "K")


def parse(text):
    """The snapshot (what capture-pane printed) as rows of cells. The colour state runs
    on from row to row, as capture-pane only prints the changes."""
    lines = text.split("\n")
    if lines and not lines[-1]:
        lines.pop()
    screen = Screen(max(len(lines), 1), max([len(line) for line in lines] + [1]) + 1)
    for number, line in enumerate(lines):
        screen.row, screen.col, screen.wrap_pending = number, 0, False
        screen.feed(line)
    return screen.rows[:len(lines)]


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


# ------------------------------------------------------------------ a terminal on a pty

class Failed(Exception):
    pass


class Terminal:
    """Runs ARGV on a fresh pty of COLS x ROWS and plays its terminal: what the program
    writes is kept (out) and shown on the screen model (screen); what the test types
    is sent. A test answers the program's queries itself, late or never, as a slow
    ssh link or a serial console would (tmux answers at once)."""

    def __init__(self, argv, cols=80, rows=25):
        self.start = time.monotonic()
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
            try:
                os.execv(argv[0], argv)
            finally:
                os._exit(127)
        self.out = b""
        self.screen = Screen(rows, cols)
        self.decoder = codecs.getincrementaldecoder("utf-8")("replace")
        self.seen = 0
        self.status = None
        self.closed = False

    def elapsed_ms(self):
        return (time.monotonic() - self.start) * 1000

    def read_some(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], max(timeout, 0))
        if not ready:
            return False
        try:
            data = os.read(self.fd, 65536)
        except OSError:  # EIO: the program and everything it started closed the pty
            data = b""
        if not data:
            self.closed = True
            return False
        self.out += data
        self.screen.feed(self.decoder.decode(data))
        return True

    def read_until(self, needle, timeout=5.0, what=None):
        deadline = time.monotonic() + timeout
        while self.out.find(needle, self.seen) < 0:
            if not self.read_some(deadline - time.monotonic()) and time.monotonic() >= deadline:
                raise Failed("gave up waiting %.1fs for %s" % (timeout, what or repr(needle)))
        self.seen = self.out.find(needle, self.seen) + len(needle)

    def drain(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.read_some(deadline - time.monotonic())

    def send(self, data):
        os.write(self.fd, data)

    def resize(self, cols, rows):
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))

    def wait(self, timeout=5.0):
        """Reads to the end of the output, then takes the exit status (128 + N for
        signal N)."""
        deadline = time.monotonic() + timeout
        while not self.closed and time.monotonic() < deadline:
            self.read_some(deadline - time.monotonic())
        while time.monotonic() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.status = os.waitstatus_to_exitcode(status)
                if self.status < 0:
                    self.status = 128 - self.status
                return self.status
            time.sleep(0.01)
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        raise Failed("the program did not end within %.0fs" % timeout)


# ------------------------------------------------------------------ the command line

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
