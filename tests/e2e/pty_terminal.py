#!/usr/bin/env python3
"""The terminal's answers to the program's queries, as they come over a slow ssh link
or a serial console: late, or never (tmux answers at once). Each case runs velomar
on a terminal of our own (screen.Terminal, a pty with the screen model).

    pty_terminal.py CASE VELOMAR      (run in the GP directory)

Prints what it saw and exits 0 when the case holds, 1 with the reason when not.
The environment (PATH with the stubs, VELOMAR_E2E_LOG, TERM, ...) is passed on.
"""
import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from screen import Failed, Terminal  # noqa: E402

CURSOR_QUERY = b"\x1b[6n"
STYLE_QUERY = b"\x1bP$q q\x1b\\"
MENU_TEXT = b"Run GP with TNC at 1200 baud"


def calls():
    try:
        with open(os.environ["VELOMAR_E2E_LOG"]) as log:
            return [line.split("\t")[0] for line in log]
    except FileNotFoundError:
        return []


def expect(condition, why):
    if not condition:
        raise Failed(why)


def late_report(velomar):
    """The report comes after the menu's first frame, and reads as Ctrl-F3: it is
    dropped, the help viewer does not run, and the menu goes on."""
    t = Terminal([velomar])
    t.read_until(CURSOR_QUERY, what="the cursor position query")
    t.read_until(MENU_TEXT, timeout=2.0, what="the menu's first frame without an answer")
    print("first frame %.1f ms after the start, unanswered" % t.elapsed_ms())
    t.drain(0.3)
    t.send(b"\x1b[1;5R")
    t.drain(0.5)
    expect(calls() == [], "the late report ran %s" % calls())
    shown = t.screen.text()
    expect("1;5R" not in shown and MENU_TEXT.decode() in shown,
           "the late report shows on the screen or the menu is gone:\n%s" % shown)
    expect(not t.closed and os.waitpid(t.pid, os.WNOHANG)[0] == 0, "velomar ended on the late report")
    t.send(b"\x1b")
    t.read_until(b"Thank you for using VELOMAR!", what="the farewell screen")
    expect(t.wait() == 0, "velomar ended with status %s" % t.status)
    expect(calls() == [], "outside programs ran: %s" % calls())


def never_answers(velomar):
    """A terminal that never answers: the menu comes at once and works."""
    t = Terminal([velomar])
    t.read_until(CURSOR_QUERY, what="the cursor position query")
    t.read_until(MENU_TEXT, timeout=2.0, what="the menu's first frame without an answer")
    ms = t.elapsed_ms()
    print("first frame %.1f ms after the start, never answered" % ms)
    # Exec and start-up take a few ms; waiting for the report took at least 150.
    expect(ms < 120, "the first frame took %.0f ms: it waited for the report" % ms)
    t.send(b"\x1b[B\r")  # Down, Enter: GP at 9600 baud
    expect(t.wait() == 0, "velomar ended with status %s" % t.status)
    expect(calls() == ["talux [+2] [GP286]"], "calls: %s" % calls())


def late_report_while_needed(velomar):
    """A numeric action that runs a command at once needs the start position: it is
    awaited through resizes, and the command runs with the cursor where the report
    put it."""
    t = Terminal([velomar, "7"])
    t.read_until(CURSOR_QUERY, what="the cursor position query")
    for cols, rows in ((90, 30), (100, 35)):
        time.sleep(0.02)
        t.resize(cols, rows)
    time.sleep(0.05)
    t.send(b"\x1b[6;9R")
    expect(t.wait() == 0, "velomar ended with status %s" % t.status)
    expect(calls() == ["readme"], "calls: %s" % calls())
    expect(b"\x1b[6;9H" in t.out, "the cursor was not put at row 6, column 9 for the command: %r" % t.out[:400])


def cursor_shape(velomar):
    """The line editor's cursor: the terminal is asked for its own shape first, and
    that shape, not a blinking block, is restored when a signal ends the program."""
    t = Terminal([velomar, "/RESET"])
    t.read_until(CURSOR_QUERY, what="the cursor position query")
    t.send(b"\x1b[3;1R")
    t.drain(0.3)
    expect(STYLE_QUERY not in t.out, "asked before a shaped cursor shows")
    t.send(b"3")  # the port question takes one key; the callsign is a typed line
    t.read_until(STYLE_QUERY, what="the cursor style query")
    t.drain(0.1)
    t.send(b"\x1bP1$r2 q\x1b\\")
    t.drain(0.2)
    os.kill(t.pid, signal.SIGTERM)
    expect(t.wait() == 128 + signal.SIGTERM, "velomar ended with status %s" % t.status)
    shaped = t.out.find(b"\x1b[3 q")
    expect(shaped > t.out.find(STYLE_QUERY), "the shape was changed before it was asked for")
    expect(t.out.find(b"\x1b[2 q", shaped) > 0, "the terminal's steady block was not restored")
    expect(b"\x1b[0 q" not in t.out, "a blinking block (ESC [ 0 SP q) was sent")


def no_shape(velomar):
    """A run that shows no shaped cursor never touches the shape."""
    t = Terminal([velomar])
    t.read_until(CURSOR_QUERY, what="the cursor position query")
    t.send(b"\x1b[1;1R")
    t.read_until(MENU_TEXT, what="the menu")
    t.send(b"\x1b")
    expect(t.wait() == 0, "velomar ended with status %s" % t.status)
    expect(b" q" not in t.out and b"\x1bP" not in t.out, "the cursor shape was sent or asked for")


CASES = {
    "late-report": late_report,
    "never-answers": never_answers,
    "late-report-while-needed": late_report_while_needed,
    "cursor-shape": cursor_shape,
    "no-shape": no_shape,
}

if __name__ == "__main__":
    case, velomar = sys.argv[1], sys.argv[2]
    try:
        CASES[case](velomar)
    except Failed as failure:
        print("FAIL: %s" % failure)
        sys.exit(1)
