#!/usr/bin/env bash
# The main journeys once more, with the program running under valgrind's memory
# checker: any invalid access, use of an undefined value or lost block fails the
# journey. Skipped when valgrind is not installed.
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"
if ! command -v valgrind >/dev/null; then
  skip_script "valgrind is not installed"
fi
# Everything takes many times longer under valgrind.
E2E_TIMEOUT=$((E2E_TIMEOUT * 6))
E2E_JOBS=3

# start_checked [start_velomar options]: starts the program under valgrind, which
# keeps its report in OUT/valgrind.log.
start_checked() {
  run_dirs "$CASE"
  [[ $OUT == *[[:space:]]* ]] && fail "valgrind's log path may not hold blanks: $OUT"
  start_velomar "$@" -e "E2E_WRAP=valgrind --error-exitcode=99 --leak-check=full \
--errors-for-leak-kinds=definite,indirect --track-fds=no --log-file=$OUT/valgrind.log"
}

# The program ended normally and valgrind found nothing.
expect_clean_report() {
  expect_exit 0
  local log=$OUT/valgrind.log
  [[ -f $log ]] || fail "valgrind wrote no report"
  if ! grep -q 'ERROR SUMMARY: 0 errors' "$log"; then
    sed 's/^/  /' "$log" >&2
    fail "valgrind reported errors"
  fi
}

menu_moves() {
  start_checked
  expect_menu 1
  keys Down Down
  expect_menu 3
  keys Up
  expect_menu 2
  keys Escape
  expect_clean_report
  expect_terminal_restored
}
run_case "menu moves and Esc" menu_moves

first_start() {
  prepare_gp
  rm -f "$GP/velomar.cfg"
  start_checked
  answer_setup 3 pa3abc 'd:\radio'
  expect_screen "the writing notice" <<<'21|Writing configurationfiles...'
  keys x
  expect_menu 1
  expect_written 3 PA3ABC 'D:\RADIO' GP286
  keys Escape
  expect_clean_report
}
run_case "a first start through the setup dialogue, files written" first_start

# A refused port starts the program over; then a read-only config.1k2 makes the
# writer start again; then the settings view.
started_over() {
  prepare_gp
  rm -f "$GP/velomar.cfg"
  chmod 444 "$GP/config.1k2"
  start_checked
  expect_screen "the port question" <<<'7| Type the COM-port number (1, 2, 3 or 4):'
  keys 7
  expect_screen "the refusal's message" <<<'10| Wrong COM-port number! YOU NEED TO TYPE A NUMBER BETWEEN 1 AND 4.'
  keys x
  expect_screen "the dialogue from its start again" < <(setup_port_question 0)
  answer_setup 3 pa3abc ""
  expect_screen "the writing notice" <<<'21|Writing configurationfiles...'
  keys x
  expect_screen "the notice about read-only files" <<<"23|Files are set as 'read-only'! Trying to fix it...."
  keys x
  expect_menu 1
  expect_written 3 PA3ABC 'C:\GP' GP286
  keys Down Down Down Down Down Enter
  expect_screen "the settings view" <<<'8| Serial COM-port is COM 3'
  keys x
  expect_menu 1
  keys Escape
  expect_clean_report
}
run_case "a refusal, a new start, a read-only file fixed, the settings view" started_over

editor_item() {
  start_checked -e VELOMAR_E2E_HOLD=1
  expect_menu 1
  keys Down Down Enter
  wait_calls 1
  expect_screen "the editor's screen" <<<'1|tovik ran here'
  release_call
  expect_menu 1
  expect_calls "tovik [config.1k2]"
  keys Escape
  expect_clean_report
  expect_terminal_restored
}
run_case "the 1200 baud editor item runs the editor and comes back" editor_item

e2e_finish
