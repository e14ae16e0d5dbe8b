"""Runs a command as the leader's child in a process group of its own and says how it
ended: "signal N" when a signal ended it, else "status N", in the file given first.
The runner itself ignores the signals sent to the group; the command gets them with
their default actions.

    python3 group_run.py HOW-FILE COMMAND [ARG]...
"""
import os
import signal
import subprocess
import sys

ENDING = (signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTERM)


def defaults():
    for sig in ENDING:
        signal.signal(sig, signal.SIG_DFL)


def main():
    how_file, command = sys.argv[1], sys.argv[2:]
    os.setsid()
    for sig in ENDING:
        signal.signal(sig, signal.SIG_IGN)
    code = subprocess.call(command, preexec_fn=defaults)
    with open(how_file, "w") as how:
        how.write("signal %d\n" % -code if code < 0 else "status %d\n" % code)
    sys.exit(128 - code if code < 0 else code)


main()
