#!/usr/bin/env python3
"""AX.25 frames on the air and in KISS, for the DOSBox tests with real TNC software.

    air.py send SEND_BIN FRAMES WANT [TIMES]
                                       SEND.BIN for kiss.asm's TALUX.COM: WANT (the
                                       frames it waits for), then KISS: TXDELAY,
                                       PERSIST and SLOTTIME, the data frames (TIMES
                                       over, once by default), and C0 FF C0; FRAMES
                                       gets the AX.25 frames, hex
    air.py monitor TEXT                the frames for the air in the monitor form
                                       that gen_packets reads (<0xNN> for a byte)
    air.py decoded WAV [RATE]          the frames that atest decodes from WAV (or
                                       from raw 16-bit mono audio at RATE), hex
    air.py kiss FILE                   the data frames of a KISS byte stream, hex
    air.py play WAV HOST PORT          the audio of WAV over UDP, as a receiver's
                                       sound would come to a modem program's UDP
                                       input, at twice its speed (as it is:
                                       direwolf hears nothing after a stretch of
                                       zero samples)
    air.py every HEX                   fails unless the data of the frames in HEX,
                                       each without one LF at its end (gen_packets
                                       keeps the end of its line), are every byte
                                       value in order

Every byte value is in the frames of each way, FEND and FESC among them, so KISS's
escapes are used. A hex line is one frame: its addresses, control, PID and data,
without the check sum, as atest -h shows them.
"""
import re
import socket
import subprocess
import sys
import tempfile
import time
import wave

FEND, FESC, TFEND, TFESC = 0xC0, 0xDB, 0xDC, 0xDD


def address(call, last):
    """An AX.25 address field of SSID 0: the command bit on the destination, the
    end bit on the last."""
    shifted = bytes(ord(c) << 1 for c in call.ljust(6))
    return shifted + bytes([0x61 if last else 0xE0])


def ui_frames(source):
    """Five UI frames whose data, together, are every byte value once."""
    head = address("APZ001", False) + address(source, True) + b"\x03\xf0"
    values = bytes(range(256))
    return [head + values[start:start + 52] for start in range(0, 256, 52)]


def kiss(command, data):
    body = bytearray([FEND, command])
    for byte in data:
        body += {FEND: bytes([FESC, TFEND]), FESC: bytes([FESC, TFESC])}.get(byte, bytes([byte]))
    return bytes(body + bytes([FEND]))


def send(send_bin, frames_file, want, times=1):
    frames = ui_frames("N0CALL") * int(times)
    # TXDELAY 50 ms, PERSIST 255 (send at once), SLOTTIME 0: a quick transmitter.
    stream = kiss(1, b"\x05") + kiss(2, b"\xff") + kiss(3, b"\x00")
    stream += b"".join(kiss(0, f) for f in frames) + b"\xc0\xff\xc0"
    with open(send_bin, "wb") as f:
        f.write(int(want).to_bytes(2, "little") + stream)
    write_hex(frames_file, frames)


def monitor(text_file):
    lines = []
    for frame in ui_frames("N1CALL"):
        info = "".join("<0x%02x>" % b for b in frame[16:])
        lines.append("N1CALL>APZ001:" + info)
    with open(text_file, "w") as f:
        f.write("\n".join(lines) + "\n")


def decoded(path, rate=None):
    if rate is not None:
        with open(path, "rb") as f:
            raw = f.read()
        holder = tempfile.NamedTemporaryFile(suffix=".wav")
        with wave.open(holder.name, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(int(rate))
            w.writeframes(raw)
        path = holder.name
    out = subprocess.run(["atest", "-B", "1200", "-h", path], capture_output=True).stdout
    frames = []
    for line in out.decode("latin-1").splitlines():
        match = re.match(r"^  ([0-9a-f]{3}):\s((?: [0-9a-f]{2}){1,16})", line)
        if not match:
            continue
        data = bytes.fromhex(match.group(2))
        if match.group(1) == "000":
            frames.append(b"")
        frames[-1] += data
    print("\n".join(f.hex() for f in frames))


def kiss_frames(path):
    with open(path, "rb") as f:
        stream = f.read()
    frames = []
    for part in stream.split(bytes([FEND])):
        if not part or part[0] != 0:
            continue
        frames.append(part[1:].replace(b"\xdb\xdc", b"\xc0").replace(b"\xdb\xdd", b"\xdb"))
    print("\n".join(f.hex() for f in frames))


def play(path, host, port):
    with wave.open(path, "rb") as w:
        rate, width = w.getframerate(), w.getsampwidth() * w.getnchannels()
        samples = w.readframes(w.getnframes())
    out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    chunk = 1024
    for start in range(0, len(samples), chunk):
        out.sendto(samples[start:start + chunk], (host, int(port)))
        time.sleep(chunk / (rate * width) / 2)


def every(hex_file):
    with open(hex_file) as f:
        frames = [bytes.fromhex(line) for line in f.read().split()]
    data = b"".join(frame[16:].removesuffix(b"\n") for frame in frames)
    if data != bytes(range(256)):
        sys.exit("the frames' data are not every byte value: %s" % data.hex())


def write_hex(path, frames):
    with open(path, "w") as f:
        f.write("\n".join(fr.hex() for fr in frames) + "\n")


def main():
    command, args = sys.argv[1], sys.argv[2:]
    {"send": send, "monitor": monitor, "decoded": decoded, "kiss": kiss_frames,
     "play": play, "every": every}[command](*args)


if __name__ == "__main__":
    main()
