#!/usr/bin/env bash
# GP on a TNC through DOSBox, end to end and headless. The real velomar, started
# with a numeric action (1: Run GP with TNC at 1200 baud, 2: at 9600) in a tmux
# pane, runs "talux -N GP286" / "talux +N GP286" through the project's DOSBox
# commands (dosbox/bin) in DOSBox, where the TNC driver is a stand-in of our own:
# TALUX.COM, assembled here from talux.asm with nasm, programs COM N's UART itself,
# sends a line and stores the reply (see talux.asm). COM N is a socat pty pair given
# as VELOMAR_TNC; on its other end responder.py records what came and at which speed
# and answers. Then: refusals through the same journey, the wrapper's checks of
# VELOMAR_TNC and of velomar.cfg's line 10 (every byte value), and the cleanup.
#
#   bash tests/dosbox/test_tnc.sh /path/to/velomar
#
# Without dosbox it is skipped (in CI it fails); without socat, nasm or python3 it
# fails (.ci/run installs them).
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)

# shellcheck source=../skip.sh
source "$here/../skip.sh"
real_dosbox=$(command -v dosbox) || skip_script "dosbox is not installed"
for tool in socat nasm python3 realpath; do
  command -v "$tool" >/dev/null || { echo "FAIL: this test needs $tool (apt-get install $tool)" >&2; exit 1; }
done

# shellcheck source=../e2e/lib.sh
source "$here/../e2e/lib.sh"
e2e_setup "$@"
E2E_JOBS=4

# Besides what e2e_cleanup ends: the socat pairs, the responders and the DOSBoxes
# the cases started, each recorded in a pid file of its case.
tnc_cleanup() {
  local pidfile pid
  for pidfile in "$E2E_SCRATCH"/*/out/socat.pid "$E2E_SCRATCH"/*/out/responder.pid; do
    [[ -f $pidfile ]] || continue
    pid=$(<"$pidfile")
    [[ $pid =~ ^[0-9]+$ ]] && kill -TERM "$pid" 2>/dev/null
  done
  for pidfile in "$E2E_SCRATCH"/*/out/dosbox.pids "$E2E_SCRATCH"/dosbox.pids; do
    [[ -f $pidfile ]] || continue
    while read -r pid; do
      [[ $pid =~ ^[0-9]+$ ]] || continue
      # Pids are reused: only a process that is still our DOSBox counts.
      [[ $(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline") == "$real_dosbox "* ]] && kill -KILL "$pid"
    done <"$pidfile"
  done
  e2e_cleanup
}
trap tnc_cleanup EXIT

S=$E2E_SCRATCH
# The project's DOSBox commands, copied (links kept) so that any user may run them.
wrappers=$S/bin
cp -a "$root/dosbox/bin" "$wrappers" || fail "cannot copy dosbox/bin"
chmod 755 "$wrappers"
nasm -f bin -o "$S/TALUX.COM" "$here/talux.asm" || fail "nasm could not assemble talux.asm"

# No window, no sound. DOSBox's own [serial] settings say nothing useful about the
# ports (one names a device that does not exist): VELOMAR_TNC must win over them.
headless=$S/headless.conf
{ cat "$here/headless.conf"; cat <<'EOF'
[serial]
serial1=disabled
serial2=dummy
serial3=directserial realport:velomar-no-such-tty
serial4=disabled
EOF
} >"$headless"

# The DOSBox that the wrappers find on PATH: records each start in the file that
# DOSBOX_STARTS names.
mkdir -p "$S/shim"
printf '#!/usr/bin/env bash\necho $$ >>"${DOSBOX_STARTS:?}"\nexec %q "$@"\n' "$real_dosbox" >"$S/shim/dosbox"
# A DOSBox that is no DOSBox: writes its arguments, one a line, to DOSBOX_ARGS.
printf '#!/usr/bin/env bash\necho $$ >>"${DOSBOX_STARTS:?}"\nprintf "%%s\\n" "$@" >"${DOSBOX_ARGS:?}"\n' >"$S/shim/fake-dosbox"
chmod +x "$S/shim/dosbox" "$S/shim/fake-dosbox"

# The DOS path at which each COM port's UART is in DOSBox's BIOS data area.
declare -A uart=([1]=03F8 [2]=02F8 [3]=03E8 [4]=02E8)

# ------------------------------------------------------------------ helpers

# cfg_line N VALUE: sets line N of GP/velomar.cfg (CR LF lines) to VALUE, given with
# Python's escapes (\x00 to \xff, \t, \n, \r, \\).
cfg_line() {
  python3 - "$GP/velomar.cfg" "$1" "$2" <<'EOF'
import sys
path, number, text = sys.argv[1], int(sys.argv[2]), sys.argv[3]
value = text.encode("latin-1").decode("unicode_escape").encode("latin-1")
lines = open(path, "rb").read().split(b"\r\n")
lines[number - 1] = value
open(path, "wb").write(b"\r\n".join(lines))
EOF
}

# A GP directory for the case (GP): the demo, GP's sub-directories, TALUX.COM.
make_gp() {
  prepare_gp
  mkdir -p "$GP/USER" "$GP/EXTERNAL" "$GP/SAVE" "$GP/LOG" "$GP/SPY"
  cp "$S/TALUX.COM" "$GP/" || fail "cannot copy TALUX.COM"
  TMP="$S/$CASE/tmp dir"  # the TMPDIR of the wrapper: it must be empty again after
  mkdir -p "$TMP" "$S/$CASE/home"
  : >"$OUT/dosbox.pids"
}

# What GP's directory holds, with a checksum of each file.
gp_state() {
  (cd "$GP" && find . | LC_ALL=C sort && find . -type f -exec cksum {} + | LC_ALL=C sort)
}

# Starts the serial line: a socat pty pair whose one end, LINE/tnc, is the TNC's
# device for DOSBox and whose other, LINE/line, the responder's; NONCE is in the
# responder's answer.
start_line() {
  LINE=$S/$CASE/line
  mkdir -p "$LINE"
  socat pty,raw,echo=0,link="$LINE/tnc" pty,raw,echo=0,link="$LINE/line" 2>"$OUT/socat.err" &
  echo $! >"$OUT/socat.pid"
  wait_until "socat's ptys" test -e "$LINE/tnc" -a -e "$LINE/line" || fail "socat made no pty pair"
  NONCE=$RANDOM$RANDOM
  python3 "$here/responder.py" "$LINE/tnc" "$LINE/line" "$OUT/record" "ACK $NONCE" 60 \
    2>"$OUT/responder.err" &
  RESPONDER=$!
  echo "$RESPONDER" >"$OUT/responder.pid"
  # Ready when it holds both ends open (it opens DOSBox's first).
  wait_until "the responder" responder_ready || fail "the responder did not start"
}
responder_ready() {
  local fd
  for fd in /proc/"$RESPONDER"/fd/*; do
    [[ $(readlink "$fd") == "$(realpath "$LINE/line")" ]] && return 0
  done
  return 1
}

# Ends the responder; it writes OUT/record then (when anything came).
stop_line() {
  kill -TERM "$RESPONDER" 2>/dev/null
  wait "$RESPONDER" 2>/dev/null
  kill -TERM "$(<"$OUT/socat.pid")" 2>/dev/null
  [[ ! -s $OUT/responder.err ]] || { cat "$OUT/responder.err" >&2; fail "the responder failed"; }
}

# expect_file FILE WHAT LINE...: FILE holds exactly these lines (CRs dropped).
expect_file() {
  local file=$1 what=$2
  shift 2
  [[ -e $file ]] || fail "$what: there is no $file"
  local want got
  want=$(printf '%s\n' "$@")
  got=$(tr -d '\r' <"$file")
  if [[ $got != "$want" ]]; then
    echo "expected:" >&2
    sed 's/^/  |/' <<<"$want" >&2
    echo "got:" >&2
    sed 's/^/  |/' <<<"$got" >&2
    fail "$what is not as expected"
  fi
}

starts() {
  wc -l <"$OUT/dosbox.pids"
}

# The environment of the velomar pane.
pane_env() {
  local tnc=$1
  PANE_ENV=(
    -e "PATH=$wrappers:$S/shim:$PATH" -e "HOME=$S/$CASE/home" -e "TMPDIR=$TMP"
    -e SDL_VIDEODRIVER=dummy -e SDL_AUDIODRIVER=dummy -e "DOSBOX_CONF=$headless"
    -e "DOSBOX_LOG=$OUT/dosbox.log" -e "DOSBOX_STARTS=$OUT/dosbox.pids"
  )
  [[ -n $tnc ]] && PANE_ENV+=(-e "VELOMAR_TNC=$tnc")
  return 0
}

show_dosbox_log() {
  [[ -s $OUT/dosbox.log ]] && { echo "DOSBox's messages:" >&2; sed 's/^/  /' "$OUT/dosbox.log" >&2; }
  [[ -s $OUT/stderr ]] && { echo "stderr:" >&2; sed 's/^/  /' "$OUT/stderr" >&2; }
  return 0
}

# ------------------------------------------------------------------ the journey

# journey PORT ACTION SETTING DOS_DIRECTORY: velomar ACTION (1 or 2) with COM PORT
# and line 10 SETTING (Python escapes) in velomar.cfg; TALUX must run in
# DOS_DIRECTORY, find USER there and talk to the responder at the action's speed.
journey() {
  local port=$1 action=$2 setting=$3 want_dir=$4
  local sign=- speed=1200 divisor=96
  ((action == 2)) && sign=+ speed=9600 divisor=12
  make_gp
  cfg_line 4 " $port "
  cfg_line 10 "$setting"
  start_line
  (cd "$GP" && find . | LC_ALL=C sort) >"$OUT/files.before"
  pane_env "$LINE/tnc"
  start_velomar "${PANE_ENV[@]}" -- "$action"
  wait_ended
  stop_line
  if [[ $(exit_status) != 0 ]]; then
    show_dosbox_log
    fail "the run ended with status $(exit_status), expected 0"
  fi
  (($(starts) == 1)) || fail "DOSBox was started $(starts) times, expected once"

  local log
  log=$(find "$GP" -maxdepth 1 -iname TALUX.LOG -print -quit)
  [[ -n $log ]] || { show_dosbox_log; fail "TALUX did not run: no TALUX.LOG in GP's directory"; }
  expect_file "$log" "what TALUX saw" \
    "ARGS=$sign$port GP286" "CWD=$want_dir" "USER=yes" \
    "PORT=$port BASE=${uart[$port]} DIVISOR=$divisor" "REPLY=ACK $NONCE"
  expect_file "$OUT/record" "what the responder recorded" \
    "LINE=TALUX $sign$port GP286" "ISPEED=$speed" "OSPEED=$speed" "AFTER=b''"

  # Nothing left behind: GP's directory holds only TALUX.LOG more, TMPDIR nothing.
  (cd "$GP" && find . | LC_ALL=C sort) >"$OUT/files.after"
  local extra
  extra=$(comm -13 "$OUT/files.before" "$OUT/files.after")
  [[ $extra == ./TALUX.LOG ]] || fail "GP's directory has new entries: $extra"
  [[ -z $(ls -A "$TMP") ]] || fail "left in TMPDIR: $(ls -A "$TMP")"
}

# One run for each port at each speed; the GP directory settings among them.
run_case "COM1 at 1200 baud, GP directory C:\\GP" journey 1 1 'C:\\GP' 'C:\GP'
run_case "COM1 at 9600 baud, GP directory D:\\HAM\\GP" journey 1 2 'D:\\HAM\\GP' 'D:\HAM\GP'
run_case "COM2 at 1200 baud, GP directory C:\\" journey 2 1 'C:\\' 'C:\'
run_case "COM2 at 9600 baud, an empty GP directory line (C:\\GP)" journey 2 2 '' 'C:\GP'
run_case "COM3 at 1200 baud, GP directory d:\\ham\\gp with blanks around" journey 3 1 '  d:\\ham\\gp ' 'D:\HAM\GP'
run_case "COM3 at 9600 baud, GP directory C:\\GP" journey 3 2 'C:\\GP' 'C:\GP'
run_case "COM4 at 1200 baud, GP directory E:\\RADIO\\PACKET\\GP.V2" journey 4 1 'E:\\RADIO\\PACKET\\GP.V2' 'E:\RADIO\PACKET\GP.V2'
run_case "COM4 at 9600 baud, GP directory C:\\" journey 4 2 'C:\\' 'C:\'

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

# refused_journey SETTING TNC WANT [WRAP]: the journey with line 10 SETTING and
# VELOMAR_TNC TNC ("line" for the pty pair) ends in talux's refusal, whose one line
# holds WANT; nothing started, nothing came over the line, nothing written.
refused_journey() {
  local setting=$1 tnc=$2 want=$3 wrap=${4:-}
  make_gp
  cfg_line 4 " 2 "
  cfg_line 10 "$setting"
  start_line
  [[ $tnc == line ]] && tnc=$LINE/tnc
  run_refused "$tnc" "$wrap"
  local lines
  lines=$(grep -c '^talux: ' "$OUT/stderr")
  [[ $lines == 1 && $(wc -l <"$OUT/stderr") == 1 ]] || { cat "$OUT/stderr" >&2; fail "talux did not say why in one line"; }
  grep -qF -- "$want" "$OUT/stderr" || { cat "$OUT/stderr" >&2; fail "talux's message does not hold: $want"; }
  [[ -z $(find "$GP" -maxdepth 1 -iname TALUX.LOG) ]] || fail "TALUX ran"
  [[ -z $(ls -A "$TMP") ]] || fail "left in TMPDIR: $(ls -A "$TMP")"
}

run_case "refused: a Linux path as GP directory" \
  refused_journey '/home/ham/gp' line 'the GP directory "/HOME/HAM/GP" (velomar.cfg line 10) is a Linux path'
run_case "refused: a TNC device that does not exist" \
  refused_journey 'C:\\GP' "$S/no-such-tty" "VELOMAR_TNC=\"$S/no-such-tty\" does not exist"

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
    chown -R "$uid:$gid" "$GP" "$TMP"
    cp "$VELOMAR" "$S/$CASE/velomar" && chmod 755 "$S/$CASE/velomar" || fail "cannot copy velomar"
    VELOMAR=$S/$CASE/velomar
    wrap="setpriv --reuid=$uid --regid=$gid --clear-groups"
  fi
  start_line
  chmod 600 "$(realpath "$LINE/tnc")"
  ((EUID == 0)) || chmod 000 "$(realpath "$LINE/tnc")"
  run_refused "$LINE/tnc" "$wrap"
  [[ $(wc -l <"$OUT/stderr") == 1 ]] || { cat "$OUT/stderr" >&2; fail "talux did not say why in one line"; }
  grep -qF "you may not read and write \"$LINE/tnc\" (VELOMAR_TNC)" "$OUT/stderr" &&
    grep -qF dialout "$OUT/stderr" || { cat "$OUT/stderr" >&2; fail "talux did not name the device and the dialout group"; }
  [[ -z $(ls -A "$TMP") ]] || fail "left in TMPDIR"
}
if ((EUID == 0)); then
  run_case "refused: a TNC device the user may not open (as nobody)" not_openable
else
  run_case "refused: a TNC device the user may not open" not_openable
fi

# ------------------------------------------------------------------ the wrapper alone

# wrap NAME [ARG]...: runs wrapper NAME in GP with the fake DOSBox, WRAP_ENV added;
# sets status; its standard error goes to OUT/err.
wrap() {
  status=0
  (cd "$GP" && env HOME="$S/$CASE/home" TMPDIR="$TMP" DOSBOX="$S/shim/fake-dosbox" \
    DOSBOX_STARTS="$OUT/dosbox.pids" DOSBOX_ARGS="$OUT/args" "${WRAP_ENV[@]}" \
    timeout 10 "$wrappers/$1" "${@:2}") >"$OUT/out" 2>"$OUT/err" || status=$?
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
  [[ -z $(ls -A "$TMP") ]] || fail "$what: left in TMPDIR"
}

# The fake DOSBox was started once and given this (one argument a line).
expect_args() {
  ((status == 0)) || { cat "$OUT/err" >&2; fail "status $status, expected 0"; }
  (($(starts) == 1)) || fail "DOSBox was started $(starts) times"
  expect_file "$OUT/args" "DOSBox's arguments" "$@"
  : >"$OUT/dosbox.pids"
  [[ -z $(ls -A "$TMP") ]] || fail "left in TMPDIR"
}

bad_tnc() {
  make_gp
  mkdir -p "$S/$CASE/dev dir"
  : >"$S/$CASE/plain"
  mkfifo "$S/$CASE/fifo"
  ln -s "$S/$CASE/gone" "$S/$CASE/dangling"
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
ttyUSB0|VELOMAR_TNC="ttyUSB0" is not an absolute path
@/dev dir|VELOMAR_TNC="@/dev dir" is a directory, not the TNC's serial device
@/plain|VELOMAR_TNC="@/plain" is a regular file, not the TNC's serial device
@/fifo|VELOMAR_TNC="@/fifo" is not a character device
@/dangling|VELOMAR_TNC="@/dangling" is a link to nothing
@/gone|VELOMAR_TNC="@/gone" does not exist
EOF
  WRAP_ENV=("VELOMAR_TNC=/dev/null")
  wrap talux -5 GP286
  expect_refusal "COM5" "talux was asked for COM5, but DOSBox has COM1 to COM4 only"
  wrap talux +0 GP286
  expect_refusal "COM0" "talux was asked for COM0"
  wrap talux -123456789012345678901234567890 GP286
  expect_refusal "a long port number" "talux was asked for COM123456789012345678901234567890"
  # A leading zero is the same port.
  WRAP_ENV=("VELOMAR_TNC=/dev/null")
  wrap talux -02 GP286
  ((status == 0)) && grep -qxF 'config -set "serial serial2=directserial realport:../dev/null"' "$OUT/args" ||
    fail "talux -02 did not attach COM2: status $status, $(cat "$OUT/args" "$OUT/err")"
  : >"$OUT/dosbox.pids"
  if ((EUID == 0)); then
    # A device whose real path DOSBox cannot be given.
    mkdir -p "$S/$CASE/a b"
    mknod "$S/$CASE/a b/null" c 1 3 || fail "mknod"
    ln -s "$S/$CASE/a b/null" "$S/$CASE/link"
    WRAP_ENV=("VELOMAR_TNC=$S/$CASE/link")
    wrap talux -2 GP286
    expect_refusal "a blank in the device's path" "a path that DOSBox cannot be given"
  fi

  # A link is resolved and given to DOSBox relative to /dev, for that port only.
  ln -s /dev/null "$S/$CASE/by-id-link"
  WRAP_ENV=("VELOMAR_TNC=$S/$CASE/by-id-link")
  wrap talux +3 GP286
  ((status == 0 && $(starts) == 1)) || { cat "$OUT/err" >&2; fail "talux +3 with a link: status $status"; }
  : >"$OUT/dosbox.pids"
  [[ -z $(ls -A "$TMP") ]] || fail "left in TMPDIR: $(ls -A "$TMP")"
  grep -qxF 'config -set "serial serial3=directserial realport:../dev/null"' "$OUT/args" ||
    fail "COM3 was not attached to the resolved device: $(cat "$OUT/args")"
  grep -qx "mount C \"$TMP/velomar-dosbox\.[^/]*/drive\"" "$OUT/args" ||
    fail "the drive is not a private directory in TMPDIR: $(cat "$OUT/args")"

  # tovik and readme, and talux without a port, leave the ports to DOSBox's config.
  printf '@echo off\r\n' >"$GP/TOVIK.BAT"
  printf '@echo off\r\n' >"$GP/README.BAT"
  WRAP_ENV=("VELOMAR_TNC=not even checked")
  for cmd in "tovik config.1k2" "readme" "talux GP286"; do
    # shellcheck disable=SC2086  # the command and its arguments
    wrap $cmd
    ((status == 0)) || { cat "$OUT/err" >&2; fail "$cmd: status $status"; }
    ! grep -q '^config ' "$OUT/args" || fail "$cmd attached a port: $(cat "$OUT/args")"
    : >"$OUT/dosbox.pids"
  done
  # Without VELOMAR_TNC no port is attached either.
  WRAP_ENV=()
  wrap talux -2 GP286
  ((status == 0)) && ! grep -q '^config ' "$OUT/args" || fail "talux attached a port without VELOMAR_TNC"
}
run_case "VELOMAR_TNC: each bad value is refused by name before DOSBox starts" bad_tnc

# The mount line and the cd line the fake DOSBox was given.
mount_and_cd() {
  grep -E '^(mount [A-Z] |[A-Z]:$|cd )' "$OUT/args" | sed 's/^mount \([A-Z]\) .*/mount \1/'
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
}
expect_args_mount_cd() {
  ((status == 0)) || { cat "$OUT/err" >&2; fail "status $status, expected 0"; }
  expect_file <(mount_and_cd) "the drive and directory given to DOSBox" "$@"
  : >"$OUT/dosbox.pids"
  [[ -z $(ls -A "$TMP") ]] || fail "left in TMPDIR"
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
      [[ -z $(ls -A "$TMP") ]] || fail "byte $b: left in TMPDIR"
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
    [[ -z $(ls -A "$TMP") ]] || fail "file $n: left in TMPDIR"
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

dosbox_missing() {
  make_gp
  GP_STATE=$(gp_state)
  status=0
  (cd "$GP" && env TMPDIR="$TMP" DOSBOX="$S/no/dosbox" "$wrappers/talux" -2 GP286) >"$OUT/out" 2>"$OUT/err" || status=$?
  ((status == 127)) || fail "status $status, expected 127"
  [[ $(wc -l <"$OUT/err") == 1 ]] || { cat "$OUT/err" >&2; fail "not one line"; }
  grep -qF "DOSBox \"$S/no/dosbox\" not found; install DOSBox (sudo apt-get install dosbox) or set DOSBOX" "$OUT/err" ||
    { cat "$OUT/err" >&2; fail "the message does not name the DOSBox and what to do"; }
  [[ $(gp_state) == "$GP_STATE" && -z $(ls -A "$TMP") ]] || fail "something was written"
  # A name that is not on PATH.
  status=0
  (cd "$GP" && env TMPDIR="$TMP" DOSBOX=dosbox-velomar-none "$wrappers/talux" -2 GP286) >"$OUT/out" 2>"$OUT/err" || status=$?
  ((status == 127)) && grep -qF 'DOSBox "dosbox-velomar-none" not found' "$OUT/err" ||
    { cat "$OUT/err" >&2; fail "a DOSBOX not on PATH: status $status"; }
}
run_case "DOSBox missing: said by name, status 127, nothing written" dosbox_missing

# A run ended by a signal to its process group (a hangup, Ctrl-C, a TERM) while
# DOSBox runs, even one just starting, ends DOSBox and leaves no private drive behind.
signalled() {
  local signal=$1 want=$2
  make_gp
  printf '@echo off\r\npause\r\n' >"$GP/TOVIK.BAT"  # waits for a key, which never comes
  local pid
  (cd "$GP" && exec env HOME="$S/$CASE/home" TMPDIR="$TMP" PATH="$S/shim:$PATH" \
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy DOSBOX_CONF="$headless" DOSBOX_LOG="$OUT/dosbox.log" \
    DOSBOX_STARTS="$OUT/dosbox.pids" setsid "$wrappers/tovik" config.1k2) &
  pid=$!
  wait_until "DOSBox to run" test -s "$OUT/dosbox.pids" || fail "DOSBox did not start"
  [[ -n $(ls -A "$TMP") ]] || fail "no private drive while DOSBox runs"
  kill "-$signal" -- "-$pid" || fail "cannot signal the run"
  local deadline=$((SECONDS + 15))
  while kill -0 "$pid" 2>/dev/null; do
    ((SECONDS < deadline)) || fail "the run did not end within 15 s of SIG$signal"
    sleep 0.1
  done
  local status=0
  wait "$pid" || status=$?
  ((status == want)) || fail "the run ended with status $status, expected $want"
  [[ -z $(ls -A "$TMP") ]] || fail "left in TMPDIR: $(ls -A "$TMP")"
  ! kill -0 "$(<"$OUT/dosbox.pids")" 2>/dev/null || fail "DOSBox still runs"
}
run_case "SIGTERM to a run as DOSBox starts: DOSBox ends, no private drive left" signalled TERM 143
run_case "SIGINT (Ctrl-C) to a run: DOSBox ends, no private drive left" signalled INT 130
run_case "SIGHUP to a run: DOSBox ends, no private drive left" signalled HUP 129

e2e_finish
