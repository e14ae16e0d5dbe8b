#!/usr/bin/env bash
# How the program leaves the terminal: the farewell screen on a normal end, and the
# terminal's settings and cursor given back when a signal ends it.
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"

# KEYS at the menu end the program with the farewell screen; the shell's prompt
# follows on row 7.
farewell() {
  start_velomar
  expect_menu 1
  # shellcheck disable=SC2086  # the key names are split on purpose
  keys $1
  expect_exit 0
  expect_calls
  expect_terminal_restored
  expect_screen -n "the farewell screen" <<'EOF'
1|        VELOMAR 1.0
2|        -----------
3| Made for GP packet radio.
4|     Freeware, pass on
5|
6|Thank you for using VELOMAR!
7|E2E-PROMPT$
8|
25|
1,1-80 yellow black
2,1-80 yellow black
3,1-80 yellow black
4,1-80 yellow black
5,1-80 - black
6,1-80 green black
8,1-80 - black
25,1-80 - black
EOF
}

for k in "Escape" "Up Enter" "8 Enter"; do
  run_case "$k: farewell screen, terminal restored, prompt on row 7" farewell "$k"
done

# After a signal the shell's prompt must come out in the terminal's own colours, at
# the start of a line.
expect_plain_prompt() {
  snapshot
  local row
  row=$(($(tm display -p -t "=$RUN:" '#{cursor_y}') + 1))
  expect_screen -n "the prompt in plain colours at the start of row $row" <<EOF
$row,1-11 default default
EOF
  [[ $(screen_row "$row") == 'E2E-PROMPT$'* ]] || {
    show_screen
    fail "the prompt does not start row $row"
  }
}

# HOW is "kill SIGNAL" (sent to the program's pid) or "key KEYS" (typed at the
# terminal, so the terminal driver raises the signal); the program must end by that
# signal with the terminal restored.
signalled() {
  local how=$1 number=$2
  start_velomar
  expect_menu 1
  end_by "$how"
  expect_exit $((128 + number))
  expect_terminal_restored
  expect_plain_prompt
}

# How the signal comes | its number
SIGNALS=(
  "kill TERM|15"
  "kill HUP|1"
  "kill INT|2"
  "kill QUIT|3"
  "key C-c|2"
  'key C-\|3'
)
for entry in "${SIGNALS[@]}"; do
  run_case "${entry%|*}: the program ends by the signal, terminal restored" \
    signalled "${entry%|*}" "${entry#*|}"
done

# A terminal made too small while the program runs shows a notice instead of the
# screen; made large enough again, the screen comes back whole.
resized() {
  start_velomar
  expect_menu 1
  keys Down
  expect_menu 2
  tm resize-window -t "=$RUN:" -x 60 -y 20 || fail "tmux could not resize the window"
  expect_screen "the notice about the terminal's size" <<'EOF'
~needs a terminal of at least 80 x 25
!▓
EOF
  tm resize-window -t "=$RUN:" -x 80 -y 25 || fail "tmux could not resize the window"
  expect_menu 2
  keys Escape
  expect_exit 0
  expect_terminal_restored
}
run_case "too small while running: a notice, then the screen again" resized

e2e_finish
