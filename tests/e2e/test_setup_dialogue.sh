#!/usr/bin/env bash
# The setup dialogue in a real terminal: the first start in a GP directory without
# velomar.cfg, answers refused and the program starting over, read-only files fixed
# and written after all, and "Change Settings" / "View Settings" from the menu. The
# files written are compared byte for byte.
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"
E2E_JOBS=4

# A copy of the demo GP directory without velomar.cfg.
prepare_first_start() {
  prepare_gp
  rm -f "$GP/velomar.cfg"
}

cursor_is() {
  [[ $(tm display -p -t "=$RUN:" '#{cursor_flag}') == "$1" ]]
}

# expect_cursor 0|1 WHAT: waits until the cursor is hidden (0) or shown (1).
expect_cursor() {
  wait_until "the cursor's state" cursor_is "$1" || { show_screen_now; fail "$2"; }
}

# The file's permission bits, in octal.
mode_of() {
  stat -c %a "$1"
}

expect_mode() {
  local got
  got=$(mode_of "$GP/$1")
  [[ $got == "$2" ]] || fail "$1 has mode $got, expected $2"
}

# ------------------------------------------------------------------ a first start

# first_start PORT CALLSIGN DIRECTORY STORED_CALLSIGN STORED_DIRECTORY PAUSE: the
# dialogue at a first start, answered step by step and watched at each step. PAUSE
# "wait" lets the writing notice run out its two seconds; "key" cuts it short with
# Down, which must then be thrown away (the menu comes with the bar on item 1).
first_start() {
  local port=$1 callsign=$2 directory=$3 call=$4 dir=$5 pause=$6
  prepare_first_start
  start_velomar -b
  expect_screen "the setup dialogue's first question" < <(setup_port_question 0)
  wait_bells 1
  expect_cursor 0 "the cursor shows while the port key is awaited"
  keys "$port"
  expect_screen "the port confirmed and the callsign question" <<EOF
9| You selected serial port  $port
9,2-28 yellow blue
11| You need to enter your callsign (was NOCALL).
12| Type your callsign:
11,2-46 white blue
10|
13|
EOF
  expect_cursor 1 "the cursor is hidden while a callsign is typed"
  keys -l "$callsign"
  expect_screen "the callsign echoed as it is typed" <<EOF
12| Type your callsign: $callsign
12,2-80 white blue
EOF
  keys Enter
  expect_screen "the callsign confirmed and the directory question" <<EOF
14| Your Callsign is $call
14,2-$((18 + ${#call})) yellow blue
16| You need to enter the GP-directory (was C:\\GP).
17| What is the GP-directory:
15|
EOF
  [[ -n $directory ]] && keys -l "$directory"
  keys Enter
  expect_screen "the directory confirmed and the writing notice" <<EOF
19| The GP-directory you entered is $dir
19,2-$((33 + ${#dir})) yellow blue
20|
21|Writing configurationfiles...
21,1-29 yellow blue
22|
23|
1|$(rep ▓ 28) *** VELOMAR 1.1 *** $(rep ▓ 31)
24|$(rep ▓ 80)
EOF
  # Nothing is written while the notice stands.
  expect_untouched config.1k2 config.9k6
  expect_gp_files config.1k2 config.9k6
  [[ $pause == key ]] && keys Down
  expect_menu 1
  expect_written "$port" "$call" "$dir" GP286
  (($(bells) == 1)) || fail "$(bells) bells rang, expected only the one for the missing settings file"
  keys Escape
  expect_exit 0
  expect_terminal_restored
}

# Port | callsign typed | directory typed | callsign stored | directory stored | pause
FIRST_STARTS=(
  '3| pa3abc ||PA3ABC|C:\GP|wait'
  '1|on4xyz-9|d:\radio\gp\|ON4XYZ-9|D:\RADIO\GP|key'
  '4|abc|  e:\  |ABC|E:|key'
  '2|dl1abc/p|c:\gp\\|DL1ABC/P|C:\GP\|key'
)
for entry in "${FIRST_STARTS[@]}"; do
  IFS='|' read -r port callsign directory call dir pause <<<"$entry"
  run_case "first start: port $port, '$callsign', '$directory' are stored as $call, $dir" \
    first_start "$port" "$callsign" "$directory" "$call" "$dir" "$pause"
done

# ------------------------------------------------------------------ leaving at once

# leave_at_once PORT [CALLSIGN]: at a first start, PORT at the port question (or a
# valid PORT followed by an empty CALLSIGN answer) ends the program on a cleared
# white-on-black screen, and nothing is written.
leave_at_once() {
  prepare_first_start
  start_velomar
  expect_screen "the setup dialogue's first question" < <(setup_port_question 0)
  keys "$1"
  if (($# > 1)); then
    expect_screen "the callsign question" <<<'12| Type your callsign:'
    [[ -n $2 ]] && keys -l "$2"
    keys Enter
  fi
  expect_exit 0
  expect_terminal_restored
  local r expectations=('1|E2E-PROMPT$' '!▓' '!Thank you')
  for r in $(seq 2 25); do expectations+=("$r|" "$r,1-80 - black"); done
  expect_screen -n "a cleared white-on-black screen" < <(printf '%s\n' "${expectations[@]}")
  expect_untouched config.1k2 config.9k6
  expect_gp_files config.1k2 config.9k6
}

for key in 0 Enter Escape x; do
  run_case "first start: $key at the port question ends the program" leave_at_once "$key"
done
run_case "first start: an empty callsign ends the program" leave_at_once 3 ""
run_case "first start: a callsign of blanks ends the program" leave_at_once 3 "   "

# ------------------------------------------------------------------ refused answers

# refused ROW MESSAGE ANSWER...: at a first start, the answers (port, callsign,
# directory, as far as given) are refused by the last one: its message on ROW in
# light blue on red, a bell, nothing written. A key ends the wait, and is thrown away
# (were it not, x would end the program at the port question). The program then
# starts over: the settings file is still missing, so another bell and the dialogue
# again from its first question, with the answers given before forgotten. Valid
# answers then get through to the menu.
refused() {
  local row=$1 message=$2
  shift 2
  prepare_first_start
  start_velomar -b
  expect_screen "the setup dialogue's first question" < <(setup_port_question 0)
  wait_bells 1
  keys "$1"
  if (($# > 1)); then
    expect_screen "the callsign question" <<<'12| Type your callsign:'
    keys -l "$2"
    keys Enter
  fi
  if (($# > 2)); then
    expect_screen "the directory question" <<<'17| What is the GP-directory:'
    keys -l "$3"
    keys Enter
  fi
  expect_screen "the message about the refused answer" <<EOF
$row| $message
$row,1 - blue
$row,2-$((1 + ${#message})) lightblue red
$row,$((2 + ${#message}))-80 - blue
!Writing configurationfiles
EOF
  wait_bells 2
  expect_untouched config.1k2 config.9k6
  expect_gp_files config.1k2 config.9k6
  keys x
  expect_screen "the dialogue from its start again" < <(setup_port_question 0)
  wait_bells 3
  answer_setup 2 pa3abc ""
  expect_screen "the writing notice" <<<'21|Writing configurationfiles...'
  keys x
  expect_menu 1
  expect_written 2 PA3ABC 'C:\GP' GP286
  keys Escape
  expect_exit 0
}

# Row | message | the answers that lead to it
REFUSALS=(
  "10|Wrong COM-port number! YOU NEED TO TYPE A NUMBER BETWEEN 1 AND 4.|7"
  "10|Wrong COM-port number! YOU NEED TO TYPE A NUMBER BETWEEN 1 AND 4.|5"
  "10|Wrong COM-port number! YOU NEED TO TYPE A NUMBER BETWEEN 1 AND 4.|9"
  "15|Invallid Callsign!|3|ab"
  "15|Invallid Callsign!|3|  x  "
  "20|Invallid GP-Directory!|3|pa3abc|c:"
  "20|Invallid GP-Directory!|3|pa3abc|   "
)
for entry in "${REFUSALS[@]}"; do
  IFS='|' read -r -a fields <<<"$entry"
  run_case "answers '$(IFS=,; echo "${fields[*]:2}")' refused with '${fields[1]}', then a new start" \
    refused "${fields[@]}"
done

# ------------------------------------------------------------------ read-only files

# Read-only files at a first start: the writer meets a read-only config.1k2, says so
# below the writing notice, waits (Down cuts it short and is thrown away), gives the
# owner write permission to every regular file of the directory, and writes again;
# the directory itself and its sub-directories keep their permissions.
read_only_gp_files() {
  prepare_first_start
  printf 'notes\r\n' >"$GP/notes.txt"
  mkdir "$GP/user"
  chmod 444 "$GP/config.1k2"
  chmod 440 "$GP/config.9k6"
  chmod 400 "$GP/notes.txt"
  chmod 555 "$GP/user"
  start_velomar -b
  answer_setup 3 pa3abc 'd:\radio'
  expect_screen "the writing notice" <<<'21|Writing configurationfiles...'
  keys x
  expect_screen "the notice about read-only files below the writing notice" <<EOF
21|Writing configurationfiles...
22|
23|Files are set as 'read-only'! Trying to fix it....
23,1-51 yellow blue
EOF
  wait_bells 2
  # The permissions are changed after the wait, not before.
  expect_mode config.1k2 444
  expect_untouched config.1k2 config.9k6
  keys Down
  expect_menu 1
  expect_mode config.1k2 644
  expect_mode config.9k6 640
  expect_mode notes.txt 600
  expect_mode user 555
  expect_written 3 PA3ABC 'D:\RADIO' GP286
  expect_gp_files config.1k2 config.9k6 velomar.cfg notes.txt user
  (($(bells) == 2)) || fail "$(bells) bells rang, expected 2"
  keys Escape
  expect_exit 0
  expect_terminal_restored
}
run_case "read-only GP configuration files are made writable and written" read_only_gp_files

# A read-only velomar.cfg met by "Change Settings": the GP files are written, then the
# settings file after the notice, which this time runs out its five seconds.
read_only_settings_file() {
  prepare_gp
  chmod 444 "$GP/velomar.cfg"
  start_velomar -b
  expect_menu 1
  keys Down Down Down Down Enter
  expect_screen "the setup dialogue with the current port" < <(setup_port_question 2)
  answer_setup 4 pa3abc ""
  expect_screen "the writing notice" <<<'21|Writing configurationfiles...'
  keys x
  expect_screen "the notice about read-only files" <<EOF
21|Writing configurationfiles...
23|Files are set as 'read-only'! Trying to fix it....
EOF
  wait_bells 1
  E2E_TIMEOUT=$((E2E_TIMEOUT + 5)) expect_menu 1
  expect_mode velomar.cfg 644
  expect_written 4 PA3ABC 'C:\GP' GP286
  expect_gp_files config.1k2 config.9k6 velomar.cfg
  keys Escape
  expect_exit 0
}
run_case "a read-only settings file is made writable and written" read_only_settings_file

# ------------------------------------------------------------------ from the menu

# The rows of "View Settings" for PORT, CALLSIGN and DIRECTORY.
settings_view() {
  local r
  echo "6| These are the current settings:"
  echo "8| Serial COM-port is COM $1"
  echo "10| Your callsign is $2"
  echo "12| Your GP directory is $3"
  echo "13| and it's sub-directories are UserDir = $3\\USER\\"
  echo "14|$(rep ' ' 30)ExternalDir = $3\\EXTERNAL\\"
  echo "15|$(rep ' ' 30)SaveDir = $3\\SAVE\\"
  echo "16|$(rep ' ' 30)LogDir = $3\\LOG\\"
  echo "17|$(rep ' ' 30)SpyDir = $3\\SPY\\"
  echo "19| GP-executable filename is GP286"
  for r in 5 7 9 11 18 20 21 22 23; do echo "$r|"; done
  for r in $(seq 5 23); do echo "$r,1-80 - blue"; done
  echo "6,2-32 white blue"
  for r in 8 10 12 13 14 15 16 17 19; do echo "$r,2-80 yellow blue"; done
  echo "1|$(rep ▓ 28) *** VELOMAR 1.1 *** $(rep ▓ 31)"
  echo "25|           Use Up/Down or 8/2 to choose, Enter to start, Esc to end"
}

# change_settings PORT CALLSIGN DIRECTORY WRITTEN SHOWN_CALLSIGN SHOWN_DIRECTORY:
# "Change Settings" answered with PORT (a tmux key name), then CALLSIGN and DIRECTORY
# ("-": not asked, as the dialogue has returned already). WRITTEN says whether the
# files are written. "View Settings" then shows the settings held in memory, and a
# key (thrown away) brings the menu back.
change_settings() {
  local port=$1 callsign=$2 directory=$3 written=$4 call=$5 dir=$6
  start_velomar
  expect_menu 1
  keys Down Down Down Down Enter
  expect_screen "the setup dialogue with the current port" < <(setup_port_question 2)
  keys "$port"
  if [[ $callsign != - ]]; then
    expect_screen "the callsign question" <<<'11| You need to enter your callsign (was PA3XYZ).'
    [[ -n $callsign ]] && keys -l "$callsign"
    keys Enter
  fi
  if [[ $directory != - ]]; then
    expect_screen "the directory question" <<<'16| You need to enter the GP-directory (was C:\GP).'
    [[ -n $directory ]] && keys -l "$directory"
    keys Enter
    expect_screen "the writing notice" <<<'21|Writing configurationfiles...'
    keys x
  fi
  expect_menu 1
  local shown_port=2
  [[ $port == [1-4] ]] && shown_port=$port
  if [[ $written == written ]]; then
    expect_written "$port" "$call" "$dir" GP286
  else
    expect_untouched config.1k2 config.9k6 velomar.cfg
  fi
  keys Down Down Down Down Down Enter
  expect_screen "the settings view" < <(settings_view "$shown_port" "$call" "$dir")
  keys Down
  expect_menu 1
  keys Escape
  expect_exit 0
  expect_terminal_restored
}

# Port key | callsign | directory | files | the callsign and directory then held
CHANGES=(
  '4|pa3abc|d:\radio\gp\|written|PA3ABC|D:\RADIO\GP'
  '1|on4xyz||written|ON4XYZ|C:\GP'
  '4||-|untouched|PA3XYZ|C:\GP'
  'Escape|-|-|untouched|PA3XYZ|C:\GP'
  '0|-|-|untouched|PA3XYZ|C:\GP'
)
for entry in "${CHANGES[@]}"; do
  IFS='|' read -r port callsign directory written call dir <<<"$entry"
  run_case "Change Settings: $port, '$callsign', '$directory': files $written, the view shows them" \
    change_settings "$port" "$callsign" "$directory" "$written" "$call" "$dir"
done

e2e_finish
