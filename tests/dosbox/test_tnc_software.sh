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
  kill -TERM "$(<"$OUT/direwolf.helper.pid")" 2>/dev/null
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
  wait_until "ser2net's port" ss_listens "$SER2NET_PORT" ||
    { cat "$OUT/ser2net.out" >&2; fail "ser2net did not listen"; }
}
ss_listens() {
  python3 -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1).close()' "$1" 2>/dev/null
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
  kill -TERM "$(<"$OUT/ser2net.helper.pid")" 2>/dev/null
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

e2e_finish
