#!/usr/bin/env bash
# Starting GP: "Run GP..." ends the program and its process becomes the command
# interpreter running the TNC driver's line, on a terminal given back in its normal
# mode and a cleared screen.
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"

# launch KEYS CFG_LINE CFG_TEXT CALL... : with line CFG_LINE of velomar.cfg set to
# CFG_TEXT (none when CFG_LINE is "-"), KEYS at the menu end the program; the driver
# runs afterwards with the terminal restored, as CALL... says. LAUNCH_ENV holds
# extra environment settings (-e VAR=VALUE) for the program.
launch() {
  local keys=$1 cfg_line=$2 cfg_text=$3
  shift 3
  prepare_gp
  [[ $cfg_line != - ]] && set_cfg_line "$cfg_line" "$cfg_text"
  start_velomar -e VELOMAR_E2E_QUIET=1 "${LAUNCH_ENV[@]}"
  expect_menu 1
  # shellcheck disable=SC2086  # the key names are split on purpose
  keys $keys
  expect_exit 0
  expect_calls "$@"
  expect_calls_in_cooked_mode
  expect_velomar_replaced
  expect_terminal_restored
  # The screen was cleared before the end, and the farewell screen was not shown;
  # the shell goes on at the top.
  expect_screen -n "a cleared screen with the prompt at the top" <<'EOF'
1|E2E-PROMPT$
!▓
!Thank you
EOF
}

LAUNCH_ENV=()
# Keys | velomar.cfg line | its new text | the driver's call
LAUNCHES=(
  "Enter|-||talux [-2] [GP286]"
  "Down Enter|-||talux [+2] [GP286]"
  "2 Enter|-||talux [+2] [GP286]"
  "Enter|4| 3 |talux [-3] [GP286]"
  "Down Enter|4| 4 |talux [+4] [GP286]"
  "Enter|13|GPLONGER|talux [-2] [GPLON]"
)
for entry in "${LAUNCHES[@]}"; do
  IFS='|' read -r k line text call <<<"$entry"
  title="$k runs $call"
  [[ $line != - ]] && title+=" (velomar.cfg line $line: '$text')"
  run_case "$title" launch "$k" "$line" "$text" "$call"
done

# Shell syntax in the GP executable (line 13; five characters of it reach the
# line) means nothing: talux gets the words as they stand. A program x on PATH and
# in GP's directory notes every run, which any shell reading the line would start
# (or, for ">made", a file it would make).
no_shell() {
  local text=$1 call=$2
  prepare_gp
  set_cfg_line 13 "$text"
  printf '#!/bin/sh\ntouch "%s/x-ran"\n' "$OUT" >"$GP/x"
  chmod +x "$GP/x"
  start_velomar -e VELOMAR_E2E_QUIET=1 -e "PATH=$GP:$E2E_STUBS:$PATH"
  expect_menu 1
  keys Enter
  expect_exit 0
  expect_calls "$call"
  [[ -e $OUT/x-ran ]] && fail "x was run"
  [[ -e $GP/made ]] && fail "a file was made"
  return 0
}
# velomar.cfg line 13 => the driver's call
SHELL_TEXTS=(
  ";sh x => talux [-2] [;sh] [x]"
  '$(x) => talux [-2] [$(x)]'
  '`x` => talux [-2] [`x`]'
  "|x => talux [-2] [|x]"
  ">made => talux [-2] [>made]"
  "&x => talux [-2] [&x]"
  "'a b => talux [-2] ['a] [b]"
)
for entry in "${SHELL_TEXTS[@]}"; do
  text=${entry%% => *} call=${entry#* => }
  run_case "velomar.cfg line 13 '$text' runs no shell: $call" no_shell "$text" "$call"
done

# A driver that cannot be started: a message on standard error and the status a
# shell would give (127 not found), with the terminal given back.
failed_start() {
  local status=$1 message=$2
  shift 2
  start_velomar "$@"
  expect_menu 1
  keys Enter
  expect_exit "$status"
  grep -qF "$message" "$OUT/stderr" || fail "no '$message' on stderr: $(cat "$OUT/stderr")"
  expect_terminal_restored
}
# The program alone, without DOSBox commands of its own beside it.
lone_failed_start() {
  use_lone_velomar
  failed_start "$@"
}
run_case "talux not on PATH: message and status 127" \
  lone_failed_start 127 "velomar: talux was not found on PATH." -e PATH=/usr/bin:/bin
run_case "COMSPEC names a missing program: message and status 127" \
  failed_start 127 "velomar: The command interpreter /no/such/command was not found." -e COMSPEC=/no/such/command

LAUNCH_ENV=(-e "COMSPEC=$E2E_STUBS/comspec")
run_case "with COMSPEC set, the driver's line goes through it" \
  launch "Enter" - "" "comspec [/C] [talux -2 GP286]" "talux [-2] [GP286]"
LAUNCH_ENV=()

e2e_finish
