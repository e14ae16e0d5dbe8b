#!/usr/bin/env bash
# GP's DOS programs under DOSBox. In a copy of the demo GP directory with stand-in
# DOS batch files for TALUX, TOVIK and README (each writes how it was called to a
# log file), the wrappers of dosbox/bin run them in DOSBox with no window
# and no sound; then, in a real terminal, "Run GP with TNC at 1200 baud" reaches the
# stand-in TNC driver through the shell, the wrapper and DOSBox.
#
#   bash tests/dosbox/test_dosbox.sh /path/to/velomar
#
# Installs nothing: without dosbox it is skipped (in CI, where dosbox must be
# installed, it fails).
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
wrappers=$root/dosbox/bin
demo=$root/demo
WAIT=${DOSBOX_TEST_TIMEOUT:-60}  # seconds for any one DOSBox run or screen

die() {
  echo "FAIL: $*" >&2
  exit 1
}

velomar=${1:-}
if [[ -z $velomar ]]; then
  echo "usage: bash $0 /path/to/velomar" >&2
  exit 2
fi
# shellcheck source=../skip.sh
source "$here/../skip.sh"
real_dosbox=$(command -v dosbox) || skip_script "dosbox is not installed"
[[ -f $velomar && -x $velomar ]] || die "$velomar is not an executable file"
velomar=$(cd "$(dirname "$velomar")" && pwd)/$(basename "$velomar")
for tool in tmux timeout; do
  command -v "$tool" >/dev/null || die "this test needs $tool"
done

unset DOSBOX DOSBOX_CONF DOSBOX_LOG COMSPEC TMUX DISPLAY WAYLAND_DISPLAY
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velomar-dosbox.XXXXXX") ||
  die "cannot make a scratch directory"
socket=velomar-dosbox-$$
socket_file=
if ((${#scratch} < 60)); then
  export TMUX_TMPDIR=$scratch
else
  socket_file=${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket
fi

tm() {
  timeout -k 2 10 tmux -u -L "$socket" -f /dev/null "$@"
}

# The DOSBoxes this test started (the shim below records them) that still run.
running_dosboxes() {
  local pid
  [[ -f $scratch/dosbox.pids ]] || return 0
  while read -r pid; do
    [[ $pid =~ ^[0-9]+$ ]] || continue
    # Pids are reused: only a process that is still our DOSBox counts.
    [[ $(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline") == "$real_dosbox "* ]] && echo "$pid"
  done <"$scratch/dosbox.pids"
  return 0
}

cleanup() {
  tm kill-server 2>/dev/null
  local pids
  pids=$(running_dosboxes)
  if [[ -n $pids ]]; then
    # shellcheck disable=SC2086  # one pid a word
    kill -TERM $pids 2>/dev/null
    sleep 1
    pids=$(running_dosboxes)
    # shellcheck disable=SC2086
    [[ -n $pids ]] && kill -KILL $pids 2>/dev/null
  fi
  rm -rf "$scratch"
  [[ -n $socket_file && -S $socket_file ]] && rm -f "$socket_file"
  return 0
}
trap cleanup EXIT
trap 'echo "interrupted" >&2; exit 130' INT TERM HUP

# ------------------------------------------------------------------ the setting

# DOSBox keeps its own config in ~/.dosbox; it is made here, not in the user's home.
export HOME=$scratch/home
mkdir -p "$HOME"
# No window, no sound: SDL draws into memory and plays into nothing.
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
headless=$here/headless.conf

# The DOSBox the wrappers find (on PATH or as DOSBOX): records each start, so that
# none outlives the test.
mkdir -p "$scratch/shim"
shim=$scratch/shim/dosbox
printf '#!/usr/bin/env bash\necho $$ >>%q\nexec %q "$@"\n' \
  "$scratch/dosbox.pids" "$real_dosbox" >"$shim"
chmod +x "$shim"
starts() {
  local n=0
  [[ -f $scratch/dosbox.pids ]] && n=$(wc -l <"$scratch/dosbox.pids")
  echo $((n))
}

# stand_in DIR NAME: DIR/NAME.BAT writes "NAME [%1] [%2] [%3]" (the name as DOS
# called it, then each argument) to NAME.LOG in the current directory.
stand_in() {
  printf '@echo off\r\necho %%0 [%%1] [%%2] [%%3]>%s.LOG\r\n' "$2" >"$1/$2.BAT"
}

gp="$scratch/GP dir"  # a blank in the path, as in many a home directory
mkdir -p "$gp"
cp -r "$demo/." "$gp/" || die "cannot copy the demo GP directory"
for name in TALUX TOVIK README; do stand_in "$gp" "$name"; done

# A [autoexec] of the user's own that mounts C: somewhere else, with a TOVIK there.
decoy=$scratch/decoy
mkdir -p "$decoy"
stand_in "$decoy" TOVIK
with_autoexec=$scratch/autoexec.conf
{ cat "$headless"; printf '[autoexec]\nmount c "%s"\n' "$decoy"; } >"$with_autoexec"

# log_of NAME: the log file NAME.LOG in the GP directory (DOS may have chosen the case).
log_of() {
  find "$gp" -maxdepth 1 -iname "$1.LOG" -print -quit
}

remove_logs() {
  find "$gp" "$decoy" -maxdepth 1 -iname '*.log' -delete
}

# expect_log NAME TEXT: NAME.LOG holds the line TEXT (DOS ends it with CR LF).
expect_log() {
  local file got
  file=$(log_of "$1")
  [[ -n $file ]] || die "$1 was not run: the GP directory has no $1.LOG"
  got=$(tr -d '\r' <"$file")
  [[ $got == "$2" ]] || die "$1 was called as '$got', expected '$2'"
}

# ------------------------------------------------------------------ the wrappers

out=$scratch/wrapper.out

# wrapper [VAR=VALUE]... NAME [ARG]...: runs wrapper NAME in the GP directory with
# these settings, for at most WAIT seconds; sets status. Its output goes to $out.
wrapper() {
  local env=()
  while [[ $1 == *=* ]]; do env+=("$1"); shift; done
  status=0
  # In the background, so that a signal to this script is handled at once.
  (cd "$gp" && env "${env[@]}" timeout -k 5 "$WAIT" "$wrappers/$1" "${@:2}") >"$out" 2>&1 &
  wait $! || status=$?
}

# expect_ran WHAT: the last wrapper ended well and in time.
expect_ran() {
  if ((status != 0)); then
    echo "its output:" >&2
    sed 's/^/  /' "$out" >&2
    ((status == 124 || status == 137)) &&
      die "$1: DOSBox did not end within ${WAIT}s (was the exit after the DOS program reached?)"
    die "$1: the wrapper ended with status $status"
  fi
}

echo "--- talux -2 GP286, DOSBox found on PATH"
remove_logs
before=$(starts)
wrapper PATH="$scratch/shim:$PATH" DOSBOX_CONF="$headless" talux -2 GP286
expect_ran "talux -2 GP286"
(($(starts) == before + 1)) || die "talux did not start the dosbox found on PATH"
expect_log TALUX "TALUX [-2] [GP286] []"

echo "--- tovik config.1k2 through DOSBOX, with a [autoexec] that mounts C: elsewhere"
remove_logs
before=$(starts)
wrapper DOSBOX="$shim" DOSBOX_CONF="$with_autoexec" tovik config.1k2
expect_ran "tovik config.1k2"
(($(starts) == before + 1)) || die "tovik did not start DOSBox through DOSBOX"
[[ -z $(find "$decoy" -maxdepth 1 -iname '*.log') ]] ||
  die "tovik ran the TOVIK of the C: that [autoexec] mounted, not GP's"
expect_log TOVIK "TOVIK [config.1k2] [] []"

echo "--- readme without arguments"
remove_logs
wrapper DOSBOX="$shim" DOSBOX_CONF="$headless" readme
expect_ran "readme"
expect_log README "README [] [] []"

# expect_refused WHAT NAME [ARG]...: wrapper NAME refuses, says why, starts no DOSBox.
expect_refused() {
  local what=$1
  shift
  remove_logs
  local before
  before=$(starts)
  wrapper DOSBOX="$shim" DOSBOX_CONF="$headless" "$@"
  ((status == 2)) || die "$1 with $what ended with status $status, expected 2 (a refusal)"
  grep -q "^$1: " "$out" || die "$1 with $what did not say why it refused"
  (($(starts) == before)) || die "$1 with $what started DOSBox all the same"
}

echo "--- arguments DOSBox would not pass on are refused"
for name in talux tovik readme; do
  for arg in 'a"b' '50%' '%PATH%' 'a>b' 'a<b' 'a|b' $'a\nb' $'a\rb'; do
    expect_refused "argument ${arg@Q}" "$name" -2 "$arg"
  done
  expect_refused "a 127-character command tail" "$name" "$(printf 'x%.0s' {1..127})"
done

echo "--- a directory without the DOS program is refused"
mv "$gp/TOVIK.BAT" "$scratch/TOVIK.BAT"
expect_refused "no TOVIK.BAT in the directory" tovik config.1k2
grep -q "TOVIK.BAT" "$out" || die "tovik did not name the DOS program it was missing"
mv "$scratch/TOVIK.BAT" "$gp/TOVIK.BAT"

# ------------------------------------------------------------------ the journey

echo "--- Run GP with TNC at 1200 baud, in a terminal, ends in DOSBox"
remove_logs
before=$(starts)
journey=$scratch/journey
mkdir -p "$journey"
# The pane's command keeps the pane open after the program and what it ran, for
# the screen to be looked at.
# shellcheck disable=SC2016  # expanded by that bash
pane=(
  env -u COMSPEC -u TMUX -u NO_COLOR -u ESCDELAY
  TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 PATH="$wrappers:$scratch/shim:$PATH"
  DOSBOX_CONF="$headless" DOSBOX_LOG="$journey/dosbox.log"
  bash -c '"$1" 2>"$2/stderr"; echo $? >"$2/status"; exec sleep 600'
  journey "$velomar" "$journey"
)
tm new-session -d -s journey -x 80 -y 25 -c "$gp" -- "${pane[@]}" ||
  die "tmux could not start a session"
size=$(tm display -p -t '=journey:' '#{pane_width}x#{pane_height}')
[[ $size == 80x25 ]] || die "the tmux pane is $size, not 80x25"

screen() {
  tm capture-pane -p -t '=journey:' 2>/dev/null
}

# journey_failed WHAT: says what went wrong, with the screen and what was written.
journey_failed() {
  echo "the screen:" >&2
  screen | sed 's/^/  |/' >&2
  local file
  for file in stderr dosbox.log; do
    [[ -s $journey/$file ]] && { echo "$file:" >&2; sed 's/^/  /' "$journey/$file" >&2; }
  done
  die "$1"
}

menu_shown() {
  local rows
  rows=$(screen)
  [[ $(sed -n 5p <<<"$rows") == *"Main Menu"* &&
    $(sed -n 7p <<<"$rows") == *"Run GP with TNC at 1200 baud"* ]]
}

deadline=$((SECONDS + WAIT))
until menu_shown; do
  ((SECONDS < deadline)) || journey_failed "the menu did not show within ${WAIT}s"
  sleep 0.1
done
tm send-keys -t '=journey:' Enter || die "tmux could not send Enter"

deadline=$((SECONDS + WAIT))
until [[ -s $journey/status ]]; do
  ((SECONDS < deadline)) ||
    journey_failed "the program and the TNC driver after it did not end within ${WAIT}s"
  sleep 0.1
done
(($(starts) == before + 1)) || journey_failed "the TNC driver's line did not start DOSBox"
[[ $(<"$journey/status") == 0 ]] ||
  journey_failed "the pane's command ended with status $(<"$journey/status"), expected 0"
[[ -n $(log_of TALUX) ]] || journey_failed "DOSBox did not run TALUX: no TALUX.LOG"
expect_log TALUX "TALUX [-2] [GP286] []"

echo "all passed"
