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

LAUNCH_ENV=(-e "COMSPEC=$E2E_STUBS/comspec")
run_case "with COMSPEC set, the driver's line goes through it" \
  launch "Enter" - "" "comspec [/C] [talux -2 GP286]" "talux [-2] [GP286]"
LAUNCH_ENV=()

e2e_finish
