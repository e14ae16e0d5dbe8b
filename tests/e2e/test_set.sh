#!/usr/bin/env bash
# velomar --set: the setup dialogue without a terminal. Its files are byte for byte
# those the dialogue writes in a real terminal for the same answers; a refused value
# is told in the dialogue's words with nothing written; a save that fails says what
# was saved; and no terminal is needed.
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"
E2E_JOBS=4

FILES=(config.1k2 config.9k6 velomar.cfg)

# set_in DIR ARG...: velomar --set ARG... in DIR without a terminal; its status in
# SET_STATUS, its output in $OUT/set.out and $OUT/set.err.
set_in() {
  local dir=$1
  shift
  SET_STATUS=0
  (cd "$dir" && timeout "$E2E_TIMEOUT" "$VELOMAR" --set "$@" </dev/null >"$OUT/set.out" 2>"$OUT/set.err") ||
    SET_STATUS=$?
}

expect_same_files() {
  local name
  for name in "${FILES[@]}"; do
    cmp -s "$1/$name" "$2/$name" || fail "$name differs between $1 and $2: $(diff <(cat -A "$1/$name") <(cat -A "$2/$name") | head -5)"
  done
}

# same_as_dialogue FIRST ACTION PORT CALLSIGN DIRECTORY ARG...: the dialogue answered
# PORT, CALLSIGN and DIRECTORY in a terminal (started by `velomar ACTION`; FIRST=first
# without velomar.cfg) writes the same bytes as velomar --set ARG... in a copy of the
# same GP directory.
same_as_dialogue() {
  local first=$1 action=$2 port=$3 callsign=$4 directory=$5
  shift 5
  prepare_gp
  [[ $first == first ]] && rm "$GP/velomar.cfg"
  local copy=$E2E_SCRATCH/$CASE/copy
  cp -r "$GP" "$copy"
  start_velomar -- $action
  keys "$port"
  sleep 0.3
  keys -l "$callsign"
  keys Enter
  sleep 0.3
  keys -l "$directory"
  keys Enter
  [[ -n $action ]] && expect_exit 0
  [[ -z $action ]] && { expect_menu 1; keys Escape; expect_exit 0; }
  set_in "$copy" "$@"
  ((SET_STATUS == 0)) || fail "velomar --set $* ended with $SET_STATUS: $(cat "$OUT/set.err")"
  expect_same_files "$GP" "$copy"
  grep -qF "Wrote config.1k2, config.9k6 and velomar.cfg:" "$OUT/set.out" || fail "it did not say what it wrote: $(cat "$OUT/set.out")"
}
run_case "first start: --set writes the dialogue's bytes" \
  same_as_dialogue first "" 3 pa3xyz ' d:\radio\gp\ ' port=3 callsign=pa3xyz 'gpdir= d:\radio\gp\ '
run_case "Change Settings of a stored station: --set callsign= keeps the rest as the dialogue does" \
  same_as_dialogue stored 5 2 dl1abc 'C:\GP' callsign=dl1abc
run_case "an empty GP directory is the dialogue's default" \
  same_as_dialogue stored 5 4 pa3xyz '' port=4 callsign=pa3xyz gpdir=

# refused ARG MESSAGE: --set ARG is refused with MESSAGE on standard error, status
# 2, and nothing written.
refused() {
  local arg=$1 message=$2
  prepare_gp
  local before=$E2E_SCRATCH/$CASE/before
  cp -r "$GP" "$before"
  set_in "$GP" "$arg"
  ((SET_STATUS == 2)) || fail "velomar --set $arg ended with $SET_STATUS, expected 2"
  grep -qxF "velomar: $message" "$OUT/set.err" || fail "no 'velomar: $message' on stderr: $(cat "$OUT/set.err")"
  [[ -s $OUT/set.out ]] && fail "it said it wrote something: $(cat "$OUT/set.out")"
  expect_same_files "$before" "$GP"
}
# Argument | its refusal
REFUSALS=(
  "port=5|Wrong COM-port number! YOU NEED TO TYPE A NUMBER BETWEEN 1 AND 4."
  "port=12|Wrong COM-port number! YOU NEED TO TYPE A NUMBER BETWEEN 1 AND 4."
  "port=0|Wrong COM-port number! YOU NEED TO TYPE A NUMBER BETWEEN 1 AND 4."
  "callsign=ab|Invallid Callsign!"
  "callsign=  |Invallid Callsign!"
  "gpdir=c:|Invallid GP-Directory!"
  "callsign=pa3xyé|callsign holds a character that is not ASCII; give it in ASCII letters"
  "colour=red|--set takes port=N, callsign=CALL and gpdir=PATH, not \"colour=red\""
  $'x\e[2J=1|--set takes port=N, callsign=CALL and gpdir=PATH, not "x<1B>[2J=1"'
)
for entry in "${REFUSALS[@]}"; do
  IFS='|' read -r arg message <<<"$entry"
  run_case "--set ${arg@Q} is refused: ${message@Q}" refused "$arg" "$message"
done

# A stored value kept by --set is typed into the dialogue too, where a control byte
# would be a key (Esc clears the line): refused, nothing written, the bytes shown.
stored_control_byte() {
  local line=$1 key=$2 value=$3 shown=$4
  prepare_gp
  set_cfg_line "$line" "$value"
  local before=$E2E_SCRATCH/$CASE/before
  cp -r "$GP" "$before"
  set_in "$GP" port=3
  ((SET_STATUS == 2)) || fail "velomar --set port=3 ended with $SET_STATUS, expected 2: $(cat -v "$OUT/set.out")"
  local want="velomar: the stored $key \"$shown\" (velomar.cfg line $line) holds a control character; give $key=... to replace it"
  grep -qxF "$want" "$OUT/set.err" || fail "no '$want' on stderr: $(cat -v "$OUT/set.err")"
  expect_same_files "$before" "$GP"
}
run_case "a stored callsign with Esc in it: refused, nothing written" stored_control_byte 7 callsign $'PA3\e[2JXYZ' 'PA3<1B>[2JXYZ'
run_case "a stored GP directory with a backspace in it: refused, nothing written" stored_control_byte 10 gpdir $'C:\\GPX\b' 'C:\GPX<08>'

# A save that fails is told, with what was saved of it, and ends with status 1.
failed_save() {
  prepare_gp
  rm "$GP/config.9k6"
  cp "$GP/velomar.cfg" "$OUT/velomar.cfg.before"
  set_in "$GP" port=3
  ((SET_STATUS == 1)) || fail "velomar --set ended with $SET_STATUS, expected 1"
  local want="velomar: the save did not end (File not found). Only config.1k2 was saved."
  grep -qxF "$want" "$OUT/set.err" || fail "no '$want' on stderr: $(cat "$OUT/set.err")"
  cmp -s "$OUT/velomar.cfg.before" "$GP/velomar.cfg" || fail "velomar.cfg was written"
  want="velomar: config.1k2 and config.9k6 must be in the current directory; run velomar --set in GP's directory"
  grep -qxF "$want" "$OUT/set.err" || fail "no '$want' on stderr: $(cat "$OUT/set.err")"
}
run_case "config.9k6 missing: the failed save says what was saved, status 1" failed_save

# A read-only GP file is mended and saved as in the dialogue, and --set says so as
# the screen does.
read_only_file() {
  prepare_gp
  chmod 444 "$GP/config.9k6"
  set_in "$GP" port=3
  ((SET_STATUS == 0)) || fail "velomar --set ended with $SET_STATUS: $(cat "$OUT/set.err")"
  grep -qxF "velomar: Files are set as 'read-only'! Trying to fix it...." "$OUT/set.err" ||
    fail "the read-only fix was not told: $(cat "$OUT/set.err")"
  grep -qx 'SerNr = 3' <(tr -d '\r' <"$GP/config.9k6") || fail "config.9k6 was not written"
}
run_case "a read-only config.9k6: fixed, saved, and told" read_only_file

# While another VELOMAR saves in the directory (its lock held for 2 s), --set waits for
# it on the real clock, says so, and then saves.
waits_for_other_save() {
  prepare_gp
  flock "$GP" sleep 2 &
  local holder=$!
  sleep 0.3
  set_in "$GP" port=3
  wait "$holder"
  ((SET_STATUS == 0)) || fail "velomar --set ended with $SET_STATUS: $(cat "$OUT/set.err")"
  grep -qxF "velomar: GP's directory is locked, another VELOMAR may be saving! Waiting for it...." "$OUT/set.err" ||
    fail "it did not say that it waits: $(cat "$OUT/set.err")"
  grep -qx 'SerNr = 3' <(tr -d '\r' <"$GP/config.1k2") || fail "config.1k2 was not written"
}
run_case "another VELOMAR saving: --set waits for it, then saves" waits_for_other_save

# A velomar.cfg shorter than its 13 lines fails its reading, after which the dialogue
# saves nothing: --set says so and writes nothing either.
short_settings_file() {
  prepare_gp
  printf ';VELOMAR config\r\n' >"$GP/velomar.cfg"
  local before=$E2E_SCRATCH/$CASE/before
  cp -r "$GP" "$before"
  set_in "$GP" port=3 callsign=pa3xyz
  ((SET_STATUS == 1)) || fail "velomar --set ended with $SET_STATUS, expected 1"
  grep -qF "velomar: nothing was written: velomar.cfg could not be read whole (Input past end of file)" "$OUT/set.err" ||
    fail "it did not say why nothing was written: $(cat "$OUT/set.err")"
  expect_same_files "$before" "$GP"
}
run_case "a velomar.cfg of one line: nothing written, and why" short_settings_file

# A velomar.cfg that cannot be read at all (here a directory): nothing written, and no
# file's permissions changed either (the program's read-only fix is for a save).
unreadable_settings_file() {
  prepare_gp
  rm "$GP/velomar.cfg" && mkdir "$GP/velomar.cfg" && chmod 444 "$GP/config.1k2" || fail "cannot set up"
  set_in "$GP" port=3 callsign=pa3xyz
  ((SET_STATUS == 1)) || fail "velomar --set ended with $SET_STATUS, expected 1: $(cat "$OUT/set.err")"
  grep -qF "velomar: nothing was written: velomar.cfg could not be read whole (Path/File access error)" "$OUT/set.err" ||
    fail "it did not say why nothing was written: $(cat "$OUT/set.err")"
  [[ $(stat -c %a "$GP/config.1k2") == 444 ]] || fail "config.1k2 was made $(stat -c %a "$GP/config.1k2")"
}
run_case "a velomar.cfg that cannot be read: nothing written, no permission changed" unreadable_settings_file

e2e_finish
