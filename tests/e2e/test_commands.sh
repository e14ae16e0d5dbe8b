#!/usr/bin/env bash
# Menu items and keys that run an outside program (the configuration editor, the help
# viewer) and come back to the menu: the program gets the terminal in its normal
# mode, and the menu is painted again over whatever it left on the screen.
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"

# run_command [-e VAR=VALUE] KEYS CALL...: presses KEYS (blank-separated tmux key
# names) at the menu; the stubs must record exactly CALL..., all in cooked mode. Each
# stub is held until the test has seen its output stand on the screen (the program
# must not draw while a command runs); then the menu must be back with the bar on
# item 1, and Esc must end the program cleanly.
run_command() {
  local env=()
  [[ $1 == -e ]] && env=(-e "$2") && shift 2
  local keys=$1
  shift
  start_velomar -e VELOMAR_E2E_HOLD=1 "${env[@]}"
  expect_menu 1
  # shellcheck disable=SC2086  # the key names are split on purpose
  keys $keys
  local n=0 call
  for call in "$@"; do
    n=$((n + 1))
    wait_calls "$n"
    expect_screen "the screen left to ${call%% *} while it runs" <<<"1|${call%% *} ran here"
    expect_keypad off "the keypad stayed switched on for ${call%% *}"
    release_call
  done
  expect_calls "$@"
  expect_calls_in_cooked_mode
  expect_menu 1
  expect_keypad on "the keypad was not switched on again after the command"
  expect_screen -n "the stubs' output painted over" <<<'!ran here'
  keys Escape
  expect_exit 0
  expect_terminal_restored
}

# Keys at the menu and the one call they lead to.
COMMANDS=(
  "Down Down Enter|tovik [config.1k2]"
  "Down Down Down Enter|tovik [config.9k6]"
  "2 2 2 Enter|tovik [config.9k6]"
  "Up Up Enter|readme"
  "x|readme"
  "F1|readme"
  "Tab|readme"
  "Space|readme"
)

for entry in "${COMMANDS[@]}"; do
  run_case "${entry%%|*} runs ${entry#*|}" run_command "${entry%%|*}" "${entry#*|}"
done

two_commands() {
  start_velomar -e VELOMAR_E2E_HOLD=1
  expect_menu 1
  keys Down Down Enter
  wait_calls 1
  release_call
  expect_menu 1
  keys x
  wait_calls 2
  expect_screen "the screen left to readme while it runs" <<<'1|readme ran here'
  release_call
  expect_calls "tovik [config.1k2]" "readme"
  expect_calls_in_cooked_mode
  expect_menu 1
  keys Down
  expect_menu 2
}
run_case "two commands one after the other, then the bar still moves" two_commands

run_case "with COMSPEC set, commands go through it as COMSPEC /C line" \
  run_command -e "COMSPEC=$E2E_STUBS/comspec" "Down Down Enter" \
  "comspec [/C] [tovik config.1k2]" "tovik [config.1k2]"

run_case "an empty COMSPEC counts as unset" \
  run_command -e "COMSPEC=" "x" "readme"

e2e_finish
