#!/usr/bin/env bash
# GP's DOS programs under DOSBox. In a copy of the demo GP directory with stand-in
# DOS batch files for TALUX, TOVIK and README (each writes how it was called to a
# log file), the commands of dosbox/bin run them in DOSBox with no window and no
# sound; then, in a real terminal, "Run GP with TNC at 1200 baud" reaches the
# stand-in TNC driver through the shell, the command and DOSBox.
#
#   bash tests/dosbox/test_dosbox.sh /path/to/velomar
#
# Installs nothing: without dosbox it is skipped (in CI, where dosbox must be
# installed, it fails).
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=lib.sh
source "$here/lib.sh"
dosbox_setup "$@"
E2E_JOBS=4
unset DOSBOX DOSBOX_CONF DOSBOX_LOG VELOMAR_TNC DISPLAY WAYLAND_DISPLAY

# DOSBox keeps its own config in ~/.dosbox, and its messages in ~/.local/state: both
# are made in the scratch directory, not in the user's home.
export HOME=$S/home
mkdir -p "$HOME"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

# stand_in DIR NAME: DIR/NAME.BAT writes "NAME [%1] [%2] [%3]" (the name as DOS
# called it, then each argument) to NAME.LOG in the current directory.
stand_in() {
  printf '@echo off\r\necho %%0 [%%1] [%%2] [%%3]>%s.LOG\r\n' "$2" >"$1/$2.BAT"
}

# A GP directory for the case, GP, with a blank in its path as in many a home
# directory: the demo and the three stand-ins.
stand_in_gp() {
  run_dirs "$CASE"
  GP="$S/$CASE/GP dir"
  mkdir -p "$GP"
  cp -r "$E2E_DEMO/." "$GP/" || fail "cannot copy the demo GP directory"
  local name
  for name in TALUX TOVIK README; do stand_in "$GP" "$name"; done
}

# expect_log NAME TEXT: NAME.LOG in GP (in whatever case DOS chose) holds the line TEXT.
expect_log() {
  local file
  file=$(find "$GP" -maxdepth 1 -iname "$1.LOG" -print -quit)
  [[ -n $file ]] || fail "$1 was not run: the GP directory has no $1.LOG"
  expect_file "$file" "how $1 was called" "$2"
}

# wrapper [VAR=VALUE]... NAME [ARG]...: runs the command NAME in GP with these
# settings and the shim's DOSBox, for at most 60 s; sets status. Its output goes to
# OUT/wrapper.out.
wrapper() {
  local env=()
  while [[ $1 == *=* ]]; do env+=("$1"); shift; done
  status=0
  (cd "$GP" && env DOSBOX="$SHIM/dosbox" DOSBOX_STARTS="$OUT/dosbox.pids" "${env[@]}" \
    timeout -k 5 60 "$WRAPPERS/$1" "${@:2}") >"$OUT/wrapper.out" 2>&1 || status=$?
}

# expect_ran WHAT: the last wrapper ended well and in time, with one DOSBox.
expect_ran() {
  if ((status != 0)); then
    echo "its output:" >&2
    sed 's/^/  /' "$OUT/wrapper.out" >&2
    ((status == 124 || status == 137)) &&
      fail "$1: DOSBox did not end within 60 s (was the exit after the DOS program reached?)"
    fail "$1: the command ended with status $status"
  fi
  (($(starts) == 1)) || fail "$1: DOSBox was started $(starts) times, expected once"
}

talux_on_path() {
  stand_in_gp
  # DOSBox found on PATH, not through DOSBOX.
  wrapper PATH="$SHIM:$PATH" DOSBOX= DOSBOX_CONF="$HEADLESS" talux -2 GP286
  expect_ran "talux -2 GP286"
  expect_log TALUX "TALUX [-2] [GP286] []"
}
run_case "talux -2 GP286, DOSBox found on PATH" talux_on_path

# A [autoexec] of the user's own that mounts C: somewhere else, with a TOVIK there.
tovik_over_autoexec() {
  stand_in_gp
  local decoy=$S/$CASE/decoy
  mkdir -p "$decoy"
  stand_in "$decoy" TOVIK
  { cat "$HEADLESS"; printf '[autoexec]\nmount c "%s"\n' "$decoy"; } >"$S/$CASE/autoexec.conf"
  wrapper DOSBOX_CONF="$S/$CASE/autoexec.conf" tovik config.1k2
  expect_ran "tovik config.1k2"
  [[ -z $(find "$decoy" -maxdepth 1 -iname '*.log') ]] ||
    fail "tovik ran the TOVIK of the C: that [autoexec] mounted, not GP's"
  expect_log TOVIK "TOVIK [config.1k2] [] []"
}
run_case "tovik config.1k2 with a [autoexec] that mounts C: elsewhere" tovik_over_autoexec

readme_alone() {
  stand_in_gp
  wrapper DOSBOX_CONF="$HEADLESS" readme
  expect_ran "readme"
  expect_log README "README [] [] []"
}
run_case "readme without arguments" readme_alone

# expect_refused WHAT NAME [ARG]...: the command NAME refuses, says why, starts no
# DOSBox and runs nothing.
expect_refused() {
  local what=$1
  shift
  find "$GP" -maxdepth 1 -iname '*.log' -delete
  wrapper DOSBOX_CONF="$HEADLESS" "$@"
  ((status == 2)) || fail "$1 with $what ended with status $status, expected 2 (a refusal)"
  grep -q "^$1: " "$OUT/wrapper.out" || fail "$1 with $what did not say why it refused"
  (($(starts) == 0)) || fail "$1 with $what started DOSBox all the same"
}

bad_arguments() {
  stand_in_gp
  local name arg
  for name in talux tovik readme; do
    for arg in 'a"b' '50%' '%PATH%' 'a>b' 'a<b' 'a|b' $'a\nb' $'a\rb'; do
      expect_refused "argument ${arg@Q}" "$name" -2 "$arg"
    done
    expect_refused "a 127-character command tail" "$name" "$(printf 'x%.0s' {1..127})"
  done
}
run_case "arguments DOSBox would not pass on are refused" bad_arguments

no_dos_program() {
  stand_in_gp
  rm "$GP/TOVIK.BAT"
  expect_refused "no TOVIK.BAT in the directory" tovik config.1k2
  grep -q "TOVIK.BAT" "$OUT/wrapper.out" || fail "tovik did not name the DOS program it was missing"
}
run_case "a directory without the DOS program is refused" no_dos_program

# ------------------------------------------------------------------ the journey

menu_run() {
  prepare_gp
  stand_in "$GP" TALUX
  start_velomar -e "PATH=$WRAPPERS:$SHIM:$PATH" -e "DOSBOX_CONF=$HEADLESS" \
    -e "DOSBOX_STARTS=$OUT/dosbox.pids" -e "HOME=$HOME"
  expect_menu 1
  keys Enter
  expect_exit 0
  (($(starts) == 1)) || fail "the TNC driver's line started DOSBox $(starts) times, expected once"
  expect_log TALUX "TALUX [-2] [GP286] []"
}
run_case "Run GP with TNC at 1200 baud, in a terminal, ends in DOSBox" menu_run

# Ctrl-C or Ctrl-\ typed while a DOS program runs in DOSBox (Edit's TOVIK, waiting for
# a key that never comes) ends DOSBox and the command by that signal: the menu comes
# back with no line saying the command failed.
ended_by_key() {
  local key=$1
  prepare_gp
  printf '@echo off\r\npause\r\n' >"$GP/TOVIK.BAT"
  start_velomar -e "PATH=$WRAPPERS:$SHIM:$PATH" -e "DOSBOX_CONF=$HEADLESS" \
    -e "DOSBOX_STARTS=$OUT/dosbox.pids" -e "HOME=$HOME"
  expect_menu 1
  keys Down Down Enter
  wait_until "DOSBox to run" test -s "$OUT/dosbox.pids" || { show_screen_now; fail "Edit started no DOSBox"; }
  sleep 1  # DOSBox under way, TOVIK waiting
  keys "$key"
  expect_menu 1
  ! tm capture-pane -p -t "=$RUN:" | grep -q "ended with status" || { show_screen_now; fail "$key: a failure was told"; }
  local pid
  pid=$(<"$OUT/dosbox.pids")
  wait_until "DOSBox to end" bash -c "! kill -0 $pid 2>/dev/null" || fail "$key: DOSBox still runs"
  keys Escape
}
run_case "Ctrl-C in a DOS program: DOSBox and tovik end, the menu comes back without a failure line" ended_by_key C-c
run_case "Ctrl-\\ in a DOS program: DOSBox and tovik end, the menu comes back without a failure line" ended_by_key 'C-\'

e2e_finish
