# Shared helpers of the end-to-end tests: each test script sources this file, calls
# e2e_setup "$@" and then run_case for each of its cases, and ends with e2e_finish.
#
# A case runs in a subshell; a helper that finds a fault calls fail, which ends only
# that case. Every case gets a tmux server of its own (so cases that run side by side
# share nothing), every run of the program its own tmux session on it, its own copy
# of the demo GP directory and its own output dir.

E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
E2E_DEMO=$(cd "$E2E_DIR/../../demo" && pwd)
E2E_TIMEOUT=${E2E_TIMEOUT:-10}   # seconds to wait for anything to show up

e2e_setup() {
  VELOMAR=${1:-}
  if [[ -z $VELOMAR ]]; then
    echo "usage: bash $0 /path/to/velomar" >&2
    exit 2
  fi
  if [[ ! -x $VELOMAR ]]; then
    echo "FAIL: $VELOMAR is not an executable file" >&2
    exit 1
  fi
  VELOMAR=$(cd "$(dirname "$VELOMAR")" && pwd)/$(basename "$VELOMAR")
  # A missing tool skips the script with the reason (in CI, a failure).
  local tool
  for tool in tmux python3 stty timeout; do
    command -v "$tool" >/dev/null || skip_script "the end-to-end tests need $tool"
  done
  export LANG=C.UTF-8 LC_ALL=C.UTF-8
  unset COMSPEC NO_COLOR ESCDELAY TMUX VELOMAR_E2E_LOG E2E_STDIN E2E_STDOUT E2E_WRAP
  E2E_SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/velomar-e2e.XXXXXX") ||
    { echo "FAIL: cannot make a scratch directory" >&2; exit 1; }
  E2E_CASE_PID=
  trap e2e_cleanup EXIT
  trap e2e_interrupted INT TERM HUP
  # The servers' sockets: velomar-e2e-PID outside a case, velomar-e2e-PID-cN for
  # case N. They live in the scratch directory and go with it, unless that path is too
  # long for a socket.
  # Every process a case starts carries this in its environment, so that a process
  # number recorded long ago is signalled only while it is still one of ours.
  export E2E_SCRATCH
  E2E_SOCKET_BASE=velomar-e2e-$$
  E2E_SOCKET=$E2E_SOCKET_BASE
  E2E_SOCKET_DIR=
  if ((${#E2E_SCRATCH} < 60)); then
    export TMUX_TMPDIR=$E2E_SCRATCH
  else
    E2E_SOCKET_DIR=${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)
  fi
  # The stubs run from a copy, so they need nothing of the checkout but their text.
  E2E_STUBS=$E2E_SCRATCH/stubs
  if ! cp -r "$E2E_DIR/stubs" "$E2E_STUBS" || ! chmod +x "$E2E_STUBS"/*; then
    echo "FAIL: cannot copy the stubs" >&2
    exit 1
  fi
  E2E_FAILED=()
  E2E_CASES=0
  # Cases at a time; a script whose cases do not depend on each other may raise it.
  E2E_JOBS=1
  E2E_RUNNING=()
}

# Stopped from outside (Ctrl-C, a test timeout): end the running case, clean up.
e2e_interrupted() {
  [[ -n $E2E_CASE_PID ]] && kill -TERM "$E2E_CASE_PID" 2>/dev/null
  local entry
  for entry in "${E2E_RUNNING[@]}"; do kill -TERM "${entry%%|*}" 2>/dev/null; done
  echo "interrupted" >&2
  exit 130
}

tm() {
  tmux -u -L "$E2E_SOCKET" -f /dev/null "$@"
}

# Ends what the cases started: the tmux servers (which hang up their panes), then any
# process recorded by a pane that is still alive and still runs in the scratch
# directory; then removes the scratch directory.
e2e_cleanup() {
  local i sockets=("$E2E_SOCKET_BASE")
  for ((i = 1; i <= ${E2E_CASES:-0}; i++)); do sockets+=("$E2E_SOCKET_BASE-c$i"); done
  for E2E_SOCKET in "${sockets[@]}"; do
    tm kill-server 2>/dev/null
    [[ -n ${E2E_SOCKET_DIR:-} ]] && rm -f "$E2E_SOCKET_DIR/$E2E_SOCKET"
  done
  local pidfile pid cwd
  if [[ -d ${E2E_SCRATCH:-} ]]; then
    for pidfile in "$E2E_SCRATCH"/*/out/velomar.pid "$E2E_SCRATCH"/*/out/pane.pid; do
      [[ -f $pidfile ]] || continue
      pid=$(<"$pidfile")
      [[ $pid =~ ^[0-9]+$ ]] || continue
      cwd=$(readlink "/proc/$pid/cwd" 2>/dev/null) || continue
      [[ $cwd == "$E2E_SCRATCH"/* ]] && kill -KILL "$pid" 2>/dev/null
    done
    rm -rf "$E2E_SCRATCH"
  fi
  return 0
}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# skip_script REASON (a missing tool, locale or permission; a failure in CI).
# shellcheck source=../skip.sh
source "$E2E_DIR/../skip.sh"

# reachable_by_other_user SETPRIV_OPTIONS...: what another user runs (as
# `setpriv SETPRIV_OPTIONS... velomar`) must be within that user's reach, wherever
# the checkout is (a folder only its owner may enter: root's home, any Debian home
# folder, a mktemp -d). The program is copied into the scratch directory, which
# others may pass through; where that user still cannot reach it (the scratch
# directory in a TMPDIR of mode 700), the script is skipped with that reason.
reachable_by_other_user() {
  chmod 711 "$E2E_SCRATCH" || skip_script "cannot open the scratch directory to other users"
  mkdir -p "$E2E_SCRATCH/bin" && chmod 755 "$E2E_SCRATCH/bin" &&
    cp "$VELOMAR" "$E2E_SCRATCH/bin/velomar" && chmod 755 "$E2E_SCRATCH/bin/velomar" ||
    { echo "FAIL: cannot copy the program into the scratch directory" >&2; exit 1; }
  VELOMAR=$E2E_SCRATCH/bin/velomar
  setpriv "$@" test -x "$VELOMAR" -a -x "$E2E_STUBS/tovik" 2>/dev/null ||
    skip_script "another user cannot reach $E2E_SCRATCH (a folder above it lets no one else pass)"
}

# skip_case REASON: ends the running case as skipped (reported as "skip"); in CI, a
# failure.
skip_case() {
  [[ ${CI:-} == true ]] && fail "$* (CI must have it)"
  echo "skipped: $*"
  touch "$E2E_SCRATCH/$CASE.skipped"
  exit 0
}

# report_case TITLE NAME STATUS: the line that says how case NAME ended.
report_case() {
  if (($3 != 0)); then
    echo "FAIL $1"
    E2E_FAILED+=("$1")
  elif [[ -e $E2E_SCRATCH/$2.skipped ]]; then
    echo "skip $1"
  else
    echo "ok   $1"
  fi
}

# kill_ours SIGNAL PID: sends SIGNAL to PID when that process is still one this test
# started (on a busy machine a number is soon another process's, a compiler's, say).
kill_ours() {
  [[ $2 =~ ^[0-9]+$ ]] || return 0
  tr '\0' '\n' 2>/dev/null <"/proc/$2/environ" | grep -qxF "E2E_SCRATCH=$E2E_SCRATCH" || return 0
  kill -s "$1" "$2" 2>/dev/null
  return 0
}

# run_case TITLE FUNCTION [ARGS...]: runs one case; its tmux session is named after it.
# With E2E_JOBS above 1 the case runs beside the others (see run_case_beside).
run_case() {
  local title=$1
  shift
  E2E_CASES=$((E2E_CASES + 1))
  CASE=c$E2E_CASES
  E2E_SOCKET=$E2E_SOCKET_BASE-$CASE
  if ((E2E_JOBS > 1)); then
    run_case_beside "$title" "$@"
    return 0
  fi
  echo "--- $title"
  # In the background, so that a signal to this script is handled at once.
  (set -u; "$@") &
  E2E_CASE_PID=$!
  local status=0
  wait "$E2E_CASE_PID" || status=$?
  E2E_CASE_PID=
  report_case "$title" "$CASE" "$status"
  tm kill-server 2>/dev/null
  return 0
}

# Starts the case in the background with its output kept aside, once fewer than
# E2E_JOBS cases run. Cases are reported in the order they were started.
run_case_beside() {
  local title=$1
  shift
  while ((${#E2E_RUNNING[@]} >= E2E_JOBS)); do report_oldest_case; done
  # The case's status is also kept in a file: on a busy machine its process number
  # can be taken by another process before it is waited for, and bash then forgets it.
  ( (set -u; "$@"); echo $? >"$E2E_SCRATCH/$CASE.status") >"$E2E_SCRATCH/$CASE.log" 2>&1 &
  E2E_RUNNING+=("$!|$CASE|$title")
}

# Waits for the oldest case started by run_case_beside and reports it.
report_oldest_case() {
  local pid name title status=0
  IFS='|' read -r pid name title <<<"${E2E_RUNNING[0]}"
  E2E_RUNNING=("${E2E_RUNNING[@]:1}")
  wait "$pid" 2>/dev/null || status=$?
  [[ -s $E2E_SCRATCH/$name.status ]] && status=$(<"$E2E_SCRATCH/$name.status")
  echo "--- $title"
  cat "$E2E_SCRATCH/$name.log"
  report_case "$title" "$name" "$status"
  E2E_SOCKET=$E2E_SOCKET_BASE-$name tm kill-server 2>/dev/null
  return 0
}

e2e_finish() {
  while ((${#E2E_RUNNING[@]} > 0)); do report_oldest_case; done
  if ((${#E2E_FAILED[@]} > 0)); then
    echo
    echo "${#E2E_FAILED[@]} case(s) failed:"
    printf '  %s\n' "${E2E_FAILED[@]}"
    exit 1
  fi
  echo "all cases passed"
  exit 0
}

# ------------------------------------------------------------------ runs

# start_velomar [-x COLS] [-y ROWS] [-e VAR=VALUE]... [-b] [-- ARGS...]
# Starts velomar in a new tmux session named after the case, in a fresh copy of the
# demo GP directory (or the one prepare_gp made). Sets RUN (the session), GP (its GP
# directory) and OUT (its output dir: stty.before, stty.after, status, stderr,
# calls.log). -b: everything the program writes to the terminal, from its first byte,
# is also kept in OUT/pane.raw (for bells).
start_velomar() {
  local name=$CASE cols=80 rows=25 env=() raw=0
  while (($# > 0)); do
    case $1 in
      -x) cols=$2; shift 2 ;;
      -y) rows=$2; shift 2 ;;
      -e) env+=("$2"); shift 2 ;;
      -b) raw=1; shift ;;
      --) shift; break ;;
      *) break ;;
    esac
  done
  run_dirs "$name"
  [[ -d $GP ]] || cp -r "$E2E_DEMO/." "$GP/"
  # TERM is given to the program directly; tmux's own default-terminal would only
  # name tmux's terminal type.
  local run=(
    env -u COMSPEC -u NO_COLOR -u ESCDELAY -u TMUX
    TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8
    PATH="$E2E_STUBS:$PATH" VELOMAR_E2E_LOG="$OUT/calls.log" "${env[@]}"
    bash "$E2E_DIR/pane_run.sh" "$OUT" "$VELOMAR" "$@"
  )
  if ((raw)); then
    # The pane waits while its output is piped off, then the program takes it over.
    if ! tm new-session -d -s "$name" -x "$cols" -y "$rows" -c "$GP" -- sleep 86400 ||
      ! tm pipe-pane -t "=$name:" "exec cat >>$(printf %q "$OUT/pane.raw")" ||
      ! tm respawn-pane -k -t "=$name:" -c "$GP" -- "${run[@]}"; then
      fail "tmux could not start a session"
    fi
  else
    tm new-session -d -s "$name" -x "$cols" -y "$rows" -c "$GP" -- "${run[@]}" ||
      fail "tmux could not start a session"
  fi
  RUN=$name
  local size
  size=$(tm display -p -t "=$RUN:" '#{pane_width}x#{pane_height}')
  [[ $size == "${cols}x${rows}" ]] || fail "the tmux pane is $size, not ${cols}x${rows}"
}

# Makes VELOMAR a copy of the program alone in a folder of the scratch directory,
# with no DOSBox commands of its own beside it (as the build's dosbox/bin or an
# install's lib/velomar/dosbox would be): for the cases of a command found nowhere.
use_lone_velomar() {
  local lone=$E2E_SCRATCH/lone/velomar
  if [[ ! -x $lone ]]; then
    mkdir -p "${lone%/*}" && cp "$VELOMAR" "$lone.$BASHPID" && mv "$lone.$BASHPID" "$lone" ||
      fail "cannot copy the program"
  fi
  VELOMAR=$lone
}

# Sets GP and OUT for session NAME and creates OUT (GP is created by start_velomar).
run_dirs() {
  GP=$E2E_SCRATCH/$1/gp
  OUT=$E2E_SCRATCH/$1/out
  mkdir -p "$OUT"
}

# Makes the GP directory of the case's start_velomar now, so the case can change its
# files first; sets GP.
prepare_gp() {
  run_dirs "$CASE"
  mkdir -p "$GP"
  cp -r "$E2E_DEMO/." "$GP/"
}

# Replaces line N of velomar.cfg in GP (lines end in CR LF).
set_cfg_line() {
  python3 - "$GP/velomar.cfg" "$1" "$2" <<'EOF'
import sys
path, number, text = sys.argv[1], int(sys.argv[2]), sys.argv[3]
lines = open(path, "rb").read().split(b"\r\n")
lines[number - 1] = text.encode()
open(path, "wb").write(b"\r\n".join(lines))
EOF
}

keys() {
  tm send-keys -t "=$RUN:" "$@" || fail "tmux could not send keys $*"
}

# ------------------------------------------------------------------ waiting

# wait_until DESCRIPTION COMMAND...: polls COMMAND until it succeeds.
wait_until() {
  local what=$1
  shift
  local deadline=$((SECONDS + E2E_TIMEOUT))
  until "$@"; do
    if ((SECONDS >= deadline)); then
      echo "gave up waiting ${E2E_TIMEOUT}s for $what" >&2
      return 1
    fi
    sleep 0.05
  done
}

snapshot() {
  tm capture-pane -p -e -N -t "=$RUN:" >"$OUT/snapshot" 2>/dev/null
}

show_screen() {
  echo "screen of $RUN:" >&2
  python3 "$E2E_DIR/screen.py" show "$OUT/snapshot" >&2
}

# expect_screen [-n] DESCRIPTION <<'EOF' ... EOF
# Waits until the screen meets the expectations read from stdin (see screen.py);
# fails with the mismatches and the last screen when it does not. -n: look once,
# without waiting.
expect_screen() {
  local once=0
  [[ $1 == -n ]] && once=1 && shift
  local what=$1 expect=$OUT/expect.$RANDOM
  cat >"$expect"
  local deadline=$((SECONDS + E2E_TIMEOUT))
  while :; do
    snapshot
    if python3 "$E2E_DIR/screen.py" check "$OUT/snapshot" "$expect" >"$OUT/mismatches"; then
      return 0
    fi
    if ((once || SECONDS >= deadline)); then
      echo "the screen does not show $what:" >&2
      cat "$OUT/mismatches" >&2
      show_screen
      fail "$what"
    fi
    sleep 0.05
  done
}

# The text of row N as shown now (trailing blanks cut).
screen_row() {
  snapshot
  python3 "$E2E_DIR/screen.py" row "$OUT/snapshot" "$1"
}

# Waits until the program has ended: the pane's shell wrote its status, and tmux has
# shown the prompt marker printed after it, so everything the program wrote before
# has been taken in by the terminal too.
wait_ended() {
  if ! wait_until "the program to end" test -f "$OUT/status"; then
    show_screen_now
    fail "the program did not end"
  fi
  expect_screen "the prompt after the program" <<<'~E2E-PROMPT$'
}

show_screen_now() {
  snapshot
  show_screen
}

# The exit status the pane's shell saw.
exit_status() {
  local s
  s=$(<"$OUT/status")
  echo "${s#exit=}"
}

# end_by HOW: "kill SIG" sends the program that signal, "key K" types K.
end_by() {
  local how=$1
  if [[ $how == kill* ]]; then
    kill -s "${how#kill }" "$(<"$OUT/velomar.pid")" || fail "could not send SIG${how#kill }"
  else
    keys "${how#key }"
  fi
}

expect_exit() {
  wait_ended
  local got
  got=$(exit_status)
  if [[ $got != "$1" ]]; then
    [[ -s $OUT/stderr ]] && { echo "its stderr:" >&2; cat "$OUT/stderr" >&2; }
    show_screen_now
    fail "the program ended with status $got, expected $1"
  fi
}

# The terminal settings after the program equal those before it.
expect_terminal_restored() {
  wait_ended
  if ! cmp -s "$OUT/stty.before" "$OUT/stty.after"; then
    echo "before: $(<"$OUT/stty.before")" >&2
    echo "after:  $(<"$OUT/stty.after")" >&2
    fail "the terminal settings were not restored"
  fi
  local flag
  flag=$(tm display -p -t "=$RUN:" '#{cursor_flag}')
  [[ $flag == 1 ]] || fail "the cursor was left hidden (cursor_flag=$flag)"
  expect_keypad off "the keypad was left switched on"
}

# The keypad's and the cursor keys' modes (tmux's flags): "11" after xterm's smkx,
# "00" after its rmkx.
keypad_is() {
  [[ $(tm display -p -t "=$RUN:" '#{keypad_flag}#{keypad_cursor_flag}') == "$1" ]]
}

# expect_keypad on|off WHAT: waits until the keypad is switched on (both flags) or off.
expect_keypad() {
  local want=00
  [[ $1 == on ]] && want=11
  wait_until "the keypad switched $1" keypad_is "$want" || fail "$2"
}

# ------------------------------------------------------------------ outside programs

# The stubs (stubs/record) log each call as NAME [ARG]...<TAB>stty -g<TAB>parents.

# The calls the stubs recorded, one a line: NAME [ARG]...
calls() {
  [[ -f $OUT/calls.log ]] && cut -f1 "$OUT/calls.log"
  return 0
}

calls_at_least() {
  (($(calls | wc -l) >= $1))
}

# Waits until the stubs have recorded N calls.
wait_calls() {
  local n=$1
  if ! wait_until "$n call(s) of outside programs" calls_at_least "$n"; then
    echo "calls so far:" >&2
    calls | sed 's/^/  /' >&2
    show_screen_now
    fail "expected $n call(s) of outside programs"
  fi
}

# expect_calls LINE...: exactly these calls were made, in this order.
expect_calls() {
  local want got
  want=$(printf '%s\n' "$@")
  (($# == 0)) && want=
  got=$(calls)
  if [[ $got != "$want" ]]; then
    echo "expected calls:" >&2
    [[ -n $want ]] && printf '  %s\n' "$@" >&2
    echo "actual calls:" >&2
    [[ -n $got ]] && sed 's/^/  /' <<<"$got" >&2
    fail "the outside programs were not called as expected"
  fi
}

# Lets a stub started with VELOMAR_E2E_HOLD=1 end.
release_call() {
  touch "$OUT/release"
}

# Every recorded call ran with the terminal in the settings it had before velomar.
expect_calls_in_cooked_mode() {
  local name settings parents before
  before=$(<"$OUT/stty.before")
  while IFS=$'\t' read -r name settings parents; do
    if [[ $settings != "$before" ]]; then
      echo "terminal settings before velomar: $before" >&2
      echo "terminal settings given to $name: $settings" >&2
      fail "$name did not get the terminal in its normal mode"
    fi
  done <"$OUT/calls.log"
}

# The driver started at the end must not run as a descendant of a still-living
# velomar: the program's process is replaced, not kept waiting.
expect_velomar_replaced() {
  local name settings parents comm
  comm=$(basename "$VELOMAR")
  comm=${comm:0:15}  # as the kernel keeps a process's name
  while IFS=$'\t' read -r name settings parents; do
    if [[ ,$parents, == *,"$comm",* ]]; then
      fail "$name ran as a descendant of velomar (parents: $parents); velomar should have been replaced"
    fi
  done <"$OUT/calls.log"
}

# ------------------------------------------------------------------ the screens

# rep TEXT N: TEXT N times.
rep() {
  local i out=
  for ((i = 0; i < $2; i++)); do out+=$1; done
  printf '%s' "$out"
}

MENU_ITEMS=(
  "Run GP with TNC at 1200 baud"
  "Run GP with TNC at 9600 baud"
  "Edit 1200 baud GP-configuration"
  "Edit 9600 baud GP-configuration"
  "Change Settings"
  "View Settings"
  "Help"
  "Exit"
)

# The text of the menu row showing item N (1-8).
menu_item_row() {
  printf '%s║ %-31s║  %s' "$(rep ▓ 22)" "${MENU_ITEMS[$1 - 1]}" "$(rep ▓ 22)"
}

# Expectations: the menu is complete, with the bar on item N and on no other.
menu_with_bar_on() {
  local item r
  echo "1|$(rep ▓ 28) *** VELOMAR 1.1 *** $(rep ▓ 31)"
  echo "5|$(rep ▓ 22)╔$(rep ═ 10)╣ Main Menu ╠$(rep ═ 9)╗ $(rep ▓ 23)"
  echo "22|$(rep ▓ 22)╚$(rep ═ 32)╝  $(rep ▓ 22)"
  echo "25|           Use Up/Down or 8/2 to choose, Enter to start, Esc to end"
  for item in 1 2 3 4 5 6 7 8; do
    r=$((5 + 2 * item))
    echo "$r|$(menu_item_row "$item")"
    if ((item == $1)); then
      echo "$r,25-55 black lightgrey"
    else
      echo "$r,25 white blue"
      echo "$r,55 - blue"
    fi
  done
}

# Waits for the menu with the bar on item N.
expect_menu() {
  expect_screen "the menu with the bar on item $1 (${MENU_ITEMS[$1 - 1]})" < <(menu_with_bar_on "$1")
}

# ------------------------------------------------------------------ bells

# The bells the program has rung so far (start_velomar -b).
bells() {
  local n=0
  [[ -f $OUT/pane.raw ]] && n=$(tr -cd '\a' <"$OUT/pane.raw" | wc -c)
  echo $((n))
}

bells_at_least() {
  (($(bells) >= $1))
}

# Waits until the program has rung N bells in all.
wait_bells() {
  if ! wait_until "$1 bell(s)" bells_at_least "$1"; then
    show_screen_now
    fail "expected $1 bell(s), heard $(bells)"
  fi
}

# ------------------------------------------------------------------ files

# expect_same_file ACTUAL EXPECTED WHAT: ACTUAL holds the bytes of EXPECTED.
expect_same_file() {
  [[ -f $1 ]] || fail "$3: $(basename "$1") does not exist"
  if ! cmp -s "$1" "$2"; then
    echo "$3: $(basename "$1") differs from what was expected (- expected, + actual):" >&2
    diff <(cat -A "$2") <(cat -A "$1") | sed 's/^/  /' >&2
    fail "$3: $(basename "$1") is not as expected"
  fi
}

# expect_gp_files NAME...: GP holds exactly these entries, hidden ones included, so a
# temporary file left behind by a writer shows up here.
expect_gp_files() {
  local want got
  want=$(printf '%s\n' "$@" | LC_ALL=C sort)
  got=$(cd "$GP" && LC_ALL=C ls -A | LC_ALL=C sort)
  if [[ $got != "$want" ]]; then
    echo "expected in the GP directory:" >&2
    sed 's/^/  /' <<<"$want" >&2
    echo "found:" >&2
    sed 's/^/  /' <<<"$got" >&2
    fail "the GP directory does not hold what it should"
  fi
}

# gp_rewritten FILE CALLSIGN PORT DIRECTORY: FILE (lines ending in CR LF) as the
# setup dialogue writes it back for these settings: the lines that start with one of
# the seven keys (in any case) replaced, every other line as it was.
gp_rewritten() {
  python3 - "$@" <<'PY'
import sys
path, call, port, d = sys.argv[1:5]
rules = [
    ("MYCALL", "MyCall = %s,%s,%s-1,%s-2,%s" % (call, call, call, call, call)),
    ("SERNR", "SerNr = %s" % port),
    ("USERDIR", "UserDir = %s\\USER\\" % d),
    ("EXTERNAL", "ExternalDir = %s\\EXTERNAL\\" % d),
    ("SAVEDIR", "SaveDir = %s\\SAVE\\" % d),
    ("LOGDIR", "LogDir = %s\\LOG\\" % d),
    ("SPYDIR", "SpyDir = %s\\SPY\\" % d),
]
data = open(path, "rb").read()
if b"\n" in data.replace(b"\r\n", b""):
    raise SystemExit("%s has a line end other than CR LF" % path)
lines = data.split(b"\r\n")
if lines[-1] == b"":
    lines.pop()
out = []
for line in lines:
    for key, new in rules:
        if line[:len(key)].upper() == key.encode():
            line = new.encode()
    out.append(line + b"\r\n")
sys.stdout.buffer.write(b"".join(out))
PY
}

# settings_file PORT CALLSIGN DIRECTORY EXECUTABLE: velomar.cfg as the program writes it.
settings_file() {
  printf '%s\r\n' ";VELOMAR config" ";Serial com-port selection" \
    ";valid are com-port 1, 2, 3 or 4." " $1 " ";" ";Your Callsign" "$2" ";" \
    ";Graphic Packet directory (default C:\\GP)" "$3" ";" \
    ";GP-executable filename (default GP286)" "$4"
}

# expect_written PORT CALLSIGN DIRECTORY EXECUTABLE: the GP directory holds the two GP
# configuration files of the demo rewritten for these settings and the settings file
# written from them, and no hidden file (no writer left a temporary file behind).
expect_written() {
  local name
  for name in config.1k2 config.9k6; do
    gp_rewritten "$E2E_DEMO/$name" "$2" "$1" "$3" >"$OUT/expected.$name" ||
      fail "cannot make the expected $name"
    expect_same_file "$GP/$name" "$OUT/expected.$name" "the rewritten GP configuration"
  done
  settings_file "$@" >"$OUT/expected.velomar.cfg"
  expect_same_file "$GP/velomar.cfg" "$OUT/expected.velomar.cfg" "the settings file"
  expect_no_hidden_files
}

expect_no_hidden_files() {
  local hidden=() path
  for path in "$GP"/.[!.]* "$GP"/..?*; do
    [[ -e $path ]] && hidden+=("${path##*/}")
  done
  ((${#hidden[@]} == 0)) || fail "hidden files were left in the GP directory: ${hidden[*]}"
}

# expect_untouched NAME...: these files of the GP directory are still the demo's.
expect_untouched() {
  local name
  for name in "$@"; do
    expect_same_file "$GP/$name" "$E2E_DEMO/$name" "a file that must not have been written"
  done
}

# ------------------------------------------------------------------ processes

# The pids of the processes whose working directory is the case's GP directory, the
# pane's own shell apart: what the program started and left behind.
processes_in_gp() {
  local gp keep dir pid
  gp=$(cd "$GP" && pwd -P)
  keep=$(cat "$OUT/pane.pid" 2>/dev/null)
  for dir in /proc/[0-9]*; do
    pid=${dir#/proc/}
    [[ $pid == "$keep" ]] && continue
    [[ $(readlink "$dir/cwd" 2>/dev/null) == "$gp" ]] && echo "$pid"
  done
  return 0
}

no_processes_in_gp() {
  [[ -z $(processes_in_gp) ]]
}

# No process the program started is left; those that are get ended, once named.
expect_no_processes_left() {
  if ! wait_until "the program's children to end" no_processes_in_gp; then
    local pid
    for pid in $(processes_in_gp); do
      echo "  $pid: $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" >&2
      kill -KILL "$pid" 2>/dev/null
    done
    fail "processes started by the program are still running"
  fi
}

# ------------------------------------------------------------------ the setup dialogue

# Expectations: the setup dialogue's port question over the background, showing WAS
# as the current port, and nothing else in the dialogue's rows.
setup_port_question() {
  local r
  echo "1|$(rep ▓ 28) *** VELOMAR 1.1 *** $(rep ▓ 31)"
  echo "4|$(rep ▓ 80)"
  echo "6| You need to enter the serial COM-port you want to use (was $1 )."
  echo "7| Type the COM-port number (1, 2, 3 or 4):"
  for r in 5 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23; do echo "$r|"; done
  for r in 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23; do echo "$r,1-80 white blue"; done
  echo "24|$(rep ▓ 80)"
  echo "25|           Use Up/Down or 8/2 to choose, Enter to start, Esc to end"
}

# answer_setup PORT CALLSIGN DIRECTORY: gives the setup dialogue its three answers,
# each once its prompt shows (an empty answer is Enter alone). Returns when the
# directory has been sent.
answer_setup() {
  expect_screen "the port question" <<<'7| Type the COM-port number (1, 2, 3 or 4):'
  keys "$1"
  expect_screen "the callsign question" <<<'12| Type your callsign:'
  [[ -n $2 ]] && keys -l "$2"
  keys Enter
  expect_screen "the directory question" <<<'17| What is the GP-directory:'
  [[ -n $3 ]] && keys -l "$3"
  keys Enter
}
