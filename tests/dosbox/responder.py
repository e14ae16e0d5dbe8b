#!/usr/bin/env python3
"""The Linux end of the serial line in the DOSBox TNC tests: a stand-in TNC.

    responder.py DOSBOX_SIDE OUR_SIDE RECORD REPLY [SECONDS]

DOSBOX_SIDE and OUR_SIDE are the two ptys of a socat pair. The responder reads one
line ended by CR from OUR_SIDE, then writes RECORD with what came and the speed that
DOSBox set on DOSBOX_SIDE (the pty's termios as DOSBox left it, input and output
speed), and answers REPLY and CR. It keeps DOSBOX_SIDE open, so that the pair lives
on when DOSBox closes its end, and it records whatever comes after the line too. It
ends after SECONDS (default 60) or at SIGTERM; RECORD then holds, one a line:

    LINE=<the line, without the CR>
    ISPEED=<baud>
    OSPEED=<baud>
    AFTER=<bytes that came after the line, as Python writes them>   (at its end)

Nothing is written to RECORD while nothing came.
"""
import os
import select
import signal
import sys
import termios
import time

SPEEDS = {
    getattr(termios, "B" + str(baud)): baud
    for baud in (50, 75, 110, 134, 150, 200, 300, 600, 1200, 1800, 2400, 4800, 9600,
                 19200, 38400, 57600, 115200)
}


def main():
    dosbox_side, our_side, record, reply = sys.argv[1:5]
    seconds = float(sys.argv[5]) if len(sys.argv) > 5 else 60.0
    end = time.monotonic() + seconds
    # Opened first, so that the pair stays whole whoever closes first.
    watch = os.open(dosbox_side, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    line = os.open(our_side, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(1))

    got = b""
    while b"\r" not in got and time.monotonic() < end and not stopping:
        ready, _, _ = select.select([line], [], [], 0.1)
        if ready:
            try:
                got += os.read(line, 4096)
            except BlockingIOError:
                pass
    if b"\r" not in got:
        if got:
            write(record, ["LINE=" + got.decode("latin-1") + " (no CR)"])
        return
    text, after = got.split(b"\r", 1)
    attrs = termios.tcgetattr(watch)
    ispeed, ospeed = SPEEDS.get(attrs[4], attrs[4]), SPEEDS.get(attrs[5], attrs[5])
    lines = ["LINE=" + text.decode("latin-1"), "ISPEED=%s" % ispeed, "OSPEED=%s" % ospeed]
    os.write(line, reply.encode("latin-1") + b"\r")

    # Whatever else comes is recorded when the test ends the responder.
    while time.monotonic() < end and not stopping:
        ready, _, _ = select.select([line], [], [], 0.1)
        if ready:
            try:
                after += os.read(line, 4096)
            except (BlockingIOError, OSError):
                time.sleep(0.05)
    write(record, lines + ["AFTER=%r" % after])


def write(path, lines):
    with open(path + ".tmp", "w", encoding="latin-1") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(path + ".tmp", path)


if __name__ == "__main__":
    main()
