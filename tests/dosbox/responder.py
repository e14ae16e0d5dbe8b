#!/usr/bin/env python3
"""The far end of the TNC's line in the DOSBox TNC tests: a stand-in TNC.

    responder.py RECORD REPLY BLOCK pty DOSBOX_SIDE OUR_SIDE
    responder.py RECORD REPLY BLOCK tcp PORT_FILE

pty: DOSBOX_SIDE and OUR_SIDE are the two ptys of a socat pair; the responder keeps
DOSBOX_SIDE open, so that the pair lives on when DOSBox closes its end, and reads
the speed DOSBox set on it. tcp: it listens on 127.0.0.1, on a free port that it
writes to PORT_FILE, as a sound-card modem program offers its KISS port; a
connection that closes without a byte (talux's check that the port answers) is
counted, the first one that sends is DOSBox's.

It reads one line ended by CR, answers REPLY and CR, then sends the block that
TALUX.COM takes (its length in two bytes, low first, then the bytes; on a pty each
byte once the one before has come back) and reads the bytes that come back. The block, which it also writes to the file BLOCK, is every
byte value once, then KISS frames of random bytes (FEND, the command byte, the
data with FEND and FESC escaped, FEND), so it ends as a driver's last frame does.
It ends after 60 s, at SIGTERM, or when the connection closes; RECORD then holds,
one a line:

    LINE=<the line, without the CR>
    ISPEED=<baud>  OSPEED=<baud>          (pty)
    PROBES=<connections closed unused>    (tcp)
    ECHO=<bytes that came back>/<block length> <"same" or where they differ first>
    AFTER=<bytes that came after those, as Python writes them>

Nothing is written to RECORD while nothing came.
"""
import os
import random
import select
import signal
import socket
import sys
import termios
import time

SPEEDS = {
    getattr(termios, "B" + str(baud)): baud
    for baud in (50, 75, 110, 134, 150, 200, 300, 600, 1200, 1800, 2400, 4800, 9600,
                 19200, 38400, 57600, 115200)
}


FEND, FESC, TFEND, TFESC = 0xC0, 0xDB, 0xDC, 0xDD


def kiss_frame(data):
    out = bytearray([FEND, 0x00])
    for byte in data:
        out += {FEND: bytes([FESC, TFEND]), FESC: bytes([FESC, TFESC])}.get(byte, bytes([byte]))
    return bytes(out + bytes([FEND]))


def make_block():
    rng = random.Random(18)
    frames = [bytes([FEND, FESC, TFEND, TFESC]) + bytes(rng.randrange(256) for _ in range(rng.randint(20, 50)))
              for _ in range(5)]
    return bytes(range(256)) + b"".join(kiss_frame(f) for f in frames)


class Line:
    """The bytes that came so far on one end, read as they come."""

    def __init__(self, fd, deadline, stopping):
        self.fd, self.deadline, self.stopping = fd, deadline, stopping
        self.got = b""
        self.closed = False

    def read_once(self, wait):
        ready, _, _ = select.select([self.fd], [], [], wait)
        if not ready:
            return
        try:
            data = os.read(self.fd, 4096)
        except BlockingIOError:
            return
        except OSError:
            data = b""
        if not data:
            self.closed = True
        self.got += data

    def wait_for(self, enough):
        while not enough() and not self.closed and not self.stopping:
            if time.monotonic() >= self.deadline:
                return
            self.read_once(0.1)

    def drain(self):
        """What is still on its way when the test ends the responder."""
        before = None
        while before != len(self.got) and not self.closed:
            before = len(self.got)
            self.read_once(0.3)

    def send(self, data):
        while data:
            select.select([], [self.fd], [], 1.0)
            try:
                data = data[os.write(self.fd, data):]
            except BlockingIOError:
                pass

    def send_each_after_echo(self, block):
        """Sends the block a byte at a time, each once the one before it has come
        back (self.got holds what came back so far)."""
        for i, byte in enumerate(block):
            self.wait_for(lambda: len(self.got) >= i)
            if len(self.got) < i:
                return
            self.send(bytes([byte]))


def open_pty(dosbox_side, our_side):
    # DOSBox's end first, so that the pair stays whole whoever closes first.
    watch = os.open(dosbox_side, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    return os.open(our_side, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK), watch


def accept_dosbox(port_file, deadline, stopping, lines):
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(4)
    with open(port_file + ".tmp", "w") as f:
        f.write("%d\n" % server.getsockname()[1])
    os.replace(port_file + ".tmp", port_file)
    probes = 0
    while time.monotonic() < deadline and not stopping:
        ready, _, _ = select.select([server], [], [], 0.1)
        if not ready:
            continue
        conn, _ = server.accept()
        conn.setblocking(False)
        first = Line(conn.fileno(), deadline, stopping)
        first.wait_for(lambda: first.got)
        if first.got:
            lines.append("PROBES=%d" % probes)
            return conn, first.got
        probes += 1
        conn.close()
    lines.append("PROBES=%d" % probes)
    return None, b""


def main():
    record, reply, block_file, kind = sys.argv[1:5]
    rest = sys.argv[5:]
    deadline = time.monotonic() + 60
    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(1))
    block = make_block()
    with open(block_file, "wb") as f:
        f.write(block)

    lines = []
    if kind == "pty":
        fd, watch = open_pty(rest[0], rest[1])
        first = b""
    else:
        conn, first = accept_dosbox(rest[0], deadline, stopping, lines)
        if conn is None:
            return
        fd, watch = conn.fileno(), None
    line = Line(fd, deadline, stopping)
    line.got = first
    line.wait_for(lambda: b"\r" in line.got)
    if b"\r" not in line.got:
        line.drain()
        if line.got:
            write(record, ["LINE=%r (no CR)" % line.got])
        return
    text, line.got = line.got.split(b"\r", 1)
    lines.insert(0, "LINE=" + text.decode("latin-1"))
    if watch is not None:
        attrs = termios.tcgetattr(watch)
        lines += ["ISPEED=%s" % SPEEDS.get(attrs[4], attrs[4]),
                  "OSPEED=%s" % SPEEDS.get(attrs[5], attrs[5])]
    line.send(reply.encode("latin-1") + b"\r" + len(block).to_bytes(2, "little"))
    if watch is None:
        line.send(block)
    else:
        # TALUX.COM polls its UART: a byte that comes while it waits to send the one
        # before back overruns it (a real driver takes bytes by interrupt). DOSBox
        # takes from a pty whatever is there, and under load its emulated time runs
        # slower than the pty's, so no pace is safe: each byte goes once the one
        # before it has come back.
        line.send_each_after_echo(block)
    line.wait_for(lambda: len(line.got) >= len(block))
    line.drain()
    echo, after = line.got[:len(block)], line.got[len(block):]
    differ = next((i for i, (a, b) in enumerate(zip(echo, block)) if a != b), None)
    lines.append("ECHO=%d/%d %s" % (len(echo), len(block),
                                    "same" if differ is None else "differ at %d" % differ))
    lines.append("AFTER=%r" % after)
    write(record, lines)


def write(path, lines):
    with open(path + ".tmp", "w", encoding="latin-1") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(path + ".tmp", path)


if __name__ == "__main__":
    main()
