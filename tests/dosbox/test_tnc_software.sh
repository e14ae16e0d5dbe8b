#!/usr/bin/env bash
# GP on the TNC software hams run, end to end and headless: the real velomar, started
# with a numeric action (1: Run GP with TNC at 1200 baud, 2: at 9600) in a tmux pane,
# runs "talux -N GP286" / "talux +N GP286" through the project's DOSBox commands in
# DOSBox, where the TNC driver is a stand-in of our own that programs COM N's UART
# itself.
#
# - direwolf, a sound-card modem program, with no sound card: the receiver's audio
#   comes over its UDP input, its transmitter's audio goes through ALSA's file plugin
#   on the null device into a file. TALUX.COM (kiss.asm) sends KISS frames of every
#   byte value, which must come out of the transmitter as atest decodes them, and
#   takes the frames direwolf decodes from audio that gen_packets made, which must
#   be the frames atest decodes from that audio. On its KISS TCP port, and on its -p
#   pseudo-terminal.
# - ser2net, a networked serial port: a raw tcp accepter on one end of a socat pty
#   pair, a stand-in TNC (responder.py) on the other, TALUX.COM of talux.asm.
# - the edges, each told in one line: ser2net's port busy with another session,
#   socat's port for one client, direwolf ending during the run, direwolf with three
#   KISS clients already, a stale link to another session's terminal, a DOSBox
#   crash, a station without a network.
#
#   bash tests/dosbox/test_tnc_software.sh /path/to/velomar
#
# Without dosbox, direwolf (with atest and gen_packets) or ser2net it is skipped (in
# CI it fails); without socat, nasm or python3 it fails (.ci/run installs them).
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# shellcheck source=lib.sh
source "$here/lib.sh"
dosbox_setup "$@"
E2E_JOBS=3
unset DOSBOX DOSBOX_CONF DOSBOX_LOG VELOMAR_TNC XDG_RUNTIME_DIR XDG_STATE_HOME
for tool in socat nasm realpath; do
  command -v "$tool" >/dev/null || fail "this test needs $tool (apt-get install $tool)"
done
for tool in direwolf atest gen_packets ser2net; do
  command -v "$tool" >/dev/null || skip_script "$tool is not installed (apt-get install direwolf ser2net)"
done

nasm -f bin -o "$S/TALUX.COM" "$here/talux.asm" || fail "nasm could not assemble talux.asm"
nasm -f bin -o "$S/KISS.COM" "$here/kiss.asm" || fail "nasm could not assemble kiss.asm"

air() {
  python3 "$here/air.py" "$@"
}

# The I/O address of each COM port's UART in DOSBox's BIOS data area.
declare -A uart=([1]=03F8 [2]=02F8 [3]=03E8 [4]=02E8)

# A port that was free a moment ago for TCP and UDP alike, from 20000 to 32767:
# below the kernel's own range for ports it picks (so no connection takes it
# meanwhile), and below direwolf's limit of 49151.
direwolf_port() {
  python3 - <<'PY'
import random, socket
while True:
    port = random.randint(20000, 32767)
    try:
        for kind in (socket.SOCK_STREAM, socket.SOCK_DGRAM):
            socket.socket(type=kind).bind(("127.0.0.1", port))
    except OSError:
        continue
    print(port)
    break
PY
}

# listens PORT: something listens on 127.0.0.1 PORT (asked of the kernel: a
# connection would use up a port that serves one client).
listens() {
  python3 - "$1" <<'PY'
import sys
port = "%04X" % int(sys.argv[1])
for line in open("/proc/net/tcp").read().splitlines()[1:]:
    local, state = line.split()[1], line.split()[3]
    if local.endswith(":" + port) and state == "0A":
        sys.exit(0)
sys.exit(1)
PY
}

# ------------------------------------------------------------------ direwolf

# The sample rate of the air's audio, both ways.
RATE=22050

# start_direwolf: direwolf on channel 0 at 1200 baud, its receiver's audio on the UDP
# port AUDIO_PORT, its transmitter's audio as raw samples in AIR, its KISS TCP port
# KISS_PORT and its pseudo-terminal DIREWOLF_PTY (read from what it says, not from its
# /tmp/kisstnc link, which every direwolf -p on the machine makes).
start_direwolf() {
  KISS_PORT=$(direwolf_port)
  AUDIO_PORT=$(direwolf_port)
  AIR=$OUT/air.raw
  cat >"$OUT/asound.conf" <<EOF
pcm.velomar_air {
  type file
  slave.pcm { type null }
  file "$AIR"
  format "raw"
}
EOF
  cat >"$OUT/direwolf.conf" <<EOF
ADEVICE UDP:$AUDIO_PORT velomar_air
ARATE $RATE
ACHANNELS 1
CHANNEL 0
MYCALL N0CALL
MODEM 1200
KISSPORT $KISS_PORT
AGWPORT 0
DWAIT 0
EOF
  ALSA_CONFIG_PATH=$OUT/asound.conf direwolf -c "$OUT/direwolf.conf" -t 0 -p \
    >"$OUT/direwolf.out" 2>&1 </dev/null &
  echo $! >"$OUT/direwolf.helper.pid"
  wait_until "direwolf's KISS port" \
    grep -q "Ready to accept KISS TCP client application 0 on port $KISS_PORT" "$OUT/direwolf.out" ||
    { cat "$OUT/direwolf.out" >&2; fail "direwolf did not start"; }
  DIREWOLF_PTY=$(sed -n 's/^Virtual KISS TNC is available on \(.*\)$/\1/p' "$OUT/direwolf.out")
  [[ -c $DIREWOLF_PTY ]] || { cat "$OUT/direwolf.out" >&2; fail "direwolf made no pseudo-terminal"; }
}

# Ends direwolf, and takes its /tmp/kisstnc link away when it is still this one's.
stop_direwolf() {
  kill_ours TERM "$(<"$OUT/direwolf.helper.pid")"
  [[ $(readlink /tmp/kisstnc 2>/dev/null) == "$DIREWOLF_PTY" ]] && rm -f /tmp/kisstnc
  return 0
}

# True when atest decodes at least N frames from the transmitter's audio.
on_air() {
  [[ -s $AIR ]] && (($(air decoded "$AIR" "$RATE" | grep -c .) >= $1))
}

# direwolf_journey tcp|pty ACTION PORT: velomar ACTION (1 or 2) with COM PORT, and
# VELOMAR_TNC direwolf's KISS TCP port or its pseudo-terminal. TALUX sends its KISS
# frames and then waits for five; once atest hears the five it sent on the air, the
# receiver hears five that gen_packets made. Every frame must arrive whole and in
# order, each way.
direwolf_journey() {
  local kind=$1 port=$2 action=$3
  local divisor=96
  ((action == 2)) && divisor=12
  make_gp "$S/KISS.COM"
  set_cfg_line 4 " $port "
  start_direwolf
  air send "$GP/SEND.BIN" "$OUT/sent.hex" 5 || fail "cannot make SEND.BIN"
  air monitor "$OUT/heard.txt" && gen_packets -r "$RATE" -o "$OUT/heard.wav" "$OUT/heard.txt" >/dev/null 2>&1 ||
    fail "gen_packets made no audio"
  air decoded "$OUT/heard.wav" >"$OUT/heard.hex"
  air every "$OUT/heard.hex" || fail "the frames made for the air are not every byte value"
  local tnc=tcp:localhost:$KISS_PORT
  [[ $kind == pty ]] && tnc=$DIREWOLF_PTY
  pane_env "$tnc"
  start_velomar "${PANE_ENV[@]}" -- "$action"
  wait_until "TALUX's frames on the air" on_air 5 || { show_dosbox_log; fail "atest heard fewer than 5 frames"; }
  air play "$OUT/heard.wav" 127.0.0.1 "$AUDIO_PORT" || fail "cannot play the audio to direwolf"
  wait_ended
  stop_direwolf
  if [[ $(exit_status) != 0 ]]; then
    show_dosbox_log
    fail "the run ended with status $(exit_status), expected 0"
  fi
  (($(starts) == 1)) || fail "DOSBox was started $(starts) times, expected once"
  local log sent
  log=$(find "$GP" -maxdepth 1 -iname TALUX.LOG -print -quit)
  [[ -n $log ]] || { show_dosbox_log; fail "TALUX did not run: no TALUX.LOG in GP's directory"; }
  sent=$(($(wc -c <"$GP/SEND.BIN") - 2))
  grep -qx "PORT=$port DIVISOR=$divisor SENT=$sent RECEIVED=[0-9]* FRAMES=5 END=ALL"$'\r' "$log" ||
    { cat "$OUT/direwolf.out" >&2; fail "TALUX did not send everything and get five frames: $(cat "$log")"; }
  air decoded "$AIR" "$RATE" >"$OUT/on-air.hex"
  cmp -s "$OUT/sent.hex" "$OUT/on-air.hex" ||
    { diff "$OUT/sent.hex" "$OUT/on-air.hex" >&2; fail "the frames on the air are not the ones TALUX sent"; }
  air kiss "$(find "$GP" -maxdepth 1 -iname RECV.BIN -print -quit)" >"$OUT/received.hex"
  cmp -s "$OUT/heard.hex" "$OUT/received.hex" ||
    { diff "$OUT/heard.hex" "$OUT/received.hex" >&2; fail "the frames TALUX got are not the ones on the air"; }
  [[ ! -s $OUT/stderr ]] || { show_dosbox_log; fail "the run wrote to standard error"; }
  expect_nothing_left
}
run_case "direwolf's KISS TCP port, COM2 at 1200 baud, every byte both ways" direwolf_journey tcp 2 1
run_case "direwolf's pseudo-terminal, COM1 at 9600 baud, every byte both ways" direwolf_journey pty 1 2

# ------------------------------------------------------------------ ser2net

# start_ser2net DEVICE [OPTION]...: ser2net on a TCP port of 127.0.0.1 (SER2NET_PORT),
# a raw accepter on DEVICE at 9600 baud, no banner, with the options given (YAML
# lines such as "kickolduser: true").
start_ser2net() {
  local device=$1 option
  shift
  SER2NET_PORT=$(free_port)
  {
    echo "connection: &tnc"
    echo "  accepter: tcp,127.0.0.1,$SER2NET_PORT"
    echo "  connector: serialdev,$device,9600n81,local"
    echo "  options:"
    echo "    kickolduser: false"
    for option in "$@"; do echo "    $option"; done
  } >"$OUT/ser2net.yaml"
  ser2net -n -u -c "$OUT/ser2net.yaml" -P "$OUT/ser2net.pid" >"$OUT/ser2net.out" 2>&1 </dev/null &
  echo $! >"$OUT/ser2net.helper.pid"
  wait_until "ser2net's port" listens "$SER2NET_PORT" ||
    { cat "$OUT/ser2net.out" >&2; fail "ser2net did not listen"; }
}

# ser2net_journey PORT ACTION: velomar ACTION with COM PORT, VELOMAR_TNC ser2net's
# port, and the stand-in TNC on the pty at ser2net's far end: the line, the reply and
# a block of every byte value and KISS frames cross both ways, the last byte too.
ser2net_journey() {
  local port=$1 action=$2
  local sign=- divisor=96
  ((action == 2)) && sign=+ divisor=12
  make_gp
  set_cfg_line 4 " $port "
  start_line pty
  # The probe's connection before DOSBox's opens and closes the pty at ser2net's end.
  start_ser2net "$LINE/tnc"
  pane_env "tcp:localhost:$SER2NET_PORT"
  start_velomar "${PANE_ENV[@]}" -- "$action"
  wait_ended
  stop_line
  kill_ours TERM "$(<"$OUT/ser2net.helper.pid")"
  if [[ $(exit_status) != 0 ]]; then
    show_dosbox_log
    fail "the run ended with status $(exit_status), expected 0"
  fi
  local log size
  log=$(find "$GP" -maxdepth 1 -iname TALUX.LOG -print -quit)
  [[ -n $log ]] || { show_dosbox_log; fail "TALUX did not run: no TALUX.LOG in GP's directory"; }
  size=$(wc -c <"$OUT/block")
  expect_file "$log" "what TALUX saw" \
    "ARGS=$sign$port GP286" 'CWD=C:\GP' "USER=yes" \
    "PORT=$port BASE=${uart[$port]} DIVISOR=$divisor" "REPLY=ACK $NONCE" \
    "BLOCK=$size RECEIVED=$size"
  cmp -s "$OUT/block" "$(find "$GP" -maxdepth 1 -iname RECV.BIN -print -quit)" ||
    fail "the block did not reach TALUX as it was sent"
  # The speed is ser2net's, whatever the emulated UART was set to.
  expect_file "$OUT/record" "what the responder recorded" "LINE=TALUX $sign$port GP286" \
    "ISPEED=9600" "OSPEED=9600" "ECHO=$size/$size same" "AFTER=b''"
  [[ ! -s $OUT/stderr ]] || { show_dosbox_log; fail "the run wrote to standard error"; }
  expect_nothing_left
}
run_case "ser2net's raw TCP port on a pty, COM3 at 9600 baud, both ways" ser2net_journey 3 2
run_case "ser2net's raw TCP port on a pty, COM4 at 1200 baud, both ways" ser2net_journey 4 1

# ------------------------------------------------------------------ the edges

# expect_refused WANT...: the run ended with status 2 before DOSBox started, with one
# line on standard error that holds each WANT.
expect_refused() {
  [[ $(exit_status) == 2 ]] || { show_dosbox_log; fail "the run ended with status $(exit_status), expected 2"; }
  (($(starts) == 0)) || fail "DOSBox was started all the same"
  expect_one_line "$@"
}

# expect_one_line WANT...: one line of talux's on standard error, holding each WANT.
expect_one_line() {
  [[ $(grep -c '^talux: ' "$OUT/stderr") == 1 && $(wc -l <"$OUT/stderr") == 1 ]] ||
    { cat "$OUT/stderr" >&2; fail "talux did not say it in one line"; }
  local want
  for want in "$@"; do
    grep -qF -- "$want" "$OUT/stderr" || { cat "$OUT/stderr" >&2; fail "talux's line does not hold: $want"; }
  done
}

# ser2net's port while another session has it: it answers "Port already in use" and
# hangs up (DOSBox would give those words to GP's driver, then run on without a
# TNC). The run is refused with what the port said, and the session stays.
ser2net_busy() {
  make_gp
  set_cfg_line 4 " 2 "
  start_line pty
  start_ser2net "$LINE/tnc"
  python3 - "$SER2NET_PORT" "$OUT/session" <<'PY' &
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
open(sys.argv[2], "w").write("connected\n")
s.settimeout(60)
try:
    said = s.recv(100)
    open(sys.argv[2], "a").write("thrown off: %r\n" % said)
except OSError:
    pass
PY
  echo $! >"$OUT/session.helper.pid"
  wait_until "the other session" test -s "$OUT/session" || fail "no session on ser2net's port"
  pane_env "tcp:localhost:$SER2NET_PORT"
  start_velomar "${PANE_ENV[@]}" -- 1
  wait_ended
  # Before the line ends, which ends the session too.
  [[ $(<"$OUT/session") == connected ]] || fail "the other session: $(<"$OUT/session")"
  stop_line
  expect_refused "VELOMAR_TNC=\"tcp:localhost:$SER2NET_PORT\"" 'saying "Port already in use"'
  [[ ! -e $OUT/record ]] || fail "something came over the line: $(<"$OUT/record")"
}
run_case "ser2net's port in use by another session: refused with what it said, the session kept" ser2net_busy

# A serial TNC put on TCP for one client (socat TCP-LISTEN without fork): its one
# connection is DOSBox's, and the line, the reply and the block cross both ways.
one_client_port() {
  make_gp
  set_cfg_line 4 " 1 "
  start_line pty
  local tcp_port
  tcp_port=$(free_port)
  socat "TCP-LISTEN:$tcp_port,bind=127.0.0.1,reuseaddr" "$LINE/tnc,raw,echo=0" 2>"$OUT/socat-tcp.err" &
  echo $! >"$OUT/socat-tcp.helper.pid"
  wait_until "socat's port" listens "$tcp_port" || fail "socat did not listen"
  pane_env "tcp:localhost:$tcp_port"
  start_velomar "${PANE_ENV[@]}" -- 2
  wait_ended
  stop_line
  [[ $(exit_status) == 0 ]] || { show_dosbox_log; fail "the run ended with status $(exit_status), expected 0"; }
  local size
  size=$(wc -c <"$OUT/block")
  grep -qx "LINE=TALUX +1 GP286" "$OUT/record" && grep -qx "ECHO=$size/$size same" "$OUT/record" ||
    { cat "$OUT/record" >&2; fail "the block did not cross both ways"; }
  [[ ! -s $OUT/stderr ]] || { show_dosbox_log; fail "the run wrote to standard error"; }
}
run_case "a TCP port that serves one client (socat without fork): DOSBox's is its one connection" one_client_port

# direwolf_gone tcp|pty ACTION PORT TIMES: direwolf ends once the first of TALUX's
# frames is on the air, while TALUX sends on (its frames TIMES over): the run ends
# with a failure status and one line after it that says the TNC went away.
direwolf_gone() {
  local kind=$1 port=$2 action=$3 times=$4
  make_gp "$S/KISS.COM"
  set_cfg_line 4 " $port "
  start_direwolf
  air send "$GP/SEND.BIN" "$OUT/sent.hex" 0 "$times" || fail "cannot make SEND.BIN"
  local tnc=tcp:localhost:$KISS_PORT
  [[ $kind == pty ]] && tnc=$DIREWOLF_PTY
  pane_env "$tnc"
  start_velomar "${PANE_ENV[@]}" -- "$action"
  wait_until "TALUX's first frame on the air" on_air 1 || { show_dosbox_log; fail "atest heard nothing"; }
  stop_direwolf
  wait_ended
  [[ $(exit_status) == 1 ]] || { show_dosbox_log; fail "the run ended with status $(exit_status), expected 1"; }
  expect_one_line "$tnc" "during the run"
  grep -q 'END=ALL' "$GP/TALUX.LOG" || fail "TALUX did not end as it does: $(cat "$GP/TALUX.LOG")"
}
run_case "direwolf ends during the run, on its KISS TCP port: told after it" direwolf_gone tcp 2 1 4
run_case "direwolf ends during the run, on its pseudo-terminal: told after it" direwolf_gone pty 3 2 30

# direwolf serves three KISS TCP clients at a time; a fourth connection is held by
# the system and never served. With three other clients on it, the run is refused.
direwolf_full() {
  make_gp "$S/KISS.COM"
  set_cfg_line 4 " 2 "
  start_direwolf
  python3 - "$KISS_PORT" "$OUT/clients" <<'PY' &
import socket, sys, time
clients = [socket.create_connection(("127.0.0.1", int(sys.argv[1]))) for _ in range(3)]
open(sys.argv[2], "w").write("3\n")
time.sleep(120)
PY
  echo $! >"$OUT/clients.helper.pid"
  wait_until "three KISS clients" grep -q "Attached to KISS TCP client application 2" "$OUT/direwolf.out" ||
    { cat "$OUT/direwolf.out" >&2; fail "direwolf did not take three clients"; }
  pane_env "tcp:localhost:$KISS_PORT"
  start_velomar "${PANE_ENV[@]}" -- 1
  wait_ended
  stop_direwolf
  expect_refused "VELOMAR_TNC=\"tcp:localhost:$KISS_PORT\"" "does not serve it" "three KISS clients"
}
run_case "direwolf with three KISS clients already: refused" direwolf_full

# A stale /tmp/kisstnc: direwolf has ended, and its pty's number is now another
# session's terminal (here a tmux pane's), which the link still names.
stale_link() {
  make_gp
  set_cfg_line 4 " 2 "
  tm new-session -d -s other -x 80 -y 25 -- sleep 600 || fail "tmux could not start the other session"
  local pty
  pty=$(tm display -p -t "=other:" '#{pane_tty}')
  ln -s "$pty" "$S/$CASE/kisstnc"
  pane_env "$S/$CASE/kisstnc"
  start_velomar "${PANE_ENV[@]}" -- 1
  wait_ended
  expect_refused "VELOMAR_TNC=\"$S/$CASE/kisstnc\" is \"$pty\", the terminal of process" "/tmp/kisstnc"
  tm kill-session -t "=other"
}
run_case "a link to a pty that is now another session's terminal is refused" stale_link

# DOSBox crashes (here by a SIGSEGV from outside): the run says so, with its
# status, and DOSBox's log keeps what it had written (its output to a file would be
# lost with the block it was in).
dosbox_crash() {
  make_gp
  printf '@echo off\r\npause\r\n' >"$GP/TOVIK.BAT"  # waits for a key, which never comes
  (cd "$GP" && exec env HOME="$S/$CASE/home" TMPDIR="$TMP" XDG_RUNTIME_DIR="$RUNTIME" PATH="$SHIM:$PATH" \
    DOSBOX_CONF="$HEADLESS" DOSBOX_STARTS="$OUT/dosbox.pids" "$WRAPPERS/tovik" config.1k2) \
    >"$OUT/stdout" 2>"$OUT/stderr" &
  local run=$! pid
  wait_until "DOSBox to run" test -s "$OUT/dosbox.pids" || fail "DOSBox did not start"
  pid=$(<"$OUT/dosbox.pids")
  wait_until "DOSBox itself" dosbox_is "$pid" || fail "DOSBox did not start"
  sleep 2  # its first lines are written
  kill -SEGV "$pid"
  local status=0
  wait "$run" || status=$?
  ((status == 139)) || fail "the run ended with status $status, expected 139"
  local log=$S/$CASE/home/.local/state/velomar/dosbox.log
  [[ $(<"$OUT/stderr") == "tovik: DOSBox crashed (Segmentation fault); its messages are in \"$log\"" ]] ||
    fail "not told: $(<"$OUT/stderr")"
  grep -q '^DOSBox version' "$log" || fail "DOSBox's log lost its lines: $(cat "$log")"
  expect_nothing_left
}
dosbox_is() {
  [[ $(tr '\0' ' ' 2>/dev/null <"/proc/$1/cmdline") == "$REAL_DOSBOX "* ]]
}
run_case "DOSBox crashes: told, and its log keeps what it wrote" dosbox_crash

# A station with no network at all (a network namespace of the loopback alone):
# its own modem program's port is reached by name and by address, and a name with
# several addresses by whichever answers (the resolver puts 127.0.0.1 first, where
# nothing listens on that port).
# Each run has one connection to the port, no check before DOSBox's.
offline() {
  # A user namespace of one's own where the system allows it; root needs none.
  local ns=(unshare -rnm)
  "${ns[@]}" true 2>/dev/null || { ((EUID == 0)) && ns=(unshare -nm); }
  "${ns[@]}" true 2>/dev/null || skip_case "no network and mount namespaces here (unshare -rnm)"
  make_gp
  printf '127.0.0.1 localhost\n127.0.0.3 velomar-tnc\n127.0.0.1 velomar-tnc\n' >"$S/$CASE/hosts"
  printf '#!/bin/sh\necho $$ >>"$DOSBOX_STARTS"\n' >"$SHIM/fake-dosbox"
  chmod +x "$SHIM/fake-dosbox"
  "${ns[@]}" bash -c '
    set -u
    python3 -c "
import fcntl, socket, struct
s = socket.socket()
flags = struct.unpack(\"16sh\", fcntl.ioctl(s, 0x8913, struct.pack(\"16sh\", b\"lo\", 0)))[1]
fcntl.ioctl(s, 0x8914, struct.pack(\"16sh\", b\"lo\", flags | 1))
" || { echo "cannot bring the loopback up"; exit 1; }
    mount --bind "$1/hosts" /etc/hosts || { echo "cannot put our hosts file in place"; exit 1; }
    python3 -c "
import select, socket, sys
servers = []
for at in ((\"127.0.0.1\", 8001), (\"127.0.0.3\", 8002)):
    servers.append(socket.socket())
    servers[-1].bind(at)
    servers[-1].listen(4)
open(sys.argv[1] + \".ready\", \"w\").close()
count = 0
while True:
    ready, _, _ = select.select(servers, [], [])
    conn, _ = ready[0].accept()
    count += 1
    open(sys.argv[1], \"w\").write(\"%d\\n\" % count)
    while conn.recv(100):
        pass
" "$2/connections" &
    listener=$!
    for ((i = 0; i < 50; i++)); do [[ -e $2/connections.ready ]] && break; sleep 0.1; done
    status=0
    for tnc in tcp:localhost:8001 tcp:127.0.0.1:8001 tcp:velomar-tnc:8002; do
      (cd "$3" && env HOME="$1/home" TMPDIR="$4" XDG_RUNTIME_DIR="$5" DOSBOX="$6/fake-dosbox" \
        DOSBOX_STARTS="$2/dosbox.pids" VELOMAR_TNC=$tnc "$7/talux" -2 GP286) >"$2/out" 2>"$2/err" ||
        { echo "$tnc: status $?: $(cat "$2/err")"; status=1; }
    done
    kill $listener
    exit $status
  ' _ "$S/$CASE" "$OUT" "$GP" "$TMP" "$RUNTIME" "$SHIM" "$WRAPPERS" || fail "the station without a network could not reach its port"
  (($(starts) == 3)) || fail "DOSBox was started $(starts) times, expected 3"
  [[ $(<"$OUT/connections") == 3 ]] || fail "the port had $(<"$OUT/connections") connections, expected one a run"
  expect_nothing_left
}
run_case "no network but the loopback: the port by name, by address, and a name's second address" offline

e2e_finish
