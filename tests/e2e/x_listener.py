#!/usr/bin/env python3
"""Stands in for an X server's socket: binds the first free abstract X socket at or
above display number ARGV[1], writes the number to the file ARGV[2], and takes and
closes connections until it is ended. Only what answers is played, no X at all."""
import socket
import sys

number = int(sys.argv[1])
listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
while True:
    try:
        listener.bind("\0/tmp/.X11-unix/X%d" % number)
        break
    except OSError:
        number += 1
listener.listen(8)
with open(sys.argv[2], "w") as out:
    out.write("%d\n" % number)
while True:
    connection, _ = listener.accept()
    connection.close()
