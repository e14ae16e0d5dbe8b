#!/usr/bin/env bash
# GP on a TNC through DOSBox, end to end and headless. The real velomar, started
# with a numeric action (1: Run GP with TNC at 1200 baud, 2: at 9600) in a tmux
# pane, runs "talux -N GP286" / "talux +N GP286" through the project's DOSBox
# commands (dosbox/bin) in DOSBox, where the TNC driver is a stand-in of our own:
# TALUX.COM, assembled here from talux.asm with nasm, programs COM N's UART itself,
# sends a line, reads the reply, then takes a block of every byte value and KISS
# frames, sends each byte back, and ends right after its last write (see
# talux.asm). The TNC is a socat pty pair given as VELOMAR_TNC, or a TCP port on
# 127.0.0.1 given as tcp:localhost:PORT, standing in for a sound-card modem's KISS
# port; at its far end responder.py sends the reply and the block and records what
# came, and at which speed. Then: refusals through the same journey, the command's
# checks of VELOMAR_TNC, of velomar.cfg's line 10 (every byte value) and of the
# private drive's directory, DOSBox's messages, and the cleanup.
#
#   bash tests/dosbox/test_tnc.sh /path/to/velomar
#
# Without dosbox it is skipped (in CI it fails); without socat, nasm or python3 it
# fails (.ci/run installs them).
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)

# shellcheck source=lib.sh
source "$here/lib.sh"
dosbox_setup "$@"
E2E_JOBS=4
unset DOSBOX DOSBOX_CONF DOSBOX_LOG VELOMAR_TNC XDG_RUNTIME_DIR XDG_STATE_HOME
for tool in socat nasm realpath; do
  command -v "$tool" >/dev/null || fail "this test needs $tool (apt-get install $tool)"
done

nasm -f bin -o "$S/TALUX.COM" "$here/talux.asm" || fail "nasm could not assemble talux.asm"

# DOSBox's own [serial] settings say nothing useful about the ports (one names a
# device that does not exist): VELOMAR_TNC must win over them.
printf '%s\n' '[serial]' serial1=disabled serial2=dummy \
  'serial3=directserial realport:velomar-no-such-tty' serial4=disabled >>"$HEADLESS"

# A DOSBox that is no DOSBox: writes its arguments, one a line, to DOSBOX_ARGS, and
# a copy of a TXEMPTY.COM on a drive it is to mount to DOSBOX_ARGS.txempty; says
# something on both outputs, as DOSBox does (and DOSBOX_SAYS on the first), and ends
# with DOSBOX_STATUS.
cat >"$SHIM/fake-dosbox" <<'FAKE'
#!/usr/bin/env bash
echo $$ >>"${DOSBOX_STARTS:?}"
printf '%s\n' "$@" >"${DOSBOX_ARGS:?}"
for arg in "$@"; do
  [[ $arg =~ ^mount\ [A-Z]\ \"(.*)\"$ && -f ${BASH_REMATCH[1]}/TXEMPTY.COM ]] &&
    cp "${BASH_REMATCH[1]}/TXEMPTY.COM" "$DOSBOX_ARGS.txempty"
done
echo "fake DOSBox on stdout"
echo "fake DOSBox on stderr" >&2
[[ -z ${DOSBOX_SAYS:-} ]] || echo "$DOSBOX_SAYS"
exit "${DOSBOX_STATUS:-0}"
FAKE
chmod +x "$SHIM/fake-dosbox"

# The I/O address of each COM port's UART in DOSBox's BIOS data area.
declare -A uart=([1]=03F8 [2]=02F8 [3]=03E8 [4]=02E8)

# ------------------------------------------------------------------ helpers

# cfg_line N VALUE: sets line N of GP/velomar.cfg (CR LF lines) to VALUE, given with
# Python's escapes (\x00 to \xff, \t, \n, \r, \\).
cfg_line() {
  python3 - "$GP/velomar.cfg" "$1" "$2" <<'PY'
import sys
path, number, text = sys.argv[1], int(sys.argv[2]), sys.argv[3]
value = text.encode("latin-1").decode("unicode_escape").encode("latin-1")
lines = open(path, "rb").read().split(b"\r\n")
lines[number - 1] = value
open(path, "wb").write(b"\r\n".join(lines))
PY
}

# What GP's directory holds, with a checksum of each file.
gp_state() {
  (cd "$GP" && find . | LC_ALL=C sort && find . -type f -exec cksum {} + | LC_ALL=C sort)
}

# ------------------------------------------------------------------ the journey

# journey LINE PORT ACTION SETTING DOS_DIRECTORY: velomar ACTION (1 or 2) with COM
# PORT and line 10 SETTING (Python escapes) in velomar.cfg, the TNC on a LINE (pty
# or tcp). TALUX must run in DOS_DIRECTORY, find USER there, talk to the responder
# at the action's speed, and every byte of the block must cross both ways: the last
# one too, which TALUX sends just before it ends.
journey() {
  local kind=$1 port=$2 action=$3 setting=$4 want_dir=$5
  local sign=- speed=1200 divisor=96
  ((action == 2)) && sign=+ speed=9600 divisor=12
  make_gp
  cfg_line 4 " $port "
  cfg_line 10 "$setting"
  start_line "$kind"
  (cd "$GP" && find . | LC_ALL=C sort) >"$OUT/files.before"
  pane_env "$TNC"
  start_velomar "${PANE_ENV[@]}" -- "$action"
  wait_ended
  stop_line
  if [[ $(exit_status) != 0 ]]; then
    show_dosbox_log
    fail "the run ended with status $(exit_status), expected 0"
  fi
  (($(starts) == 1)) || fail "DOSBox was started $(starts) times, expected once"

  local log size
  log=$(find "$GP" -maxdepth 1 -iname TALUX.LOG -print -quit)
  [[ -n $log ]] || { show_dosbox_log; fail "TALUX did not run: no TALUX.LOG in GP's directory"; }
  size=$(wc -c <"$OUT/block")
  expect_file "$log" "what TALUX saw" \
    "ARGS=$sign$port GP286" "CWD=$want_dir" "USER=yes" \
    "PORT=$port BASE=${uart[$port]} DIVISOR=$divisor" "REPLY=ACK $NONCE" \
    "BLOCK=$size RECEIVED=$size"
  cmp -s "$OUT/block" "$(find "$GP" -maxdepth 1 -iname RECV.BIN -print -quit)" ||
    fail "the block did not reach TALUX as it was sent"
  if [[ $kind == pty ]]; then
    expect_file "$OUT/record" "what the responder recorded" "LINE=TALUX $sign$port GP286" \
      "ISPEED=$speed" "OSPEED=$speed" "ECHO=$size/$size same" "AFTER=b''"
  else
    # The run's one connection, talux's check that the port answers, is DOSBox's.
    expect_file "$OUT/record" "what the responder recorded" "LINE=TALUX $sign$port GP286" \
      "PROBES=0" "ECHO=$size/$size same" "AFTER=b''"
  fi

  # Nothing on the terminal but the program's screens: DOSBox's messages are in its log.
  [[ ! -s $OUT/stderr ]] || { show_dosbox_log; fail "the run wrote to standard error"; }
  grep -q '^DOSBox version' "$(dosbox_log)" || fail "DOSBox's messages are not in $(dosbox_log)"
  # Nothing left behind: GP's directory holds only TALUX.LOG and RECV.BIN more.
  (cd "$GP" && find . | LC_ALL=C sort) >"$OUT/files.after"
  local extra
  extra=$(comm -13 "$OUT/files.before" "$OUT/files.after" | tr '\n' ' ')
  [[ ${extra^^} == "./RECV.BIN ./TALUX.LOG " ]] || fail "GP's directory has new entries: $extra"
  expect_nothing_left
}

# One run for each port at each speed on a pty, and at each speed on TCP; the GP
# directory settings among them.
run_case "COM1 at 1200 baud, GP directory C:\\GP" journey pty 1 1 'C:\\GP' 'C:\GP'
run_case "COM1 at 9600 baud, GP directory D:\\HAM\\GP" journey pty 1 2 'D:\\HAM\\GP' 'D:\HAM\GP'
run_case "COM2 at 1200 baud, GP directory C:\\" journey pty 2 1 'C:\\' 'C:\'
run_case "COM2 at 9600 baud, an empty GP directory line (C:\\GP)" journey pty 2 2 '' 'C:\GP'
run_case "COM3 at 1200 baud, GP directory d:\\ham\\gp with blanks around" journey pty 3 1 '  d:\\ham\\gp ' 'D:\HAM\GP'
run_case "COM3 at 9600 baud, GP directory C:\\GP" journey pty 3 2 'C:\\GP' 'C:\GP'
run_case "COM4 at 1200 baud, GP directory E:\\RADIO\\PACKET\\GP.V2" journey pty 4 1 'E:\\RADIO\\PACKET\\GP.V2' 'E:\RADIO\PACKET\GP.V2'
run_case "COM4 at 9600 baud, GP directory C:\\" journey pty 4 2 'C:\\' 'C:\'
run_case "COM2 at 1200 baud on a TCP port" journey tcp 2 1 'C:\\GP' 'C:\GP'
run_case "COM1 at 9600 baud on a TCP port" journey tcp 1 2 'C:\\GP' 'C:\GP'

# run_refused TNC WRAP: velomar 1 with VELOMAR_TNC TNC (through WRAP, when given)
# ends with talux's status 2, before DOSBox starts and before anything goes over the
# line.
run_refused() {
  local tnc=$1 wrap=$2
  pane_env "$tnc"
  [[ -n $wrap ]] && PANE_ENV+=(-e "E2E_WRAP=$wrap")
  start_velomar "${PANE_ENV[@]}" -- 1
  wait_ended
  stop_line
  [[ $(exit_status) == 2 ]] || { show_dosbox_log; fail "the run ended with status $(exit_status), expected 2"; }
  (($(starts) == 0)) || fail "DOSBox was started all the same"
  [[ ! -e $OUT/record ]] || fail "something came over the line: $(<"$OUT/record")"
}

# refused_journey SETTING TNC WANT: the journey with line 10 SETTING and VELOMAR_TNC
# TNC ("line" for the pty pair; "closed" for a TCP port where nothing listens) ends
# in talux's refusal, whose one line holds WANT (@ stands for TNC); nothing started,
# nothing came over the line, nothing written.
refused_journey() {
  local setting=$1 tnc=$2 want=$3
  make_gp
  cfg_line 4 " 2 "
  cfg_line 10 "$setting"
  start_line pty
  case $tnc in
    line) tnc=$LINE/tnc ;;
    closed) tnc=tcp:127.0.0.1:$(free_port) ;;
  esac
  want=${want//@/$tnc}
  run_refused "$tnc" ""
  [[ $(grep -c '^talux: ' "$OUT/stderr") == 1 && $(wc -l <"$OUT/stderr") == 1 ]] ||
    { cat "$OUT/stderr" >&2; fail "talux did not say why in one line"; }
  grep -qF -- "$want" "$OUT/stderr" || { cat "$OUT/stderr" >&2; fail "talux's message does not hold: $want"; }
  [[ -z $(find "$GP" -maxdepth 1 -iname TALUX.LOG) ]] || fail "TALUX ran"
  expect_nothing_left
}

run_case "refused: a Linux path as GP directory" \
  refused_journey '/home/ham/gp' line 'the GP directory "/HOME/HAM/GP" (velomar.cfg line 10) is a Linux path'
run_case "refused: a TNC device that does not exist" \
  refused_journey 'C:\\GP' "$S/no-such-tty" "VELOMAR_TNC=\"$S/no-such-tty\" does not exist"
run_case "refused: a TCP port where nothing answers" \
  refused_journey 'C:\\GP' closed 'VELOMAR_TNC="@": nothing answers at 127.0.0.1 port'
# /dev/stdin is the pane's own pty, the terminal talux runs in.
run_case "refused: the terminal talux runs in" \
  refused_journey 'C:\\GP' /dev/stdin 'VELOMAR_TNC="/dev/stdin" is "/dev/pts/'

# A device the user may not open. Root may open any, so then velomar and talux run
# as nobody, through the pane's wrapper; other users lose the mode bits of the pty.
not_openable() {
  local wrap=
  make_gp
  cfg_line 4 " 2 "
  cfg_line 10 'C:\\GP'
  if ((EUID == 0)); then
    command -v setpriv >/dev/null || fail "this case needs setpriv (util-linux) when run as root"
    local uid gid
    uid=$(id -u nobody) && gid=$(id -g nobody) || fail "there is no user nobody"
    # What nobody runs must be nobody's to reach: the program is copied.
    chmod 711 "$S" "$S/$CASE"
    chown -R "$uid:$gid" "$GP" "$TMP" "$RUNTIME"
    cp "$VELOMAR" "$S/$CASE/velomar" && chmod 755 "$S/$CASE/velomar" || fail "cannot copy velomar"
    VELOMAR=$S/$CASE/velomar
    wrap="setpriv --reuid=$uid --regid=$gid --clear-groups"
  fi
  start_line pty
  chmod 600 "$(realpath "$LINE/tnc")"
  ((EUID == 0)) || chmod 000 "$(realpath "$LINE/tnc")"
  run_refused "$LINE/tnc" "$wrap"
  [[ $(wc -l <"$OUT/stderr") == 1 ]] || { cat "$OUT/stderr" >&2; fail "talux did not say why in one line"; }
  grep -qF "you may not read and write \"$LINE/tnc\" (VELOMAR_TNC)" "$OUT/stderr" &&
    grep -qF dialout "$OUT/stderr" || { cat "$OUT/stderr" >&2; fail "talux did not name the device and the dialout group"; }
  expect_nothing_left
}
if ((EUID == 0)); then
  run_case "refused: a TNC device the user may not open (as nobody)" not_openable
else
  run_case "refused: a TNC device the user may not open" not_openable
fi

# ------------------------------------------------------------------ the command alone

# wrap NAME [ARG]...: runs the command NAME in GP with the fake DOSBox, WRAP_ENV
# added; sets status; its standard output goes to OUT/out, its standard error to
# OUT/err.
wrap() {
  status=0
  LOG_STAMP=$(stat -c %.9Y "$S/$CASE/home/.local/state/velomar/dosbox.log" 2>/dev/null)
  (cd "$GP" && env HOME="$S/$CASE/home" TMPDIR="$TMP" XDG_RUNTIME_DIR="$RUNTIME" \
    DOSBOX="$SHIM/fake-dosbox" DOSBOX_STARTS="$OUT/dosbox.pids" DOSBOX_ARGS="$OUT/args" \
    "${WRAP_ENV[@]}" timeout 10 "$WRAPPERS/$1" "${@:2}") >"$OUT/out" 2>"$OUT/err" || status=$?
}

# expect_refusal WHAT WANT: the last wrap refused (status 2) in one line holding WANT
# and no byte of a control character, started nothing and wrote nothing.
expect_refusal() {
  local what=$1 want=$2
  ((status == 2)) || { cat "$OUT/err" >&2; fail "$what: status $status, expected 2"; }
  [[ $(wc -l <"$OUT/err") == 1 && ! -s $OUT/out ]] || { cat "$OUT/err" >&2; fail "$what: not one line on stderr"; }
  ! LC_ALL=C grep -q '[^[:print:]]' "$OUT/err" || fail "$what: the message holds control bytes"
  grep -qF -- "$want" "$OUT/err" || { cat "$OUT/err" >&2; fail "$what: the message does not hold: $want"; }
  (($(starts) == 0)) || fail "$what: DOSBox was started"
  [[ -z ${GP_STATE+set} || $(gp_state) == "$GP_STATE" ]] || fail "$what: GP's directory changed"
  [[ $(stat -c %.9Y "$S/$CASE/home/.local/state/velomar/dosbox.log" 2>/dev/null) == "$LOG_STAMP" ]] ||
    fail "$what: DOSBox's log was written"
  expect_nothing_left "$what"
}

# expect_started WHAT: the last wrap ended well, having started the fake DOSBox once,
# and left no private drive behind; its start is forgotten for the next wrap.
expect_started() {
  ((status == 0)) || { cat "$OUT/err" >&2; fail "$1: status $status, expected 0"; }
  (($(starts) == 1)) || fail "$1: DOSBox was started $(starts) times"
  : >"$OUT/dosbox.pids"
  expect_nothing_left "$1"
}

# The line that attaches COM N that the fake DOSBox was given, if any.
attached() {
  grep '^config -set "serial ' "$OUT/args"
}

# Each VALUE of VELOMAR_TNC (@ stands for the case's directory) is refused with a
# line that holds WANT. Devices that are no terminal pass every other check.
bad_tnc() {
  make_gp
  mkdir -p "$S/$CASE/dev dir"
  : >"$S/$CASE/plain"
  mkfifo "$S/$CASE/fifo"
  ln -s "$S/$CASE/gone" "$S/$CASE/dangling"
  ln -s /dev/null "$S/$CASE/null-link"
  GP_STATE=$(gp_state)
  local value want
  while IFS='|' read -r value want; do
    value=${value//@/$S/$CASE}
    want=${want//@/$S/$CASE}
    WRAP_ENV=("VELOMAR_TNC=$value")
    wrap talux -2 GP286
    expect_refusal "VELOMAR_TNC=$value" "$want"
  done <<'EOF'
|VELOMAR_TNC is set but empty; set it to the TNC's serial device
ttyUSB0|VELOMAR_TNC="ttyUSB0" is neither an absolute path nor tcp:HOST:PORT
@/dev dir|VELOMAR_TNC="@/dev dir" is a directory, not the TNC's serial device
@/plain|VELOMAR_TNC="@/plain" is a regular file, not the TNC's serial device
@/fifo|VELOMAR_TNC="@/fifo" is not a character device
@/dangling|VELOMAR_TNC="@/dangling" is a link to nothing
@/gone|VELOMAR_TNC="@/gone" does not exist
/dev/null|VELOMAR_TNC="/dev/null" is no terminal device (a serial port, a USB or Bluetooth serial adapter, a pty), so DOSBox cannot make it COM2
/dev/zero|VELOMAR_TNC="/dev/zero" is no terminal device
@/null-link|VELOMAR_TNC="@/null-link" is no terminal device
/dev/tty|VELOMAR_TNC="/dev/tty" is "/dev/tty", a terminal to type in, not the TNC's serial device
/dev/console|VELOMAR_TNC="/dev/console" is "/dev/console", a terminal to type in
/dev/ptmx|VELOMAR_TNC="/dev/ptmx" is "/dev/ptmx", a terminal to type in
tcp:|VELOMAR_TNC="tcp:" is not of the form tcp:HOST:PORT
tcp:localhost|VELOMAR_TNC="tcp:localhost" is not of the form tcp:HOST:PORT
tcp:localhost:|VELOMAR_TNC="tcp:localhost:" is not of the form tcp:HOST:PORT
tcp::8001|VELOMAR_TNC="tcp::8001" is not of the form tcp:HOST:PORT
tcp:::1:8001|VELOMAR_TNC="tcp:::1:8001" is not of the form tcp:HOST:PORT
tcp:[::1]:8001|VELOMAR_TNC="tcp:[::1]:8001" is an IPv6 address, and DOSBox connects over IPv4 only
tcp:local host:8001|names the host "local host", which is no host name or IPv4 address
tcp:-x:8001|names the host "-x", which is no host name or IPv4 address
tcp:localhost:0|names the port "0"; a TCP port is a number from 1 to 65535
tcp:localhost:65536|names the port "65536"; a TCP port is a number from 1 to 65535
tcp:localhost:80x|names the port "80x"; a TCP port is a number from 1 to 65535
EOF
  # A pty passes; ports other than COM1 to COM4 do not, whatever the device.
  hold_pty
  WRAP_ENV=("VELOMAR_TNC=$LINE/tnc")
  wrap talux -5 GP286
  expect_refusal "COM5" "talux was asked for COM5, but DOSBox has COM1 to COM4 only"
  wrap talux +0 GP286
  expect_refusal "COM0" "talux was asked for COM0"
  wrap talux -123456789012345678901234567890 GP286
  expect_refusal "a long port number" "talux was asked for COM123456789012345678901234567890"
  if ((EUID == 0)); then
    # A device whose real path DOSBox cannot be given.
    mkdir -p "$S/$CASE/a b"
    mknod "$S/$CASE/a b/null" c 1 3 || fail "mknod"
    ln -s "$S/$CASE/a b/null" "$S/$CASE/link"
    WRAP_ENV=("VELOMAR_TNC=$S/$CASE/link")
    wrap talux -2 GP286
    expect_refusal "a blank in the device's path" "a path that DOSBox cannot be given"
  fi
}
run_case "VELOMAR_TNC: each bad value is refused by name before DOSBox starts" bad_tnc

# What DOSBox is told for each good VELOMAR_TNC, for talux -N and +N only.
good_tnc() {
  make_gp
  hold_pty
  local pty
  pty=$(realpath "$LINE/tnc")
  # A leading zero is the same port; a link is resolved and given relative to /dev.
  WRAP_ENV=("VELOMAR_TNC=$LINE/tnc")
  wrap talux -02 GP286
  expect_started "talux -02 with a pty"
  expect_file <(attached) "COM2's line" "config -set \"serial serial2=directserial realport:..$pty\""
  # A TCP port that answers, by name or by address: DOSBox gets the relay to it, on
  # the loopback.
  python3 "$here/responder.py" "$OUT/record" ACK "$OUT/block" tcp "$OUT/tcp.port" 2>"$OUT/responder.err" &
  echo $! >"$OUT/responder.helper.pid"
  wait_until "the responder's port" test -s "$OUT/tcp.port" || fail "the responder did not listen"
  local tcp_port
  tcp_port=$(<"$OUT/tcp.port")
  local value
  for value in "tcp:localhost:$tcp_port" "tcp:127.0.0.1:$tcp_port" "tcp:localhost:0$tcp_port"; do
    WRAP_ENV=("VELOMAR_TNC=$value")
    wrap talux +3 GP286
    expect_started "talux +3 with $value"
    attached | grep -qxE 'config -set "serial serial3=nullmodem server:127\.0\.0\.1 port:[0-9]+ transparent:1"' ||
      fail "COM3's line is not the relay's port: $(attached)"
  done
  # DOSBox could not connect after all (the modem program gone since the check), or
  # open the device (unplugged): it ran the DOS program without COM N, and says so
  # only in its log. An earlier run's line in a log added to does not count.
  local says
  for says in "Serial3: Connection failed." 'Serial3: Serial Port "../dev/pts/9" could not be opened.'; do
    # What DOSBox's own setting for COM3 did before does not count.
    WRAP_ENV=("VELOMAR_TNC=tcp:localhost:$tcp_port" "DOSBOX_SAYS=$says"$'\n'"Serial3: Connected to 127.0.0.1")
    wrap talux +3 GP286
    ((status == 0)) && [[ ! -s $OUT/err ]] || fail "'$says' before a connection counted: status $status, $(cat "$OUT/err")"
    : >"$OUT/dosbox.pids"
    WRAP_ENV=("VELOMAR_TNC=tcp:localhost:$tcp_port" "DOSBOX_SAYS=$says")
    wrap talux +3 GP286
    ((status == 1)) || fail "DOSBox saying '$says': status $status, expected 1"
    expect_file "$OUT/err" "what talux said of '$says'" \
      "talux: DOSBox could not attach COM3 to VELOMAR_TNC=\"tcp:localhost:$tcp_port\" (its log says: $says), so the DOS program ran without the TNC"
    : >"$OUT/dosbox.pids"
    WRAP_ENV+=("DOSBOX_LOG=$S/$CASE/added.log")
    wrap talux +3 GP286
    WRAP_ENV=("VELOMAR_TNC=tcp:localhost:$tcp_port" "DOSBOX_LOG=$S/$CASE/added.log")
    wrap talux +3 GP286
    ((status == 0)) && [[ ! -s $OUT/err ]] || fail "an earlier run's '$says' counted: status $status, $(cat "$OUT/err")"
    : >"$OUT/dosbox.pids"
  done
  kill "$(<"$OUT/responder.helper.pid")"

  # tovik and readme, and talux without a port, leave the ports to DOSBox's config
  # and say nothing of them.
  printf '@echo off\r\n' >"$GP/TOVIK.BAT"
  printf '@echo off\r\n' >"$GP/README.BAT"
  local cmd tnc_env
  for tnc_env in "VELOMAR_TNC=not even checked" ""; do
    WRAP_ENV=()
    [[ -n $tnc_env ]] && WRAP_ENV=("$tnc_env")
    for cmd in "tovik config.1k2" "readme" "talux GP286"; do
      # shellcheck disable=SC2086  # the command and its arguments
      wrap $cmd
      expect_started "$cmd"
      [[ -z $(attached) ]] || fail "$cmd attached a port: $(attached)"
      [[ ! -s $OUT/err ]] || { cat "$OUT/err" >&2; fail "$cmd said something"; }
    done
  done
  # Without a TNC named no port is attached either, and one line says what DOSBox's
  # own settings make COM N: no TNC for GP when it is disabled or a dummy.
  WRAP_ENV=()
  wrap talux +4 GP286
  expect_started "talux +4 without VELOMAR_TNC"
  [[ -z $(attached) ]] || fail "talux attached a port without VELOMAR_TNC"
  expect_file "$OUT/err" "what talux said" \
    "talux: no TNC is named and DOSBox makes COM4 disabled (serial4=disabled), so GP will have no TNC; name it with \"tnc =\" in $S/$CASE/home/.config/velomar/velomar.conf or with VELOMAR_TNC"
}
run_case "VELOMAR_TNC: what DOSBox is told for each kind, and when it is not set" good_tnc

# After the TNC driver, DOSBox runs TXEMPTY.COM for COM N from a drive of its own,
# then ends; the bytes talux writes there are the ones txempty.asm assembles to.
txempty() {
  make_gp
  nasm -f bin -o "$OUT/TXEMPTY.COM" "$root/dosbox/txempty.asm" || fail "nasm could not assemble txempty.asm"
  WRAP_ENV=()
  wrap talux -3 GP286
  expect_started "talux -3"
  cmp "$OUT/args.txempty" "$OUT/TXEMPTY.COM" || fail "the TXEMPTY.COM talux writes is not txempty.asm's"
  sed -n '/^call /,$p' "$OUT/args" | grep -vx -- -c | sed 's/^mount Y ".*"$/mount Y "..."/' >"$OUT/after"
  expect_file "$OUT/after" "what DOSBox runs after the driver" \
    "call TALUX -3 GP286" "mount -u Y >nul" 'mount Y "..."' 'Y:\TXEMPTY 3' exit
  # The DOS program's own drive Y: the wait's drive is X.
  cfg_line 10 'Y:\\GP'
  wrap talux +1 GP286
  expect_started "talux +1 with GP on Y:"
  grep -qx 'X:\\TXEMPTY 1' "$OUT/args" || fail "TXEMPTY did not run from X: $(cat "$OUT/args")"
  # Without a port: the DOS program, then the end.
  printf '@echo off\r\n' >"$GP/TOVIK.BAT"
  wrap tovik config.1k2
  expect_started "tovik"
  [[ $(tail -n 3 "$OUT/args" | tr '\n' ' ') == "call TOVIK config.1k2 -c exit " ]] ||
    fail "tovik waits for a port: $(cat "$OUT/args")"
}
run_case "DOSBox ends only after COM N's UART has sent everything" txempty

# DOSBox's messages go to a log file: by default the one in the user's state
# directory, written anew each run; DOSBOX_LOG's added to. A failing DOSBox's status
# is talux's, with one line that says where the messages are.
dosbox_messages() {
  make_gp
  local default=$S/$CASE/home/.local/state/velomar/dosbox.log
  local env want_file want_lines
  while IFS='|' read -r env want_file want_lines; do
    env=${env//@/$S/$CASE}
    want_file=${want_file//@/$S/$CASE}
    rm -rf "$S/$CASE/home/.local" "$S/$CASE/state" "$S/$CASE/chosen.log"
    WRAP_ENV=("$env")
    wrap talux -2 GP286
    expect_started "$env, the first run"
    wrap talux -2 GP286
    expect_started "$env, the second run"
    [[ ! -s $OUT/out ]] || fail "$env: DOSBox's messages went to the terminal: $(cat "$OUT/out")"
    [[ $(grep -c '^fake DOSBox on' "$want_file") == "$want_lines" ]] ||
      fail "$env: $want_file does not hold DOSBox's messages $((want_lines / 2)) times: $(cat "$want_file")"
  done <<'EOF'
XDG_STATE_HOME=|@/home/.local/state/velomar/dosbox.log|2
XDG_STATE_HOME=@/state|@/state/velomar/dosbox.log|2
XDG_STATE_HOME=relative/state|@/home/.local/state/velomar/dosbox.log|2
DOSBOX_LOG=@/chosen.log|@/chosen.log|4
EOF
  WRAP_ENV=(DOSBOX_STATUS=3)
  wrap talux -2 GP286
  ((status == 3)) || fail "a failing DOSBox: status $status, expected 3"
  expect_file "$OUT/err" "what talux said of a failing DOSBox" \
    "talux: no TNC is named and DOSBox makes COM2 a dummy (serial2=dummy), so GP will have no TNC; name it with \"tnc =\" in $S/$CASE/home/.config/velomar/velomar.conf or with VELOMAR_TNC" \
    "talux: DOSBox ended with status 3; its messages are in \"$default\""
  : >"$OUT/dosbox.pids"
  # Where no log can be made (a HOME that is a file), the messages stay on the terminal.
  : >"$S/$CASE/a-file"
  printf '@echo off\r\n' >"$GP/README.BAT"
  WRAP_ENV=("HOME=$S/$CASE/a-file")
  wrap readme
  expect_started "no log"
  grep -q 'fake DOSBox on stdout' "$OUT/out" && grep -q 'fake DOSBox on stderr' "$OUT/err" ||
    fail "without a log DOSBox's messages were lost"
}
run_case "DOSBox's messages go to a log file" dosbox_messages

# The private drive is made in XDG_RUNTIME_DIR when it is the user's own at mode 700,
# else in TMPDIR when no other user may rename what is in it, else in /tmp.
private_drive() {
  make_gp
  local runtime runtime_mode runtime_owner tmpdir tmpdir_mode tmpdir_owner want made
  while read -r runtime runtime_mode runtime_owner tmpdir tmpdir_mode tmpdir_owner want; do
    # Only root can give a directory to another user.
    [[ $runtime_owner$tmpdir_owner == meme ]] || ((EUID == 0)) || continue
    chown "${runtime_owner/me/$EUID}" "$RUNTIME" && chmod "$runtime_mode" "$RUNTIME" &&
      chown "${tmpdir_owner/me/$EUID}" "$TMP" && chmod "$tmpdir_mode" "$TMP" ||
      fail "cannot set up the directories"
    case $runtime in run) runtime=$RUNTIME ;; -) runtime= ;; esac
    case $tmpdir in tmp) tmpdir=$TMP ;; esac
    case $want in run) want=$RUNTIME ;; tmp) want=$TMP ;; esac
    local setting="XDG_RUNTIME_DIR=$runtime ($runtime_mode, $runtime_owner's) TMPDIR=$tmpdir ($tmpdir_mode, $tmpdir_owner's)"
    WRAP_ENV=("XDG_RUNTIME_DIR=$runtime" "TMPDIR=$tmpdir")
    wrap talux -2 GP286
    made=$(sed -n 's/^mount C "\(.*\)\/drive"$/\1/p' "$OUT/args")
    [[ ${made%/velomar-dosbox.*} == "$want" ]] || fail "$setting: the drive was made in $made, not in $want"
    [[ ! -e $made ]] || fail "$setting: the private drive $made was left behind"
    expect_started "$setting"
  done <<'EOF'
run 700 me tmp 755 me run
run 755 me tmp 755 me tmp
run 770 me tmp 700 me tmp
- 700 me tmp 755 me tmp
run 700 me tmp 777 me run
- 700 me tmp 777 me /tmp
- 700 me tmp 1777 me tmp
- 700 me relative 755 me /tmp
run 700 nobody tmp 755 me tmp
- 700 me tmp 700 nobody /tmp
EOF
  chown "$EUID" "$RUNTIME" "$TMP"
}
run_case "the private drive is made only where no other user can reach it" private_drive

# The mount line and the cd line the fake DOSBox was given for the DOS program.
mount_and_cd() {
  sed '/^call /q' "$OUT/args" | grep -E '^(mount [A-Z] |[A-Z]:$|cd )' | sed 's/^mount \([A-Z]\) .*/mount \1/'
}

bad_settings() {
  make_gp
  WRAP_ENV=()
  local value want
  while IFS='|' read -r value want; do
    cfg_line 10 "$value"
    GP_STATE=$(gp_state)
    wrap talux -2 GP286
    expect_refusal "line 10 ${value@Q}" "$want"
    grep -qF "in Change Settings enter the DOS directory of GP" "$OUT/err" ||
      fail "line 10 ${value@Q}: the message does not say what to enter"
  done <<'EOF'
/home/ham/gp|"/HOME/HAM/GP" (velomar.cfg line 10) is a Linux path
C:/GP|"C:/GP" (velomar.cfg line 10) is a Linux path
GP|"GP" (velomar.cfg line 10) does not begin with a drive letter
\\\\SERVER\\GP|"\\SERVER\GP" (velomar.cfg line 10) does not begin with a drive letter
C:GP|"C:GP" (velomar.cfg line 10) does not begin at the root
Z:\\GP|"Z:\GP" (velomar.cfg line 10) is on drive Z:, which is DOSBox's own
C:\\GP\\|"C:\GP\" (velomar.cfg line 10) ends in a backslash
C:\\GP\\\\USER|"C:\GP\\USER" (velomar.cfg line 10) holds two backslashes in a row
C:\\MY GP|"C:\MY GP" (velomar.cfg line 10) holds a blank
C:\\PACKETRADIO|holds "PACKETRADIO", which is no DOS name
C:\\GP.LONG|holds "GP.LONG", which is no DOS name
C:\\A.B.C|holds "A.B.C", which is no DOS name
C:\\G*P|holds "G*P", which is no DOS name
C:\\%PATH%|holds "%PATH%", which is no DOS name
C:\\GP;X|holds "GP;X", which is no DOS name
C:\\..|holds the name ..
C:\\HAM\\.\\GP|holds the name .
C:\\CON|holds CON, which is the name of a DOS device
C:\\HAM\\LPT1.TXT|holds LPT1.TXT, which is the name of a DOS device
C:\\GP\t|"C:\GP<09>" (velomar.cfg line 10) holds a character that is no printable ASCII
C:\\\x1b[2JGP|"C:\<1B>[2JGP" (velomar.cfg line 10) holds a character
C:\\G\xc3\x84P|"C:\G<C3><84>P" (velomar.cfg line 10) holds a character
C:\\GP\x7f|"C:\GP<7F>" (velomar.cfg line 10) holds a character
C:\\GP\xff|"C:\GP<FF>" (velomar.cfg line 10) holds a character
C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\HHHHHH.XYZ|is longer than DOS's 64 characters after the drive
EOF

  # Read as the program reads it: NUL bytes dropped, CR or LF ends the line, blanks cut.
  cfg_line 10 '  c:\\h\x00am\\gp  \rrest'
  wrap talux -2 GP286
  expect_args_mount_cd 'mount C' 'C:' 'cd \HAM\GP'
  # The longest that DOS holds, and a name of every kind of DOS character.
  cfg_line 10 'D:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\HHHHH.XYZ'
  wrap talux -2 GP286
  expect_args_mount_cd 'mount D' 'D:' 'cd \AAAAAAAA\BBBBBBBB\CCCCCCCC\DDDDDDDD\EEEEEEEE\FFFFFFFF\HHHHH.XYZ'
  cfg_line 10 'Y:\\!#$&'"'"'()-\\@^_`{}~.1-A'
  wrap talux -2 GP286
  expect_args_mount_cd 'mount Y' 'Y:' 'cd \!#$&'"'"'()-\@^_`{}~.1-A'
  # A file of LF-ended lines (made with a Linux editor) has its lines as with CR LF.
  cfg_line 10 'D:\\HAM\\GP'
  sed -i 's/\r$//' "$GP/velomar.cfg"
  wrap talux -2 GP286
  expect_args_mount_cd 'mount D' 'D:' 'cd \HAM\GP'
  # Fewer than 10 lines, or no velomar.cfg, give C:\GP; so does C: alone its root.
  printf ';VELOMAR config\r\n' >"$GP/velomar.cfg"
  wrap talux -2 GP286
  expect_args_mount_cd 'mount C' 'C:' 'cd \GP'
  rm "$GP/velomar.cfg"
  wrap talux -2 GP286
  expect_args_mount_cd 'mount C' 'C:' 'cd \GP'
  # A VELOMAR.CFG in another case is read when there is no velomar.cfg.
  cp "$E2E_DEMO/velomar.cfg" "$GP/VELOMAR.CFG"
  python3 -c 'import sys; p=sys.argv[1]; d=open(p,"rb").read().replace(b"\r\nC:\\GP\r\n", b"\r\nB:\\HAM\r\n"); open(p,"wb").write(d)' "$GP/VELOMAR.CFG"
  wrap talux -2 GP286
  expect_args_mount_cd 'mount B' 'B:' 'cd \HAM'
  # The program reads at most 1 MiB, and a larger file not at all: C:\GP.
  rm "$GP/VELOMAR.CFG"
  local mib=1048576
  cp "$E2E_DEMO/velomar.cfg" "$GP/velomar.cfg"
  cfg_line 10 'D:\\HAM'
  head -c $((mib - $(wc -c <"$GP/velomar.cfg"))) /dev/zero | tr '\0' x >>"$GP/velomar.cfg"
  wrap talux -2 GP286
  expect_args_mount_cd 'mount D' 'D:' 'cd \HAM'
  echo >>"$GP/velomar.cfg"
  wrap talux -2 GP286
  expect_args_mount_cd 'mount C' 'C:' 'cd \GP'
  # A line 10 of almost 1 MiB is refused in one short line.
  cfg_line 10 'D:\\LONG'
  python3 - "$GP/velomar.cfg" $mib <<'PY'
import sys
path, size = sys.argv[1], int(sys.argv[2])
data = open(path, "rb").read().replace(b"D:\\LONG", b"D:\\" + b"A" * size)
open(path, "wb").write(data[:size])
PY
  GP_STATE=$(gp_state)
  wrap talux -2 GP286
  expect_refusal "a line 10 of almost 1 MiB" "the GP directory \"D:\\AAAAAAAAAA"
  grep -qF 'AAA..." (velomar.cfg line 10) is longer than' "$OUT/err" && (($(wc -c <"$OUT/err") < 400)) ||
    fail "the long line 10 is not shown cut: $(head -c 400 "$OUT/err")"
}
expect_args_mount_cd() {
  ((status == 0)) || { cat "$OUT/err" >&2; fail "status $status, expected 0"; }
  expect_file <(mount_and_cd) "the drive and directory given to DOSBox" "$@"
  : >"$OUT/dosbox.pids"
  expect_nothing_left
}
run_case "velomar.cfg line 10: each value that is no DOS directory is refused by name" bad_settings

# Every byte after C:\G on line 10: given to DOSBox as the program reads the line
# (NUL dropped, CR ends it, blanks cut, a-z upper case) when that is a DOS directory
# of the names the wrapper takes (letters, digits and ! # $ & ' ( ) - @ ^ _ ` { } ~),
# otherwise refused in one line.
every_byte() {
  make_gp
  WRAP_ENV=()
  mkdir -p "$S/$CASE/cfg"
  python3 - "$GP/velomar.cfg" "$S/$CASE/cfg" <<'EOF2'
import sys
template, folder = sys.argv[1], sys.argv[2]
lines = open(template, "rb").read().split(b"\r\n")
names = set(b"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$&'()-@^_`{}~")
with open(folder + "/expected", "w", encoding="latin-1") as expected:
    for b in range(256):
        lines[9] = b"C:\\G" + bytes([b])
        open("%s/%d" % (folder, b), "wb").write(b"\r\n".join(lines))
        read = lines[9].split(b"\x1a")[0].replace(b"\0", b"").replace(b"\n", b"\r").split(b"\r")[0].strip(b" ")
        read = bytes(c - 32 if 97 <= c <= 122 else c for c in read)
        ok = all(c in names for c in read[3:])
        expected.write("%d ok %s\n" % (b, read[2:].decode()) if ok else "%d refused -\n" % b)
EOF2
  local b verdict dir
  while read -r b verdict dir; do
    cp "$S/$CASE/cfg/$b" "$GP/velomar.cfg"
    GP_STATE=$(gp_state)
    wrap talux -2 GP286
    if [[ $verdict == ok ]]; then
      ((status == 0)) || { cat "$OUT/err" >&2; fail "byte $b: refused, expected to be read as C:$dir"; }
      (($(starts) == 1)) || fail "byte $b: DOSBox was started $(starts) times"
      grep -qxF "cd $dir" "$OUT/args" || fail "byte $b: not given to DOSBox as C:$dir: $(cat "$OUT/args")"
      : >"$OUT/dosbox.pids"
      expect_nothing_left "byte $b"
    else
      expect_refusal "byte $b" 'in Change Settings enter the DOS directory of GP'
    fi
  done <"$S/$CASE/cfg/expected"
}
run_case "velomar.cfg line 10: every byte value" every_byte

# Settings files of random lines and line ends (CR LF, CR, LF, LF CR, NUL bytes,
# Ctrl-Z), and what line 10 of each is to the program (the reader is written after
# the program's: the file ends at a Ctrl-Z; a line ends at CR, which takes an LF after
# it along, or at an LF; NUL bytes are dropped; blanks cut, a-z upper case, C:\GP when
# empty or past the end), shown as the wrapper shows it.
random_settings() {
  mkdir -p "$S/random"
  python3 - "$S/random" <<'EOF2'
import random, sys
folder = sys.argv[1]
rng = random.Random(8)
values = [b"C:\\GP", b"c:\\gp", b"  D:\\HAM\\GP ", b"", b"   ", b"C:\\", b"E:\\A\\B\\C",
          b"C:\\G\0P", b"\0", b"/home/gp", b"C:\\MY GP", b";comment", b" 2 ", b"PA3XYZ", b"F:\\\x1aX"]
ends = [b"\r\n", b"\r\n", b"\r", b"\n", b"\n\r", b"\r\r\n", b"\n\r\n"]

def program_line10(data):
    data = data.split(b"\x1a")[0].replace(b"\0", b"")
    pos, end, line = 0, len(data), b""
    for _ in range(10):
        if pos >= end:
            line = b""
            break
        out = bytearray()
        while pos < end:
            ch = data[pos]
            pos += 1
            if ch == 13:
                if pos < end and data[pos] == 10:
                    pos += 1
                break
            if ch == 10:
                if pos < end and data[pos] == 13:
                    pos += 1
                break
            out.append(ch)
        line = bytes(out)
    line = bytes(c - 32 if 97 <= c <= 122 else c for c in line.strip(b" "))
    return line or b"C:\\GP"

def shown(value):
    return "".join(chr(c) if 32 <= c < 127 else "<%02X>" % c for c in value)

with open(folder + "/expected", "w") as expected:
    for n in range(150):
        count = rng.randint(7, 14)
        data = b"".join(rng.choice(values) + rng.choice(ends) for _ in range(count))
        if rng.random() < 0.3:
            data = data.rstrip(b"\r\n")
        open("%s/%d" % (folder, n), "wb").write(data)
        expected.write("%d\t%s\n" % (n, shown(program_line10(data))))
EOF2
}
random_settings || fail "cannot make the random settings files"

# For each random settings file, the wrapper gives DOSBox the directory that line 10
# is to the program, or refuses naming it.
read_as_program() {
  make_gp
  WRAP_ENV=()
  unset GP_STATE
  local n want got
  while IFS=$'\t' read -r n want; do
    cp "$S/random/$n" "$GP/velomar.cfg"
    wrap talux -2 GP286
    if ((status == 0)); then
      got=$(mount_and_cd | tr '\n' ' ')
      local drive=${want%%:*} path=${want#?:}
      path=${path#\\}
      local expected="mount $drive $drive: "
      [[ -n $path ]] && expected+="cd \\$path "
      [[ $got == "$expected" ]] || fail "file $n: line 10 is $want to the program, DOSBox got: $got"
      : >"$OUT/dosbox.pids"
    else
      ((status == 2)) || fail "file $n: status $status"
      grep -qF "the GP directory \"$want\" (velomar.cfg line 10)" "$OUT/err" ||
        fail "file $n: line 10 is \"$want\" to the program, but: $(cat "$OUT/err")"
    fi
    expect_nothing_left "file $n"
  done <"$S/random/expected"
}
run_case "velomar.cfg line 10 is read as the program reads it (random files)" read_as_program

# The reader above is the program's: for some of those files, the GP directory that
# velomar's View Settings shows is the one the wrapper took.
program_agrees() {
  local n want shown_dir tested=0
  while IFS=$'\t' read -r n want; do
    [[ $want == *'<'* ]] && continue  # shown differently on the screen
    ((n % 5 == 0)) || continue
    run_dirs "$CASE"
    rm -rf "$GP"
    mkdir -p "$GP"
    cp "$E2E_DEMO/config.1k2" "$E2E_DEMO/config.9k6" "$GP/"
    cp "$S/random/$n" "$GP/velomar.cfg"
    rm -f "$OUT/status"
    start_velomar -- 6
    wait_until "the settings view" settings_shown || { show_screen_now; fail "file $n: no settings view"; }
    shown_dir=$(tm capture-pane -p -t "=$RUN:" | sed -n 's/^ *Your GP directory is //p' | sed 's/ *$//')
    [[ $shown_dir == "$want" ]] || fail "file $n: velomar shows $shown_dir, the wrapper's reader took $want"
    tm kill-session -t "=$RUN"
    tested=$((tested + 1))
  done <"$S/random/expected"
  ((tested >= 5)) || fail "only $tested files were compared"
}
settings_shown() {
  tm capture-pane -p -t "=$RUN:" 2>/dev/null | grep -q 'Your GP directory is'
}
run_case "velomar shows the GP directory that the wrapper takes" program_agrees

# ------------------------------------------------------------------ the station's own file

# conf TEXT: the case's velomar.conf (in its HOME's .config) holds TEXT.
conf() {
  CONF=$S/$CASE/home/.config/velomar/velomar.conf
  mkdir -p "${CONF%/*}"
  printf '%s' "$1" >"$CONF"
}

# Each kind of bad line in velomar.conf is one line naming the file and the line,
# and nothing starts, whatever the command.
bad_station_file() {
  make_gp
  printf '@echo off\r\n' >"$GP/TOVIK.BAT"
  printf '@echo off\r\n' >"$GP/README.BAT"
  GP_STATE=$(gp_state)
  WRAP_ENV=()
  local text want cmd
  while IFS='|' read -r text want; do
    conf "$(printf '%b' "$text")"
    for cmd in "talux -2 GP286" "tovik config.1k2" readme; do
      # shellcheck disable=SC2086  # the command and its arguments
      wrap $cmd
      expect_refusal "velomar.conf ${text@Q}, $cmd" "${cmd%% *}: ${want//@/$CONF}"
    done
  done <<'CASES'
tnc = ttyUSB0\n|@ line 1 gives tnc "ttyUSB0", which is neither an absolute path nor tcp:HOST:PORT
# my station\n\ntnc =\n|@ line 3 gives tnc no value
port = 2\n|@ line 1 names the key "port", which is unknown; the keys are tnc, dosbox, dosbox_conf and dosbox_log
tnc /dev/ttyUSB0\n|@ line 1 holds "tnc /dev/ttyUSB0", which is no key = value line
dosbox = /usr/bin/dosbox\ndosbox_log = dosbox.log\n|@ line 2 gives dosbox_log "dosbox.log", a relative path
dosbox_conf = gp.conf\n|@ line 1 gives dosbox_conf "gp.conf", a relative path
tnc = /dev/ttyS0\ntnc = /dev/ttyS1\n|@ line 2 gives tnc a second time (it was given on @ line 1)
CASES
  # A file that cannot be read: a directory in its place, one without read permission.
  rm "$CONF" && mkdir "$CONF"
  wrap talux -2 GP286
  expect_refusal "velomar.conf a directory" "talux: cannot read $CONF ("
  rmdir "$CONF" && conf "tnc = /dev/ttyS0" && chmod 000 "$CONF"
  if ((EUID != 0)); then
    wrap talux -2 GP286
    expect_refusal "velomar.conf unreadable" "talux: cannot read $CONF (Permission denied)"
  fi
  rm -f "$CONF"
  wrap readme
  ((status == 0)) || { cat "$OUT/err" >&2; fail "without velomar.conf: status $status"; }
}
run_case "velomar.conf: each bad line is one line naming the file and line; nothing starts" bad_station_file

# The file's tnc is used, named by its line; VELOMAR_TNC overrides it.
station_tnc() {
  make_gp
  hold_pty
  WRAP_ENV=()
  conf "# the station's TNC"$'\n'"tnc = $LINE/tnc"$'\n'
  wrap talux -2 GP286
  expect_started "tnc in velomar.conf"
  expect_file <(attached) "COM2's line" "config -set \"serial serial2=directserial realport:..$(realpath "$LINE/tnc")\""
  conf "tnc = /dev/null"$'\n'
  GP_STATE=$(gp_state)
  wrap talux -2 GP286
  expect_refusal "tnc = /dev/null in velomar.conf" "talux: \"/dev/null\" ($CONF line 1) is no terminal device"
  WRAP_ENV=("VELOMAR_TNC=$LINE/tnc")
  wrap talux +1 GP286
  expect_started "VELOMAR_TNC over the file's tnc"
  expect_file <(attached) "COM1's line" "config -set \"serial serial1=directserial realport:..$(realpath "$LINE/tnc")\""
  WRAP_ENV=("VELOMAR_TNC=/dev/zero")
  conf "tnc = $LINE/tnc"$'\n'
  wrap talux +1 GP286
  expect_refusal "VELOMAR_TNC=/dev/zero over a good tnc" 'talux: VELOMAR_TNC="/dev/zero" is no terminal device'
}
run_case "velomar.conf: its tnc is used, VELOMAR_TNC overrides it" station_tnc

# Without a display and without SDL_VIDEODRIVER, DOSBox is not started; the user's
# SDL_VIDEODRIVER, or a display, lets it start.
no_display() {
  make_gp
  printf '@echo off\r\n' >"$GP/TOVIK.BAT"
  printf '@echo off\r\n' >"$GP/README.BAT"
  GP_STATE=$(gp_state)
  local cmd
  for cmd in "talux -2 GP286" "tovik config.1k2" readme; do
    WRAP_ENV=(SDL_VIDEODRIVER=)
    # shellcheck disable=SC2086  # the command and its arguments
    wrap $cmd
    expect_refusal "no display, $cmd" "${cmd%% *}: there is no display for DOSBox's window"
    grep -qF "a desktop session, over ssh -X, or under Xvfb with a VNC server" "$OUT/err" ||
      fail "no display: the line does not say how to get one: $(cat "$OUT/err")"
  done
  # An X display that does not answer is no display either.
  python3 "$E2E_DIR/x_listener.py" 700 "$OUT/x.number" &
  echo $! >"$OUT/x.helper.pid"
  wait_until "the X display's socket" test -s "$OUT/x.number" || fail "no X display socket"
  local number
  number=$(<"$OUT/x.number")
  WRAP_ENV=(SDL_VIDEODRIVER= "DISPLAY=:$((number + 1))")
  wrap readme
  expect_refusal "a display that does not answer" "readme: the display DISPLAY=\":$((number + 1))\" does not answer"
  local env
  for env in "DISPLAY=:$number" "WAYLAND_DISPLAY=wayland-9" "SDL_VIDEODRIVER=x11"; do
    WRAP_ENV=(SDL_VIDEODRIVER= "$env")
    wrap readme
    expect_started "readme with $env"
  done
}
run_case "no display: DOSBox is not started, one line says how to get one" no_display

# What DOSBox's own [serial] makes COM N, without a TNC named: a dummy or disabled
# port is no TNC for GP, said; GP still runs. Another setting is told as it is.
no_tnc_named() {
  make_gp
  local port want
  while IFS='|' read -r port want; do
    WRAP_ENV=("DOSBOX_CONF=$HEADLESS")
    wrap talux "-$port" GP286
    expect_started "talux -$port without a TNC"
    [[ -z $(attached) ]] || fail "COM$port was attached without a TNC"
    expect_file "$OUT/err" "what talux said of COM$port" "talux: $want"
  done <<CASES
1|no TNC is named and DOSBox makes COM1 disabled (serial1=disabled), so GP will have no TNC; name it with "tnc =" in $S/$CASE/home/.config/velomar/velomar.conf or with VELOMAR_TNC
2|no TNC is named and DOSBox makes COM2 a dummy (serial2=dummy), so GP will have no TNC; name it with "tnc =" in $S/$CASE/home/.config/velomar/velomar.conf or with VELOMAR_TNC
3|no TNC is named, so COM3 is as DOSBox's own settings make it (serial3=directserial realport:velomar-no-such-tty in its [serial] section)
CASES
}
run_case "no TNC named: what DOSBox's own settings make COM N is said" no_tnc_named

# Each talux -N / +N adds one line to runs.log; tovik, readme and a refusal add none;
# a runs.log that is a link is not followed, and the run goes on.
run_log() {
  make_gp
  hold_pty
  local runs=$S/$CASE/home/.local/state/velomar/runs.log
  WRAP_ENV=()
  wrap talux -2 GP286
  expect_started "talux -2 without a TNC"
  WRAP_ENV=("VELOMAR_TNC=$LINE/tnc" "DOSBOX_SAYS=Serial3: Opening ../dev/pts/9")
  wrap talux +3 GP286
  expect_started "talux +3 with a TNC"
  WRAP_ENV=("VELOMAR_TNC=$LINE/tnc" DOSBOX_STATUS=4)
  wrap talux -1 GP286
  : >"$OUT/dosbox.pids"
  printf '@echo off\r\n' >"$GP/TOVIK.BAT"
  wrap tovik config.1k2
  : >"$OUT/dosbox.pids"
  WRAP_ENV=("VELOMAR_TNC=/dev/null")
  wrap talux -1 GP286
  local when='[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{2}:[0-9]{2}'
  local gp
  gp=$(cd "$GP" && pwd -P)
  [[ $(wc -l <"$runs") == 3 ]] || fail "runs.log holds not 3 lines: $(cat "$runs")"
  local line want
  for want in "\"$gp\" COM2 1200 baud, TNC none, DOSBox status 0, no TNC attached" \
    "\"$gp\" COM3 9600 baud, TNC VELOMAR_TNC=\"$LINE/tnc\", DOSBox status 0, TNC attached" \
    "\"$gp\" COM1 1200 baud, TNC VELOMAR_TNC=\"$LINE/tnc\", DOSBox status 4, TNC attachment not told in DOSBox's log"; do
    read -r line
    [[ $line =~ ^$when\ (.*)$ && ${BASH_REMATCH[1]} == "$want" ]] || fail "runs.log: $line, expected: $want"
  done <"$runs"
  # A link in runs.log's place: one line, the link's target untouched, the run as it was.
  : >"$S/$CASE/victim"
  mv "$runs" "$runs.old" && ln -s "$S/$CASE/victim" "$runs"
  WRAP_ENV=()
  wrap talux -2 GP286
  expect_started "talux -2 with runs.log a link"
  [[ ! -s $S/$CASE/victim ]] || fail "runs.log's link was followed"
  grep -qF "talux: cannot add this run to \"$runs\" (it is a symbolic link, which is not followed)" "$OUT/err" ||
    fail "the failed run log line was not said: $(cat "$OUT/err")"
}
run_case "runs.log: one line per talux -N/+N run" run_log

# dosbox.log by the program's link rule: a link there is not followed (its target
# keeps its content), a FIFO does not hang the command; each is one line, nothing starts.
log_not_followed() {
  make_gp
  GP_STATE=$(gp_state)
  local log=$S/$CASE/home/.local/state/velomar/dosbox.log
  mkdir -p "${log%/*}"
  echo "root's own file" >"$S/$CASE/victim"
  local env kind
  for env in "" "DOSBOX_LOG=$S/$CASE/chosen.log"; do
    [[ -n $env ]] && log=${env#*=}
    for kind in link fifo; do
      rm -f "$log"
      if [[ $kind == link ]]; then ln -s "$S/$CASE/victim" "$log"; else mkfifo "$log"; fi
      WRAP_ENV=()
      [[ -n $env ]] && WRAP_ENV=("$env")
      wrap talux -2 GP286
      ((status != 124)) || fail "$kind at $log: the command hung"
      expect_refusal "$kind at $log" "talux: cannot write "
      grep -qF "$log" "$OUT/err" || fail "$kind at $log: the log is not named: $(cat "$OUT/err")"
      [[ $(<"$S/$CASE/victim") == "root's own file" ]] || fail "$kind at $log: the link's target was changed"
    done
  done
}
run_case "dosbox.log: a link there is not followed, a FIFO does not hang" log_not_followed

# The private drive's parent must be closed to others all the way up: a directory of
# the user's own at mode 700 in a directory that others may rename in is not.
hostile_parents() {
  make_gp
  local open=$S/$CASE/open
  mkdir -p "$open/run" "$open/tmp"
  chmod 700 "$open/run" "$open/tmp"
  local mode want made
  for mode in 777 1777 775 755; do
    chmod "$mode" "$open"
    WRAP_ENV=("XDG_RUNTIME_DIR=$open/run" "TMPDIR=$open/tmp")
    wrap talux -2 GP286
    made=$(sed -n 's/^mount C "\(.*\)\/drive"$/\1/p' "$OUT/args")
    case $mode in 1777 | 755) want=$open/run ;; *) want=/tmp ;; esac
    [[ ${made%/velomar-dosbox.*} == "$want" ]] || fail "a parent of mode $mode: the drive was made in $made, not in $want"
    expect_started "a parent of mode $mode"
  done
  chmod 755 "$open"
}
run_case "the private drive's parents: each one above must be closed to others" hostile_parents

dosbox_missing() {
  make_gp
  GP_STATE=$(gp_state)
  status=0
  (cd "$GP" && env TMPDIR="$TMP" XDG_RUNTIME_DIR="$RUNTIME" DOSBOX="$S/no/dosbox" "$WRAPPERS/talux" -2 GP286) >"$OUT/out" 2>"$OUT/err" || status=$?
  ((status == 127)) || fail "status $status, expected 127"
  [[ $(wc -l <"$OUT/err") == 1 ]] || { cat "$OUT/err" >&2; fail "not one line"; }
  grep -qF "DOSBox \"$S/no/dosbox\" not found; install DOSBox (sudo apt-get install dosbox) or set DOSBOX" "$OUT/err" ||
    { cat "$OUT/err" >&2; fail "the message does not name the DOSBox and what to do"; }
  [[ $(gp_state) == "$GP_STATE" ]] || fail "something was written"
  expect_nothing_left
  # A name that is not on PATH.
  status=0
  (cd "$GP" && env TMPDIR="$TMP" XDG_RUNTIME_DIR="$RUNTIME" DOSBOX=dosbox-velomar-none "$WRAPPERS/talux" -2 GP286) >"$OUT/out" 2>"$OUT/err" || status=$?
  ((status == 127)) && grep -qF 'DOSBox "dosbox-velomar-none" not found' "$OUT/err" ||
    { cat "$OUT/err" >&2; fail "a DOSBOX not on PATH: status $status"; }
}
run_case "DOSBox missing: said by name, status 127, nothing written" dosbox_missing

# A run ended by a signal to its process group (a hangup, Ctrl-C, Ctrl-\, a TERM)
# while DOSBox runs, even one just starting, ends DOSBox, leaves no private drive
# behind, and ends the command by that same signal (so that the front end, as a
# shell, tells no failure of a Ctrl-C).
signalled() {
  local signal=$1 want=$2
  make_gp
  printf '@echo off\r\npause\r\n' >"$GP/TOVIK.BAT"  # waits for a key, which never comes
  local pid
  (cd "$GP" && exec env HOME="$S/$CASE/home" TMPDIR="$TMP" XDG_RUNTIME_DIR="$RUNTIME" PATH="$SHIM:$PATH" \
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy DOSBOX_CONF="$HEADLESS" \
    DOSBOX_STARTS="$OUT/dosbox.pids" python3 "$here/group_run.py" "$OUT/how" "$WRAPPERS/tovik" config.1k2) &
  pid=$!
  wait_until "DOSBox to run" test -s "$OUT/dosbox.pids" || fail "DOSBox did not start"
  [[ -n $(ls -A "$RUNTIME") ]] || fail "no private drive while DOSBox runs"
  kill "-$signal" -- "-$pid" || fail "cannot signal the run"
  local deadline=$((SECONDS + 15))
  while kill -0 "$pid" 2>/dev/null; do
    ((SECONDS < deadline)) || fail "the run did not end within 15 s of SIG$signal"
    sleep 0.1
  done
  local status=0
  wait "$pid" || status=$?
  ((status == want)) || fail "the run ended with status $status, expected $want"
  [[ $(<"$OUT/how") == "signal $((want - 128))" ]] || fail "tovik was not ended by SIG$signal: $(<"$OUT/how")"
  expect_nothing_left
  ! kill -0 "$(<"$OUT/dosbox.pids")" 2>/dev/null || fail "DOSBox still runs"
}
run_case "SIGTERM to a run as DOSBox starts: DOSBox ends, then the command by SIGTERM" signalled TERM 143
run_case "SIGINT (Ctrl-C) to a run: DOSBox ends, then the command by SIGINT" signalled INT 130
run_case "SIGQUIT (Ctrl-\\) to a run: DOSBox ends, then the command by SIGQUIT" signalled QUIT 131
run_case "SIGHUP to a run: DOSBox ends, then the command by SIGHUP" signalled HUP 129

e2e_finish
