#!/usr/bin/env bash
# The main menu in a real terminal: the first frame, moving the bar, and keys typed
# faster than the program reads them.
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"

first_frame() {
  start_velomar
  expect_screen "the first frame of the menu" <<EOF
1|$(rep ▓ 28) *** VELOMAR 1.1 *** $(rep ▓ 31)
2|$(rep ▓ 13)Programmed for Kiss-TNC's, TH-D7 and TM-D700 with GP$(rep ▓ 15)
3|$(rep ▓ 13)  Front end for GP, made by and for radio amateurs  $(rep ▓ 15)
4|$(rep ▓ 80)
5|$(rep ▓ 22)╔$(rep ═ 10)╣ Main Menu ╠$(rep ═ 9)╗ $(rep ▓ 23)
6|$(rep ▓ 22)║$(rep ' ' 32)║  $(rep ▓ 22)
7|$(menu_item_row 1)
21|$(menu_item_row 8)
22|$(rep ▓ 22)╚$(rep ═ 32)╝  $(rep ▓ 22)
23|$(rep ▓ 23)$(rep ' ' 35)$(rep ▓ 22)
24|$(rep ▓ 80)
25|           Use Up/Down or 8/2 to choose, Enter to start, Esc to end
# the background and its title lines
1,1-28 white blue
1,29-49 yellow red
1,50-80 white blue
2,1-13 white blue
2,14-65 white green
2,66-80 white blue
3,14-65 white green
4,1-80 white blue
24,1-80 white blue
# the box: frame, title, items, the bar on item 1
5,23-57 yellow blue
5,58-80 white blue
7,23 yellow blue
7,24 - blue
7,25-55 black lightgrey
7,56 yellow blue
7,57 - blue
9,25-52 white blue
9,53-55 - blue
21,25-28 white blue
22,23-57 yellow blue
# the shadow
6,58 - black
22,58 - black
23,24-58 - black
23,23 white blue
23,59 white blue
# the notice line
25,1-80 yellow red
EOF
}

# A terminal larger than 80 x 25: the screen sits in the top-left corner and the
# program leaves the rest alone.
larger_terminal() {
  start_velomar -x 100 -y 30
  expect_menu 1
  expect_screen -n "the screen in the top-left corner only" <<EOF
1,80 white blue
1,81-100 - default
24,81-100 - default
25,80 - red
25,81-100 - default
26|
30|
26,1-100 - default
EOF
}

# Each step: the keys pressed, then the item the bar must be on.
MOVES=(
  "Down 2"
  "Down 3"
  "Up 2"
  "Up 1"
  "Up 8"
  "Down 1"
  "2 2"
  "8 1"
  "8 8"
  "2 1"
)

moves() {
  start_velomar
  expect_menu 1
  local step
  for step in "${MOVES[@]}"; do
    echo "  press ${step% *}"
    keys "${step% *}"
    expect_menu "${step#* }"
  done
}

# A burst of key presses, far more than the keyboard ring holds, sent in one go and
# followed by Enter: every one of them must arrive, which the item Enter runs shows.
burst() {
  local key=$1 count=$2 call=$3
  start_velomar -e VELOMAR_E2E_HOLD=1
  expect_menu 1
  local presses=() i
  for ((i = 0; i < count; i++)); do presses+=("$key"); done
  keys "${presses[@]}" Enter
  wait_calls 1
  expect_calls "$call"
  # Held until its output stands, so the menu seen next is the one drawn afterwards.
  expect_screen "the stub's output" <<<"1|${call%% *} ran here"
  release_call
  expect_menu 1
}

run_case "first frame: background, menu, bar and shadow" first_frame
run_case "a larger terminal: the screen stays in the top-left 80 x 25" larger_terminal
run_case "Up/Down and 8/2 move the bar and wrap around" moves
run_case "42 x Down + Enter in one burst runs item 3" burst Down 42 "tovik [config.1k2]"
run_case "21 x 8 + Enter in one burst runs item 4" burst 8 21 "tovik [config.9k6]"
e2e_finish
