#!/usr/bin/env bash
# velomar --check in GP's directory, without a terminal: a good station (its TNC a
# TCP port that answers) is all OK with status 0 and nothing written; each fault is
# a line marked WRONG that says what mends it, and status 1.
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"
E2E_JOBS=4

# The stand-in DOSBox: never run by --check, only looked for.
FAKE_DOSBOX=$E2E_SCRATCH/fake-dosbox
printf '#!/bin/sh\nexit 0\n' >"$FAKE_DOSBOX"
chmod +x "$FAKE_DOSBOX"

# A TCP listener for the TNC's KISS port, for the whole script; its port in TNC_PORT.
python3 - "$E2E_SCRATCH/tnc.port" <<'EOF_PY' &
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(16)
open(sys.argv[1], "w").write(str(s.getsockname()[1]))
s.settimeout(1)
end = time.time() + 600
kept = []
while time.time() < end:
    try:
        kept.append(s.accept()[0])
    except socket.timeout:
        pass
EOF_PY
LISTENER=$!
for _ in $(seq 50); do [[ -s $E2E_SCRATCH/tnc.port ]] && break; sleep 0.1; done
TNC_PORT=$(cat "$E2E_SCRATCH/tnc.port")
# An X display that answers (a stand-in for its server's socket), for the whole
# script: its number in X_NUMBER.
python3 "$E2E_DIR/x_listener.py" 600 "$E2E_SCRATCH/x.number" &
X_LISTENER=$!
for _ in $(seq 50); do [[ -s $E2E_SCRATCH/x.number ]] && break; sleep 0.1; done
X_NUMBER=$(cat "$E2E_SCRATCH/x.number")
# A port nothing listens on: one the kernel gave and took back.
CLOSED_PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')

# A good station in the case's GP directory, with its home in HOME_DIR.
good_station() {
  prepare_gp
  touch "$GP/GP286.EXE" "$GP/TALUX.COM"
  HOME_DIR=$E2E_SCRATCH/$CASE/home
  mkdir -p "$HOME_DIR/.config/velomar"
  printf '# the station\ntnc = tcp:127.0.0.1:%s\ndosbox = %s\n' "$TNC_PORT" "$FAKE_DOSBOX" \
    >"$HOME_DIR/.config/velomar/velomar.conf"
  CHECK_ENV=(HOME="$HOME_DIR" PATH="$E2E_STUBS:/usr/bin:/bin" DISPLAY=":$X_NUMBER")
}

# Every file below GP's directory and the home, with its bytes' checksum.
state_of() {
  (cd "$1" && find . -print0 | sort -z | xargs -0 -r sh -c 'for f; do [ -f "$f" ] && sha1sum "$f" || echo "$f"; done' sh)
}

# run_check: velomar --check in GP with CHECK_ENV and nothing else; status in
# CHECK_STATUS, the report in $OUT/check.out.
run_check() {
  CHECK_STATUS=0
  (cd "$GP" && env -i "${CHECK_ENV[@]}" timeout "$E2E_TIMEOUT" "$VELOMAR" --check </dev/null >"$OUT/check.out" 2>"$OUT/check.err") ||
    CHECK_STATUS=$?
}

all_ok() {
  good_station
  local before
  before=$(state_of "$GP"; state_of "$HOME_DIR")
  run_check
  ((CHECK_STATUS == 0)) || fail "--check ended with $CHECK_STATUS on a good station: $(cat "$OUT/check.out")"
  grep -v '^OK ' "$OUT/check.out" | grep -qvxF "GP can go on the air." && fail "a line is not OK: $(cat "$OUT/check.out")"
  grep -qF "the TNC \"tcp:127.0.0.1:$TNC_PORT\"" "$OUT/check.out" || fail "the TNC is not named: $(cat "$OUT/check.out")"
  [[ $before == "$(state_of "$GP"; state_of "$HOME_DIR")" ]] || fail "--check changed a file"
  [[ -s $OUT/check.err ]] && fail "it wrote to standard error: $(cat "$OUT/check.err")"
  return 0
}
run_case "a good station: every line OK, status 0, nothing written" all_ok

# fault SETUP WANT: on a good station changed by SETUP (shell code, run in GP), a line
# "WRONG ...WANT..." and status 1.
fault() {
  local setup=$1 want=$2
  good_station
  # In this shell, so that it may add to CHECK_ENV.
  pushd "$GP" >/dev/null || fail "no GP directory"
  eval "$setup" || fail "the set-up failed: $setup"
  popd >/dev/null || fail "cannot go back"
  run_check
  ((CHECK_STATUS == 1)) || fail "--check ended with $CHECK_STATUS, expected 1: $(cat "$OUT/check.out")"
  grep '^WRONG ' "$OUT/check.out" | grep -qF -- "$want" || fail "no WRONG line with '$want': $(cat "$OUT/check.out")"
}
conf_line() { printf '%s\n' "$1" >"$HOME_DIR/.config/velomar/velomar.conf"; }
# The fault | what the line says
FAULTS=(
  'rm config.9k6|GP'"'"'s directory lacks CONFIG.9K6'
  'rm TALUX.COM|TALUX.EXE (or .COM, .BAT); run velomar in GP'"'"'s directory'
  'set_cfg_line 4 " 7 "|velomar.cfg line 4 gives the COM port "7", not 1 to 4; run velomar --set port=N'
  'rm velomar.cfg; mkdir velomar.cfg|velomar.cfg could not be read whole (Path/File access error)'
  'set_cfg_line 7 ""|velomar.cfg line 7 gives the callsign "NOCALL", which is none'
  'set_cfg_line 10 /home/ham/gp|(velomar.cfg line 10) is a Linux path'
  'sed -i "s/^SerNr = 2/SerNr = 3/" config.1k2|config.1k2 is not in step with velomar.cfg: line 11 is "SerNr = 3" where a save writes "SerNr = 2"; run Change Settings or velomar --set'
  'set_cfg_line 7 DL1ABC|config.9k6 is not in step with velomar.cfg'
  'rm config.1k2; mkfifo config.1k2|config.1k2 cannot be read (Path/File access error), so a save stops at it'
  'printf "%1100000s" x >>config.9k6|config.9k6 cannot be read (Out of string space), so a save stops at it'
  'use_lone_velomar; CHECK_ENV+=(PATH=/usr/bin:/bin)|talux was not found on PATH'
  'CHECK_ENV+=(PATH=/usr/bin:/bin COMSPEC=/bin/sh)|talux was not found on PATH, where the COMSPEC interpreter looks for it; add '
  'CHECK_ENV+=(DOSBOX=/no/such/dosbox)|DOSBox DOSBOX="/no/such/dosbox" is no program; install DOSBox (sudo apt-get install dosbox), or set DOSBOX to the emulator'
  'conf_line "dosbox = /no/such/dosbox"|velomar.conf line 1) is no program; install DOSBox (sudo apt-get install dosbox), or name it: dosbox = /path/to/dosbox in /'
  'CHECK_ENV+=(DISPLAY=)|there is no display for DOSBox'"'"'s window'
  'CHECK_ENV+=(DISPLAY=:$((X_NUMBER + 1)).0)|the display DISPLAY=":'
  'CHECK_ENV+=(DISPLAY=127.0.0.1:$((CLOSED_PORT - 6000)))|does not answer (its X server is gone, or the ssh -X session that made it has ended)'
  'CHECK_ENV+=(VELOMAR_TNC=tcp:127.0.0.1:$CLOSED_PORT)|the TNC: VELOMAR_TNC="tcp:127.0.0.1:'
  'CHECK_ENV+=(VELOMAR_TNC=/dev/null)|is no terminal device'
  'conf_line "dosbox = $FAKE_DOSBOX"|no TNC named, and DOSBox'"'"'s own serial2 is "dummy", so GP would have no TNC'
  'conf_line "tnc /dev/ttyUSB0"|velomar.conf line 1'
  'CHECK_ENV+=(HOME=)|so GP would have no TNC; name it: tnc = /dev/ttyUSB0 or tnc = tcp:localhost:8001 in velomar.conf (none is read here: neither XDG_CONFIG_HOME nor HOME is an absolute path) (or VELOMAR_TNC)'
)
for entry in "${FAULTS[@]}"; do
  setup=${entry%%|*} want=${entry#*|}
  run_case "--check finds: $setup" fault "$setup" "$want"
done

# A velomar.cfg that cannot be read is told, and nothing is mended: the program's
# read-only fix, which gives GP's files their owner's write permission, is no check's.
unreadable_settings_change_nothing() {
  good_station
  rm "$GP/velomar.cfg" && mkdir "$GP/velomar.cfg" && chmod 444 "$GP/config.1k2" || fail "cannot set up"
  run_check
  ((CHECK_STATUS == 1)) || fail "--check ended with $CHECK_STATUS: $(cat "$OUT/check.out")"
  [[ $(stat -c %a "$GP/config.1k2") == 444 ]] || fail "config.1k2 was made $(stat -c %a "$GP/config.1k2")"
  grep -q 'in step' "$OUT/check.out" && fail "GP's files were compared with settings never read: $(cat "$OUT/check.out")"
  return 0
}
run_case "velomar.cfg unreadable: told, no file's mode changed, no comparison with defaults" unreadable_settings_change_nothing

# A velomar.cfg's bytes are told as <HH>, never sent to the terminal, also on OK lines.
control_bytes() {
  good_station
  set_cfg_line 7 $'PA3\e]0;x\aXYZ'
  set_cfg_line 13 $'GP\e[2J'
  run_check
  grep -q $'[\e\a]' "$OUT/check.out" && fail "a control byte reached the report: $(cat -v "$OUT/check.out")"
  grep -qF 'callsign "PA3<1B>]0;X<07>XYZ"' "$OUT/check.out" || fail "the callsign is not shown: $(cat -v "$OUT/check.out")"
  grep -qF '"GP<1B>[2.EXE (or .COM, .BAT)"' "$OUT/check.out" || fail "the executable is not shown: $(cat -v "$OUT/check.out")"
}
run_case "control bytes in velomar.cfg are shown as <HH>" control_bytes

# A TNC on a serial device (here a pty held open for the case) is OK as a device, not
# as a port that answered.
device_tnc() {
  good_station
  python3 -c 'import os, pty, sys, time
m, s = pty.openpty()
open(sys.argv[1], "w").write(os.ttyname(s))
time.sleep(60)' "$OUT/pty.name" &
  local holder=$!
  for _ in $(seq 50); do [[ -s $OUT/pty.name ]] && break; sleep 0.1; done
  CHECK_ENV+=(VELOMAR_TNC="$(cat "$OUT/pty.name")")
  run_check
  kill "$holder" 2>/dev/null
  ((CHECK_STATUS == 0)) || fail "--check ended with $CHECK_STATUS: $(cat "$OUT/check.out")"
  grep -qE '^OK    the TNC VELOMAR_TNC="/dev/pts/[0-9]+" is a terminal device you may open; DOSBox.s COM2 becomes directserial realport:\.\./dev/pts/[0-9]+$' "$OUT/check.out" ||
    fail "the device is not told as such: $(cat "$OUT/check.out")"
}
run_case "a TNC on a terminal device: OK, told as a device" device_tnc

# A pty that is a session's controlling terminal and a process's standard input (a
# shell's, here a sleep's in a session of its own) is someone's terminal to type in,
# not a TNC; one that a daemon merely holds as its terminal (its input elsewhere, as
# for a modem program that made a pty for its clients) is a TNC like any other.
session_terminal_tnc() {
  local input=$1
  good_station
  python3 -c 'import os, pty, sys, time
pid, fd = pty.fork()
if pid == 0:
    open(sys.argv[1], "w").write(os.ttyname(0))
    if sys.argv[3] == "elsewhere":
        os.dup2(os.open("/dev/null", os.O_RDONLY), 0)
    os.execvp("sleep", ["sleep", "60"])
open(sys.argv[2], "w").write(str(pid))
time.sleep(60)' "$OUT/pty.name" "$OUT/pty.child" "$input" &
  local holder=$!
  for _ in $(seq 50); do [[ -s $OUT/pty.child ]] && break; sleep 0.1; done
  CHECK_ENV+=(VELOMAR_TNC="$(cat "$OUT/pty.name")")
  run_check
  [[ -s $OUT/pty.child ]] && kill "$(cat "$OUT/pty.child")" 2>/dev/null
  kill "$holder" 2>/dev/null
  if [[ $input == elsewhere ]]; then
    ((CHECK_STATUS == 0)) || fail "--check ended with $CHECK_STATUS: $(cat "$OUT/check.out")"
    return 0
  fi
  ((CHECK_STATUS == 1)) || fail "--check ended with $CHECK_STATUS: $(cat "$OUT/check.out")"
  grep -qE '^WRONG the TNC: VELOMAR_TNC="/dev/pts/[0-9]+" is "/dev/pts/[0-9]+", the terminal of process [0-9]+ \("sleep"\), someone.s terminal to type in' "$OUT/check.out" ||
    fail "the session's terminal was not refused: $(cat "$OUT/check.out")"
}
run_case "a TNC that is a session's terminal and input: refused" session_terminal_tnc input
run_case "a TNC pty that a daemon holds as its terminal, reading elsewhere: OK" session_terminal_tnc elsewhere

# Without a TNC named, a COM N that DOSBox's own config attaches is OK.
dosbox_own_serial() {
  good_station
  conf_line "dosbox = $FAKE_DOSBOX"
  mkdir -p "$HOME_DIR/.dosbox"
  printf '[serial]\nserial2=directserial realport:ttyS1\n' >"$HOME_DIR/.dosbox/dosbox-0.74-3.conf"
  run_check
  ((CHECK_STATUS == 0)) || fail "--check ended with $CHECK_STATUS: $(cat "$OUT/check.out")"
  grep -qF 'OK    no TNC named; COM2 is DOSBox'"'"'s own serial2="directserial realport:ttyS1"' "$OUT/check.out" ||
    fail "DOSBox's own serial2 is not told: $(cat "$OUT/check.out")"
}
run_case "no TNC named, DOSBox's own serial2 attached: OK" dosbox_own_serial

# --check takes nothing more: anything after it is refused, not taken for the menu.
check_with_argument() {
  good_station
  local rc=0
  (cd "$GP" && timeout "$E2E_TIMEOUT" "$VELOMAR" --check now </dev/null >"$OUT/check.out" 2>"$OUT/check.err") || rc=$?
  ((rc == 2)) || fail "velomar --check now ended with $rc, expected 2"
  grep -qxF "velomar: --check takes no arguments (run it in GP's directory)" "$OUT/check.err" ||
    fail "no refusal on stderr: $(cat "$OUT/check.err")"
}
run_case "--check with an argument: refused, status 2" check_with_argument

# The listeners go once every case has ended (they run side by side).
while ((${#E2E_RUNNING[@]} > 0)); do report_oldest_case; done
kill "$LISTENER" "$X_LISTENER" 2>/dev/null
e2e_finish
