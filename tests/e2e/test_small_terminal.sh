#!/usr/bin/env bash
# A terminal smaller than 80 x 25 at the start (80 x 24 is the stock window of xterm,
# urxvt and st): the program asks the window to grow, shows a notice and waits until
# the terminal is large enough, then starts. Keys typed meanwhile are dropped, Ctrl-C
# ends it, and the notice never outlives the program.
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"

# The notice for a terminal of COLS x ROWS, with both sizes whole on their lines, and
# the way to a 25th row in tmux (which these cases run in; it names itself in
# TERM_PROGRAM).
expect_notice() {
  local cols=$1 rows=$2
  expect_screen "the notice for a $cols x $rows terminal" <<EOF
~needs a terminal of at least
~80 x 25;
~$cols x $rows.
~Ctrl-C
~tmux set status off
!▓
EOF
}

# Keys at the notice (Down and Enter would start GP, Esc would end the program) do
# nothing; made large enough, the menu comes with its first item highlighted.
waits_then_starts() {
  local size=$1
  start_velomar -b -x "${size%x*}" -y "${size#*x}"
  expect_notice "${size%x*}" "${size#*x}"
  keys Down Enter
  keys Escape
  keys Down
  sleep 0.3
  expect_notice "${size%x*}" "${size#*x}"
  [[ -f $OUT/status ]] && fail "the program ended at the notice"
  expect_calls
  grep -qF $'\e[8;25;80t' "$OUT/pane.raw" || fail "the window was not asked to grow to 80 x 25"
  tm resize-window -t "=$RUN:" -x 80 -y 25 || fail "tmux could not resize the window"
  expect_menu 1
  expect_screen -n "no notice left" <<<'!needs a terminal'
  keys Escape
  expect_exit 0
  expect_calls
  expect_terminal_restored
}
for size in 80x24 79x25 60x20 40x10; do
  run_case "a $size terminal at the start: notice, keys dropped, the menu once large enough" \
    waits_then_starts "$size"
done

# A size that grows in steps: still too small after the first resize, the notice
# follows the size.
grows_in_steps() {
  start_velomar -x 60 -y 20
  expect_notice 60 20
  tm resize-window -t "=$RUN:" -x 80 -y 24 || fail "tmux could not resize the window"
  expect_notice 80 24
  tm resize-window -t "=$RUN:" -x 100 -y 30 || fail "tmux could not resize the window"
  expect_menu 1
  keys Escape
  expect_exit 0
}
run_case "grown in steps: the notice follows, then the menu" grows_in_steps

# Ctrl-C (or a signal) at the notice ends the program by the signal; the terminal is
# restored and the notice is gone.
ended_at_notice() {
  local how=$1 number=$2
  start_velomar -x 80 -y 24
  expect_notice 80 24
  end_by "$how"
  expect_exit $((128 + number))
  expect_terminal_restored
  expect_screen -n "the notice cleared" <<<'!needs a terminal'
}
run_case "Ctrl-C at the notice: ends, terminal restored, notice gone" ended_at_notice "key C-c" 2
run_case "SIGTERM at the notice: ends, terminal restored, notice gone" ended_at_notice "kill TERM" 15

# Made too small while the menu shows: keys at the notice are dropped too, and the
# menu comes back as it was.
keys_dropped_while_running() {
  start_velomar
  expect_menu 1
  keys Down
  expect_menu 2
  tm resize-window -t "=$RUN:" -x 80 -y 24 || fail "tmux could not resize the window"
  expect_notice 80 24
  keys Down Enter
  keys Escape
  sleep 0.3
  [[ -f $OUT/status ]] && fail "the program ended at the notice"
  expect_calls
  tm resize-window -t "=$RUN:" -x 80 -y 25 || fail "tmux could not resize the window"
  expect_menu 2
  keys Escape
  expect_exit 0
  expect_calls
  expect_terminal_restored
}
run_case "too small while running: keys at the notice are dropped" keys_dropped_while_running

# Shrunk with keys typed in the same breath (the resize storm not settled yet): the
# keys meet a screen too small and are dropped; GP is not started.
keys_right_after_a_shrink() {
  start_velomar
  expect_menu 1
  tm resize-window -t "=$RUN:" -x 60 -y 20 \; send-keys -t "=$RUN:" Down \; send-keys -t "=$RUN:" Enter ||
    fail "tmux could not resize the window and send the keys"
  expect_notice 60 20
  sleep 0.3
  [[ -f $OUT/status ]] && fail "the keys typed right after the shrink were acted on"
  expect_calls
  tm resize-window -t "=$RUN:" -x 80 -y 25 || fail "tmux could not resize the window"
  expect_menu 1
  keys Escape
  expect_exit 0
  expect_calls
}
run_case "keys typed right after a shrink: dropped, nothing runs" keys_right_after_a_shrink

# A command-line action waits for the size as well, and runs only then.
action_waits() {
  start_velomar -x 80 -y 24 -e VELOMAR_E2E_QUIET=1 -- 7
  expect_notice 80 24
  sleep 0.2
  expect_calls
  tm resize-window -t "=$RUN:" -x 80 -y 25 || fail "tmux could not resize the window"
  expect_exit 0
  expect_calls "readme"
}
run_case "velomar 7 in a small terminal: runs once the terminal is large enough" action_waits

e2e_finish
