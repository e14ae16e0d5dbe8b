#!/usr/bin/env bash
# Installed means working: the program installed below a prefix of its own (here a
# scratch directory), run with a PATH that holds nothing of the checkout, finds its
# own DOSBox commands for Run GP, Edit and Help in the prefix's lib/velomar/dosbox,
# while a command of the user's own earlier on PATH still wins. The DOSBox they
# start is a stand-in that notes what it was asked to run.
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"

BUILD=$(dirname "$VELOMAR")
PREFIX=$E2E_SCRATCH/prefix
if ! cmake --install "$BUILD" --prefix "$PREFIX" >"$E2E_SCRATCH/install.log" 2>&1; then
  cat "$E2E_SCRATCH/install.log" >&2
  echo "FAIL: cmake --install into a scratch prefix failed" >&2
  exit 1
fi
INSTALLED=$PREFIX/bin/velomar
OWN=$PREFIX/lib/velomar/dosbox
BARE_PATH=/usr/bin:/bin

# The stand-in DOSBox: its arguments, one a line, in the file DOSBOX_NOTES names.
FAKE_DOSBOX=$E2E_SCRATCH/fake-dosbox
cat >"$FAKE_DOSBOX" <<'SH'
#!/bin/sh
printf '%s\n' "$@" >>"$DOSBOX_NOTES"
SH
chmod +x "$FAKE_DOSBOX"

# GP's directory with GP's DOS programs in it (empty stand-ins: DOSBox is one too).
prepare_gp_programs() {
  prepare_gp
  touch "$GP/TALUX.COM" "$GP/TOVIK.EXE" "$GP/README.EXE"
}

# installed_runs ARG DOS_LINE: `velomar ARG` of the installed program with a bare
# PATH runs the installed command, which starts DOSBox with DOS_LINE.
installed_runs() {
  local arg=$1 line=$2
  VELOMAR=$INSTALLED
  prepare_gp_programs
  start_velomar -e PATH="${RUN_PATH:-$BARE_PATH}" -e DOSBOX="$FAKE_DOSBOX" -e DOSBOX_NOTES="$OUT/dosbox.notes" \
    -e DOSBOX_LOG="$OUT/dosbox.log" -e HOME="$OUT" -e SDL_VIDEODRIVER=dummy -- "$arg"
  expect_exit 0
  expect_calls
  grep -qx -- "$line *" "$OUT/dosbox.notes" 2>/dev/null ||
    fail "DOSBox was not asked to run '$line'; it got: $(cat "$OUT/dosbox.notes" 2>/dev/null)"
}
# Argument | the DOS command line DOSBox runs
INSTALLED_ACTIONS=(
  "1|call TALUX -2 GP286"
  "3|call TOVIK config.1k2"
  "7|call README"
)
for entry in "${INSTALLED_ACTIONS[@]}"; do
  IFS='|' read -r arg line <<<"$entry"
  run_case "installed, bare PATH: velomar $arg finds its own command ($line)" installed_runs "$arg" "$line"
done

# A talux of the user's own earlier on PATH is the one that runs.
users_own_wins() {
  VELOMAR=$INSTALLED
  prepare_gp_programs
  start_velomar -e VELOMAR_E2E_QUIET=1 -e PATH="$E2E_STUBS:$BARE_PATH" -e DOSBOX="$FAKE_DOSBOX" \
    -e DOSBOX_NOTES="$OUT/dosbox.notes" -- 1
  expect_exit 0
  expect_calls "talux [-2] [GP286]"
  [[ -e $OUT/dosbox.notes ]] && fail "the installed talux ran DOSBox instead of the user's own talux"
  return 0
}
run_case "installed: a talux of the user's own on PATH wins" users_own_wins

# A talux on PATH that cannot run (no execute permission) is no command: the
# installed one runs, as --check finds it.
unrunnable_on_path() {
  local bin=$E2E_SCRATCH/$CASE-bin
  mkdir -p "$bin"
  printf '#!/bin/sh\nexit 0\n' >"$bin/talux"
  chmod 644 "$bin/talux"
  RUN_PATH="$bin:$BARE_PATH" installed_runs 1 "call TALUX -2 GP286"
}
run_case "installed: a talux on PATH that cannot run is passed over" unrunnable_on_path

# Without its own command as well, the message names PATH and the folder looked in.
not_found_names_folder() {
  local copy=$E2E_SCRATCH/$CASE/prefix
  prepare_gp_programs
  cp -a "$PREFIX" "$copy" && rm "$copy/lib/velomar/dosbox/talux" || fail "cannot copy the prefix"
  VELOMAR=$copy/bin/velomar
  start_velomar -e PATH=$BARE_PATH
  expect_menu 1
  keys Enter
  expect_exit 127
  local want="velomar: talux was not found on PATH or in $copy/lib/velomar/dosbox."
  grep -qxF "$want" "$OUT/stderr" || fail "no '$want' on stderr: $(cat "$OUT/stderr")"
}
run_case "installed without its talux: the message names PATH and the folder" not_found_names_folder

e2e_finish
