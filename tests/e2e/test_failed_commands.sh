#!/usr/bin/env bash
# An outside program that fails or cannot be found: its output stays on the screen
# with one line saying so until a key is pressed, then the program's screen comes
# back. A command-line action ends with that program's status.
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"
E2E_JOBS=4

# failing_stub NAME STATUS [hold]: a program NAME, first on the case's PATH, that
# writes a complaint and ends with STATUS. With "hold" it first writes "NAME waits:"
# and waits (up to 30 s) for the file OUT/release. Sets STUB_PATH to the PATH that
# finds it.
failing_stub() {
  local bin=$E2E_SCRATCH/$CASE/bin hold=
  mkdir -p "$bin"
  [[ ${3:-} == hold ]] &&
    hold=$(printf 'printf "%s waits:"\ni=0\nwhile [ ! -e "%s/release" ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i + 1)); done\n' "$1" "$OUT")
  printf '#!/bin/sh\n%s\necho "%s: refused by the test"\nexit %s\n' "$hold" "$1" "$2" >"$bin/$1"
  chmod +x "$bin/$1"
  STUB_PATH=$bin:$E2E_STUBS:$PATH
}

# expect_failure_shown LINE...: the screen shows every LINE (the program's output and
# the line saying what failed) and not the menu, and still does a moment later:
# nothing draws over it while no key is pressed.
expect_failure_shown() {
  local line expect=()
  for line in "$@"; do expect+=("~$line"); done
  expect+=("!Main Menu")
  expect_screen "the failure on the screen" < <(printf '%s\n' "${expect[@]}")
  sleep 0.3
  expect_screen -n "the failure still on the screen" < <(printf '%s\n' "${expect[@]}")
}

# At the menu: KEYS run a program that fails (PATH given); its failure stays until a
# key (Down, whose escape sequence must be taken whole: the bar stays where it was);
# the menu is back and works.
menu_failure() {
  local path=$1 keys_=$2
  shift 2
  start_velomar -e "PATH=$path"
  expect_menu 1
  # shellcheck disable=SC2086  # the key names are split on purpose
  keys $keys_
  expect_failure_shown "$@"
  keys Down
  expect_menu 1
  keys Down
  expect_menu 2
  keys Escape
  expect_exit 0
  expect_terminal_restored
}

case_status_2() {
  failing_stub tovik 2
  menu_failure "$STUB_PATH" "Down Down Enter" "tovik: refused by the test" \
    "tovik ended with status 2. Press a key to go back."
}
run_case "tovik ends with status 2: its output and the status stay until a key" case_status_2

case_not_found() {
  use_lone_velomar
  menu_failure /usr/bin:/bin "x" "readme was not found on PATH. Press a key to go back."
}
run_case "readme not on PATH: said so until a key" case_not_found

case_no_interpreter_env() {
  start_velomar -e COMSPEC=/no/such/command
  expect_menu 1
  keys Down Down Enter
  expect_failure_shown "The command interpreter /no/such/command was not found. Press a key to go back."
  keys Space
  expect_menu 1
  expect_calls
  keys Escape
  expect_exit 0
}
run_case "COMSPEC names a missing program: said so until a key" case_no_interpreter_env

# A key typed while the program ran, which it never read, does not count as the key
# that has seen the failure.
case_key_typed_before() {
  run_dirs "$CASE"
  failing_stub tovik 2 hold
  start_velomar -e "PATH=$STUB_PATH"
  expect_menu 1
  keys Down Down Enter
  expect_screen "tovik waiting" <<<'~tovik waits:'
  # The terminal echoes the key in its normal mode: then it has surely arrived.
  keys x
  expect_screen "the x typed while tovik runs" <<<'~tovik waits:x'
  release_call
  expect_failure_shown "tovik ended with status 2. Press a key to go back."
  keys Space
  expect_menu 1
  keys Escape
  expect_exit 0
}
run_case "a key typed while tovik ran does not end the wait" case_key_typed_before

# A command that ends well gives the menu back at once, with no line about it.
case_success() {
  start_velomar
  expect_menu 1
  keys Down Down Enter
  expect_menu 1
  expect_screen -n "no failure line" <<<'!Press a key to go back'
  keys Escape
  expect_exit 0
}
run_case "tovik ends well: the menu is back at once" case_success

# `velomar N` for an outside program: the failure is shown until a key, and the
# program ends with the outside program's status.
action_failure() {
  local arg=$1 status=$2 path=$3
  shift 3
  start_velomar -e "PATH=$path" -- "$arg"
  expect_failure_shown "$@"
  [[ -f $OUT/status ]] && fail "the program ended before a key was pressed"
  keys Space
  expect_exit "$status"
  expect_terminal_restored
}

case_action_status() {
  failing_stub tovik 2
  action_failure 4 2 "$STUB_PATH" "tovik: refused by the test" "tovik ended with status 2. Press a key to go back."
}
run_case "velomar 4 with tovik ending with status 2 ends with 2" case_action_status

case_action_not_found() {
  use_lone_velomar
  action_failure 7 127 /usr/bin:/bin "readme was not found on PATH. Press a key to go back."
}
run_case "velomar 7 without readme on PATH ends with 127" case_action_not_found

# A signal still ends the program while it waits for the key, and the terminal is
# given back.
case_signal_in_wait() {
  failing_stub tovik 2
  start_velomar -e "PATH=$STUB_PATH" -- 3
  expect_failure_shown "tovik ended with status 2. Press a key to go back."
  end_by "$1"
  expect_exit "$2"
  expect_terminal_restored
}
run_case "SIGTERM while the failure waits for a key ends the program" case_signal_in_wait "kill TERM" 143
run_case "Ctrl-C while the failure waits for a key ends the program" case_signal_in_wait "key C-c" 130

e2e_finish
