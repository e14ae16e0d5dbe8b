#!/usr/bin/env bash
# Signals at the awkward moments: while the program waits in a pause, reads a line,
# is about to write or is writing its files, or runs a command. Whatever it was doing,
# the terminal must be given back as it was, nothing it started may be left running,
# and each of its files must be whole: the old one or the new one, never a mix, and
# no temporary file left beside them. Ctrl-Z hands the terminal back to the shell, and
# fg brings the program back with its screen repainted.
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"
E2E_JOBS=4

FILES=(config.1k2 config.9k6 velomar.cfg)

# The answers given to the dialogue, and the files they lead to.
ANSWERS=(3 pa3abc 'd:\radio')

# Makes the case's GP directory (without velomar.cfg for a first start) and keeps its
# files in OUT/old and the ones the dialogue's answers lead to in OUT/new.
prepare_files() {
  prepare_gp
  [[ $1 == first-start ]] && rm -f "$GP/velomar.cfg"
  mkdir -p "$OUT/old" "$OUT/new"
  local name
  for name in "${FILES[@]}"; do
    [[ -f $GP/$name ]] && cp "$GP/$name" "$OUT/old/$name"
  done
  gp_rewritten "$GP/config.1k2" PA3ABC 3 'D:\RADIO' >"$OUT/new/config.1k2"
  gp_rewritten "$GP/config.9k6" PA3ABC 3 'D:\RADIO' >"$OUT/new/config.9k6"
  settings_file 3 PA3ABC 'D:\RADIO' GP286 >"$OUT/new/velomar.cfg"
}

# "old", "new" or "neither": what GP's copy of file NAME is now.
state_of() {
  local now=$GP/$1 old=$OUT/old/$1
  if [[ ! -e $now && ! -e $old ]] || { [[ -e $old ]] && cmp -s "$now" "$old"; }; then
    echo old
  elif cmp -s "$now" "$OUT/new/$1"; then
    echo new
  else
    echo neither
  fi
}

# expect_files old|new|either: each file is whole, old or new as given (either: each
# one old or new, in an order the writing can leave them in: config.1k2, config.9k6,
# then velomar.cfg), and nothing else is in the GP directory.
expect_files() {
  local name state states=() present=()
  for name in "${FILES[@]}"; do
    state=$(state_of "$name")
    if [[ $state == neither ]]; then
      echo "$name now:" >&2
      cat -A "$GP/$name" 2>&1 | sed 's/^/  /' >&2
      fail "$name is neither the old file nor the new one"
    fi
    [[ $1 != either && $state != "$1" ]] && fail "$name is the $state file, expected the $1 one"
    states+=("$state")
    [[ -e $GP/$name ]] && present+=("$name")
  done
  [[ ${states[*]} == *"old new"* ]] &&
    fail "files written out of order: ${FILES[*]} are ${states[*]}"
  expect_gp_files "${present[@]}"
}

velomar_pid() {
  cat "$OUT/velomar.pid"
}

send_signal() {
  kill -s "$1" "$(velomar_pid)" || fail "could not send SIG$1"
}

signal_number() {
  case $1 in
    HUP) echo 1 ;; INT) echo 2 ;; QUIT) echo 3 ;; TERM) echo 15 ;;
  esac
}

# ------------------------------------------------------------------ the moments

# Each brings a freshly started program to its moment and names the files expected
# after a signal there. The stubs are held, so a command waits for the test.

at_menu_after_writing() {
  prepare_files first-start
  start_velomar -e VELOMAR_E2E_HOLD=1
  answer_setup "${ANSWERS[@]}"
  expect_screen "the writing notice" <<<'21|Writing configurationfiles...'
  keys x
  expect_menu 1
  EXPECTED_FILES=new
}

in_refusal_pause() {
  prepare_files first-start
  start_velomar -e VELOMAR_E2E_HOLD=1
  expect_screen "the port question" <<<'7| Type the COM-port number (1, 2, 3 or 4):'
  keys 7
  expect_screen "the refusal's message" <<<'10| Wrong COM-port number! YOU NEED TO TYPE A NUMBER BETWEEN 1 AND 4.'
  EXPECTED_FILES=old
}

at_callsign_prompt() {
  prepare_files first-start
  start_velomar -e VELOMAR_E2E_HOLD=1
  expect_screen "the port question" <<<'7| Type the COM-port number (1, 2, 3 or 4):'
  keys 3
  expect_screen "the callsign question" <<<'12| Type your callsign:'
  keys -l pa3
  expect_screen "the callsign being typed" <<<'12| Type your callsign: pa3'
  wait_until "the cursor to show" cursor_is 1 || fail "no cursor while a line is read"
  EXPECTED_FILES=old
}

in_writing_pause() {
  prepare_files first-start
  start_velomar -e VELOMAR_E2E_HOLD=1
  answer_setup "${ANSWERS[@]}"
  expect_screen "the writing notice" <<<'21|Writing configurationfiles...'
  EXPECTED_FILES=old
}

in_command() {
  prepare_files settings
  start_velomar -e VELOMAR_E2E_HOLD=1
  expect_menu 1
  keys Down Down Enter
  wait_calls 1
  expect_screen "the editor's screen" <<<'1|tovik ran here'
  EXPECTED_FILES=old
}

cursor_is() {
  [[ $(tm display -p -t "=$RUN:" '#{cursor_flag}') == "$1" ]]
}

# ------------------------------------------------------------------ kill at a moment

# killed MOMENT SIGNAL: the signal ends the program (by that signal) with the terminal
# restored, nothing of it left running and its files whole.
killed() {
  local moment=$1 sig=$2
  "$moment"
  send_signal "$sig"
  expect_exit $((128 + $(signal_number "$sig")))
  expect_terminal_restored
  expect_no_processes_left
  expect_files "$EXPECTED_FILES"
}

MOMENTS=(at_menu_after_writing in_refusal_pause at_callsign_prompt in_writing_pause)
for moment in "${MOMENTS[@]}"; do
  for sig in TERM HUP INT QUIT; do
    run_case "SIG$sig ${moment//_/ }: ended, terminal restored, files whole" killed "$moment" "$sig"
  done
done

# While a command runs, SIGTERM and SIGHUP end the program and the command with it.
for sig in TERM HUP; do
  run_case "SIG$sig while a command runs: both end, terminal restored" killed in_command "$sig"
done

# SIGINT and SIGQUIT belong to the command while it runs, as with any shell's
# command: the program waits on and carries on once the command has ended.
signal_left_to_command() {
  local sig=$1
  in_command
  send_signal "$sig"
  # The editor is still the one holding the terminal; the program still waits for it.
  expect_screen -n "the editor's screen" <<<'1|tovik ran here'
  if ! kill -0 "$(velomar_pid)" 2>/dev/null; then
    wait_ended
    fail "SIG$sig ended the program (status $(exit_status)) while the command ran"
  fi
  release_call
  expect_menu 1
  keys Down
  expect_menu 2
  keys Escape
  expect_exit 0
  expect_terminal_restored
  expect_no_processes_left
  expect_files old
}
for sig in INT QUIT; do
  run_case "SIG$sig while a command runs: the program carries on after it" signal_left_to_command "$sig"
done

# Ctrl-C or Ctrl-\ typed while a command runs ends the command; the program comes
# back to its menu.
key_ends_command() {
  in_command
  keys "$1"
  expect_menu 1
  expect_no_call_running
  keys Escape
  expect_exit 0
  expect_terminal_restored
  expect_files old
}

# Nothing but the program itself (and the pane's shell) runs in the GP directory.
no_call_running() {
  [[ $(processes_in_gp) == "$(velomar_pid)" ]]
}

expect_no_call_running() {
  wait_until "the command to end" no_call_running ||
    fail "the command is still running: $(processes_in_gp | tr '\n' ' ')"
}
for key in C-c "C-\\"; do
  run_case "$key while a command runs ends it; the menu is back" key_ends_command "$key"
done

# ------------------------------------------------------------------ kill while writing

# killed_writing SIGNAL DELAY: the writing notice is cut short by a key and the signal
# follows DELAY seconds later, while the files are being written or just after. Each
# file must be whole, whichever it is.
killed_writing() {
  local sig=$1 delay=$2
  in_writing_pause
  keys x
  sleep "$delay"
  send_signal "$sig"
  expect_exit $((128 + $(signal_number "$sig")))
  expect_terminal_restored
  expect_no_processes_left
  expect_files either
}

# The three files take a few milliseconds to write; the delays spread the signals
# over that time.
WRITING_SIGNALS=(TERM INT HUP QUIT)
WRITING_DELAYS=(0 0.001 0.002 0.003 0.004 0.006 0.008 0.011 0.015 0.02 0.03 0.05)
for i in "${!WRITING_DELAYS[@]}"; do
  sig=${WRITING_SIGNALS[i % ${#WRITING_SIGNALS[@]}]}
  delay=${WRITING_DELAYS[i]}
  run_case "SIG$sig ${delay}s into the writing: every file old or new" killed_writing "$sig" "$delay"
done

# Exactly while a new file is being created: under strace, which holds up the end
# of every open call, the signal comes once the new file of config.1k2 is seen in
# the directory and before its open has returned to the program.
temp_file_seen() {
  compgen -G "$GP/.config.1k2.*" >/dev/null
}

killed_creating() {
  local sig=$1 strace=(strace -f -qq -o /dev/null -e trace=openat -e inject=openat:delay_exit=300000)
  if ! "${strace[@]}" true 2>/dev/null; then
    skip_case "strace is not installed, cannot trace here or cannot delay calls"
  fi
  prepare_files first-start
  start_velomar -e "E2E_WRAP=${strace[*]}"
  answer_setup "${ANSWERS[@]}"
  expect_screen "the writing notice" <<<'21|Writing configurationfiles...'
  keys x
  wait_until "the new file of config.1k2" temp_file_seen || fail "no new file of config.1k2 appeared"
  # The program runs as strace's child.
  local pid
  pid=$(pgrep -P "$(velomar_pid)") || fail "no program under strace"
  kill -s "$sig" "$pid" || fail "could not send SIG$sig"
  expect_exit $((128 + $(signal_number "$sig")))
  expect_terminal_restored
  expect_no_processes_left
  expect_files old
}
run_case "SIGTERM while the new file is being created: nothing left behind" killed_creating TERM

# ------------------------------------------------------------------ Ctrl-Z and fg

# The interactive shell for Ctrl-Z. dash leaves the terminal's settings as a stopped
# program left them, so what is checked at the prompt is the program's doing; bash
# puts its own settings back when a job stops, and hides a program that does not.
if command -v dash >/dev/null; then
  JOB_SHELL=(dash -i)
else
  JOB_SHELL=(bash --norc --noprofile -i)
fi

# An interactive shell with job control in the case's session, in the GP directory.
start_shell() {
  run_dirs "$CASE"
  [[ -d $GP ]] || cp -r "$E2E_DEMO/." "$GP/"
  tm new-session -d -s "$CASE" -x 80 -y 25 -c "$GP" -- \
    env -u COMSPEC -u NO_COLOR -u ESCDELAY -u TMUX \
    TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 PS1='E2E-SHELL$ ' \
    PATH="$E2E_STUBS:$PATH" VELOMAR_E2E_LOG="$OUT/calls.log" \
    "${JOB_SHELL[@]}" ||
    fail "tmux could not start a session"
  RUN=$CASE
  expect_screen "the shell's prompt" <<<'~E2E-SHELL$'
}

# shell_run FILE LINE: types LINE at the shell's prompt and waits until FILE, which the
# line writes, is there.
shell_run() {
  keys -l "$2"
  keys Enter
  if ! wait_until "the shell to run '$2'" test -s "$1"; then
    show_screen_now
    fail "the shell did not run '$2' (is the terminal still in the program's mode?)"
  fi
}

# The whole screen of the menu with the bar on item N, every row.
whole_menu() {
  local r
  menu_with_bar_on "$1"
  echo "2|$(rep ▓ 13)Programmed for Kiss-TNC's, TH-D7 and TM-D700 with GP$(rep ▓ 15)"
  echo "3|$(rep ▓ 13)  Front end for GP, made by and for radio amateurs  $(rep ▓ 15)"
  echo "4|$(rep ▓ 80)"
  for r in 6 8 10 12 14 16 18 20; do echo "$r|$(rep ▓ 22)║$(rep ' ' 32)║  $(rep ▓ 22)"; done
  echo "23|$(rep ▓ 23)$(rep ' ' 35)$(rep ▓ 22)"
  echo "24|$(rep ▓ 80)"
}

# Ctrl-Z: the shell's prompt is back on the row the cursor stands on, in plain
# colours, with the cursor shown and the terminal's settings as they were.
expect_stopped() {
  expect_screen "the shell reporting the program stopped" <<<'~Stopped'
  local row
  row=$(($(tm display -p -t "=$RUN:" '#{cursor_y}') + 1))
  expect_screen "the shell's prompt in plain colours on row $row" <<EOF
$row,1-10 default default
EOF
  [[ $(screen_row "$row") == 'E2E-SHELL$'* ]] || { show_screen; fail "no prompt on row $row"; }
  cursor_is 1 || fail "the cursor was left hidden"
  expect_keypad off "the keypad was left switched on at Ctrl-Z"
  shell_run "$OUT/stty.stopped" "stty -g >$(printf %q "$OUT/stty.stopped")"
  if ! cmp -s "$OUT/stty.before" "$OUT/stty.stopped"; then
    echo "before:  $(<"$OUT/stty.before")" >&2
    echo "stopped: $(<"$OUT/stty.stopped")" >&2
    fail "the terminal settings were not given back at Ctrl-Z"
  fi
}

# After the program has ended in the shell: its status and the terminal's settings.
expect_shell_end() {
  expect_screen "the shell's prompt after the program" <<<'~E2E-SHELL$'
  shell_run "$OUT/status" "echo exit=\$? >$(printf %q "$OUT/status")"
  [[ $(exit_status) == 0 ]] || fail "the program ended with status $(exit_status), expected 0"
  shell_run "$OUT/stty.after" "stty -g >$(printf %q "$OUT/stty.after")"
  cmp -s "$OUT/stty.before" "$OUT/stty.after" || fail "the terminal settings were not restored at the end"
}

# start_in_shell [VAR=VALUE]...: starts the program from the shell's prompt, with
# these variables set for it.
start_in_shell() {
  start_shell
  shell_run "$OUT/stty.before" "stty -g >$(printf %q "$OUT/stty.before")"
  local line='' assignment
  for assignment in "$@"; do
    line+="${assignment%%=*}=$(printf %q "${assignment#*=}") "
  done
  keys -l "$line$(printf %q "$VELOMAR")"
  keys Enter
}

# Ctrl-Z at the menu, then fg: the whole menu is painted again as it was, and keys
# work as before.
suspended_at_menu() {
  start_in_shell
  expect_menu 1
  keys Down
  expect_menu 2
  keys C-z
  expect_stopped
  keys -l fg
  keys Enter
  expect_screen "the whole menu painted again" < <(whole_menu 2)
  expect_keypad on "the keypad was not switched on again after fg"
  keys Down
  expect_menu 3
  keys Escape
  expect_screen "the farewell screen" <<<'6|Thank you for using VELOMAR!'
  expect_shell_end
}
run_case "Ctrl-Z at the menu gives the shell back; fg repaints the menu" suspended_at_menu

# Ctrl-Z while a callsign is being typed, then fg: the dialogue is back with what was
# typed so far, the line goes on from there, and the files are written.
suspended_in_line() {
  prepare_gp
  rm -f "$GP/velomar.cfg"
  start_in_shell
  expect_screen "the port question" <<<'7| Type the COM-port number (1, 2, 3 or 4):'
  keys 3
  expect_screen "the callsign question" <<<'12| Type your callsign:'
  keys -l pa3
  expect_screen "the callsign being typed" <<<'12| Type your callsign: pa3'
  keys C-z
  expect_stopped
  keys -l fg
  keys Enter
  expect_screen "the dialogue painted again" <<EOF
1|$(rep ▓ 28) *** VELOMAR 1.1 *** $(rep ▓ 31)
2|$(rep ▓ 13)Programmed for Kiss-TNC's, TH-D7 and TM-D700 with GP$(rep ▓ 15)
3|$(rep ▓ 13)  Front end for GP, made by and for radio amateurs  $(rep ▓ 15)
4|$(rep ▓ 80)
5|
6| You need to enter the serial COM-port you want to use (was 0 ).
7| Type the COM-port number (1, 2, 3 or 4):
8|
9| You selected serial port  3
10|
11| You need to enter your callsign (was NOCALL).
12| Type your callsign: pa3
$(for r in $(seq 13 23); do echo "$r|"; done)
24|$(rep ▓ 80)
25|           Use Up/Down or 8/2 to choose, Enter to start, Esc to end
EOF
  wait_until "the cursor to show" cursor_is 1 || fail "no cursor while the line is read on"
  keys -l abc
  keys Enter
  expect_screen "the callsign confirmed" <<<'14| Your Callsign is PA3ABC'
  keys Enter
  expect_screen "the writing notice" <<<'21|Writing configurationfiles...'
  keys x
  expect_menu 1
  expect_written 3 PA3ABC 'C:\GP' GP286
  keys Escape
  expect_screen "the farewell screen" <<<'6|Thank you for using VELOMAR!'
  expect_shell_end
}
run_case "Ctrl-Z while a line is typed; fg repaints it and typing goes on" suspended_in_line

# ------------------------------------------------------------------ Ctrl-Z in a command

# A command runs as a job of its own in the terminal's foreground. Ctrl-Z there stops
# the command and the program with it, so the shell has the terminal back; fg hands
# it to the command again. The command goes through COMSPEC's interpreter, which
# stays and runs the line as its child, and the stub asks for a line, so the command
# is more than one process and waits on the terminal.

# "STATE PPID PGRP TPGID" of process PID (TPGID: its terminal's foreground group), or
# nothing once it has gone.
proc_stat() {
  local stat
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 0
  # shellcheck disable=SC2086  # the fields after the name are split on purpose
  set -- ${stat##*) }
  echo "$1 $2 $3 $6"
}

children_of() {
  local parent=$1 dir pid fields
  for dir in /proc/[0-9]*; do
    pid=${dir#/proc/}
    read -r -a fields < <(proc_stat "$pid")
    [[ ${fields[1]:-} == "$parent" ]] && echo "$pid"
  done
  return 0
}

descendants_of() {
  local child
  for child in $(children_of "$1"); do
    echo "$child"
    descendants_of "$child"
  done
}

cmdline_of() {
  { tr '\0' ' ' <"/proc/$1/cmdline"; } 2>/dev/null
}

# Sets PROGRAM (the program's pid, the shell's child), COMMAND (the pids of all the
# command's processes) and STUB (the one of them that is stub NAME, asking for its
# line) while the command runs.
find_command() {
  local name=$1 shell pid comm
  shell=$(tm display -p -t "=$RUN:" '#{pane_pid}')
  comm=$(basename "$VELOMAR")
  comm=${comm:0:15}
  PROGRAM=
  for pid in $(children_of "$shell"); do
    [[ $(<"/proc/$pid/comm") == "$comm" ]] 2>/dev/null && PROGRAM=$pid
  done
  [[ -n $PROGRAM ]] || fail "the program is not running as the shell's child"
  mapfile -t COMMAND < <(descendants_of "$PROGRAM")
  STUB=
  for pid in "${COMMAND[@]}"; do
    [[ $(cmdline_of "$pid") == *stubs/record\ "$name"* ]] && STUB=$pid
  done
  if [[ -z $STUB ]]; then
    for pid in "${COMMAND[@]}"; do echo "  $pid: $(cmdline_of "$pid")" >&2; done
    fail "no stub $name among the command's processes"
  fi
  local stub
  read -r -a stub < <(proc_stat "$STUB")
  [[ ${stub[1]} != "$PROGRAM" ]] ||
    fail "$name runs as the program's own child, not under the interpreter"
}

show_processes() {
  local pid
  for pid in "$@"; do
    echo "  $pid: $(proc_stat "$pid") (state ppid pgrp tpgid) $(cmdline_of "$pid")" >&2
  done
}

# The command's processes form one group, not the program's, and that group holds the
# terminal.
command_in_foreground() {
  local program stub pid fields
  read -r -a program < <(proc_stat "$PROGRAM")
  read -r -a stub < <(proc_stat "$STUB")
  [[ ${stub[0]:-T} != T && ${stub[2]} == "${stub[3]}" && ${stub[2]} != "${program[2]}" ]] || return 1
  for pid in "${COMMAND[@]}"; do
    read -r -a fields < <(proc_stat "$pid")
    [[ ${fields[2]:-} == "${stub[2]}" ]] || return 1
  done
}

expect_command_in_foreground() {
  if ! wait_until "the command to hold the terminal" command_in_foreground; then
    echo "the program:" >&2
    show_processes "$PROGRAM"
    echo "the command:" >&2
    show_processes "${COMMAND[@]}"
    fail "the command does not run as its own group in the terminal's foreground"
  fi
}

# state_is STATE PID...: each process is in STATE (T: stopped).
state_is() {
  local want=$1 pid fields
  shift
  for pid in "$@"; do
    read -r -a fields < <(proc_stat "$pid")
    [[ ${fields[0]:-} == "$want" ]] || return 1
  done
}

# Gone, or a zombie nobody has collected yet.
all_gone() {
  local pid fields
  for pid in "$@"; do
    read -r -a fields < <(proc_stat "$pid")
    [[ -z ${fields[0]:-} || ${fields[0]} == Z ]] || return 1
  done
}

# stopped_in_command KEYS NAME: KEYS at the menu start stub NAME, which asks for a
# line; Ctrl-Z is typed while it waits. The program and every process of the command
# are stopped and the shell has the terminal, in its normal mode.
stopped_in_command() {
  local keys=$1 name=$2
  start_in_shell COMSPEC="$E2E_STUBS/comspec" VELOMAR_E2E_KEEP=1 VELOMAR_E2E_READ="$name"
  expect_menu 1
  # shellcheck disable=SC2086  # the key names are split on purpose
  keys $keys
  wait_calls 2
  expect_screen "the screen left to $name while it runs" <<<"1|$name ran here"
  find_command "$name"
  expect_command_in_foreground
  keys C-z
  expect_stopped
  if ! wait_until "the program and its command to be stopped" state_is T "$PROGRAM" "${COMMAND[@]}"; then
    echo "the program:" >&2
    show_processes "$PROGRAM"
    echo "the command:" >&2
    show_processes "${COMMAND[@]}"
    fail "the program and its command are not all stopped"
  fi
}

# suspended_in_command KEYS LINE CALL: KEYS at the menu run LINE, which calls a stub
# as CALL. fg hands the terminal to the command again: the line typed reaches the
# stub. Once the command has ended, the whole menu is painted again, and Esc ends the
# program.
suspended_in_command() {
  local keys=$1 command=$2 call=$3 line="73 de pa3abc" name=${2%% *}
  stopped_in_command "$keys" "$name"
  keys -l fg
  keys Enter
  expect_command_in_foreground
  keys -l "$line"
  keys Enter
  if ! wait_until "$name to read the line" test -f "$OUT/answer"; then
    show_processes "$PROGRAM" "${COMMAND[@]}"
    show_screen_now
    fail "$name did not get the line typed after fg"
  fi
  [[ $(<"$OUT/answer") == "$line" ]] || fail "$name read '$(<"$OUT/answer")', not '$line'"
  expect_screen "the whole menu painted again" < <(whole_menu 1)
  wait_until "the command to end" all_gone "${COMMAND[@]}" ||
    { show_processes "${COMMAND[@]}"; fail "the command is still there after the menu came back"; }
  expect_calls "comspec [/C] [$command]" "$call"
  expect_calls_in_cooked_mode
  keys Down
  expect_menu 2
  keys Escape
  expect_screen "the farewell screen" <<<'6|Thank you for using VELOMAR!'
  expect_shell_end
}

# Keys at the menu, the command line they run, and the stub's call.
COMMANDS_TO_STOP=(
  "Down Down Enter|tovik config.1k2|tovik [config.1k2]"
  "Up Up Enter|readme|readme"
  "x|readme|readme"
)
for entry in "${COMMANDS_TO_STOP[@]}"; do
  IFS='|' read -r keys command call <<<"$entry"
  run_case "Ctrl-Z in ${command%% *} (${keys// /+}) stops both; fg gives it the terminal, then the menu" \
    suspended_in_command "$keys" "$command" "$call"
done

# killed_stopped_in_command SIGNAL REPORT RESUME: a signal that ends the program
# while it and its command are stopped after Ctrl-Z. A stopped program acts on it once
# continued (RESUME): by SIGCONT, as a shell sends it when it ends a stopped job, or
# by fg. The program and every process of the command are gone, the shell reports
# the program ended by the signal, and it has the terminal as it was.
killed_stopped_in_command() {
  local sig=$1 report=$2 resume=$3
  stopped_in_command "Down Down Enter" tovik
  kill -s "$sig" "$PROGRAM" || fail "could not send SIG$sig"
  case $resume in
    SIGCONT) kill -s CONT "$PROGRAM" || fail "could not send SIGCONT" ;;
    fg) keys -l fg; keys Enter ;;
  esac
  if ! wait_until "the program and its command to end" all_gone "$PROGRAM" "${COMMAND[@]}"; then
    show_processes "$PROGRAM" "${COMMAND[@]}"
    fail "the program or its command is still there after SIG$sig"
  fi
  shell_run "$OUT/stty.after" "stty -g >$(printf %q "$OUT/stty.after")"
  expect_screen "the shell reporting the program ended by SIG$sig" <<<"~$report"
  if ! cmp -s "$OUT/stty.before" "$OUT/stty.after"; then
    echo "before: $(<"$OUT/stty.before")" >&2
    echo "after:  $(<"$OUT/stty.after")" >&2
    fail "the terminal settings were not restored"
  fi
  cursor_is 1 || fail "the cursor was left hidden"
  [[ -f $OUT/answer ]] && fail "the stub read a line after all: $(<"$OUT/answer")"
  return 0
}
# The signal, the shell's report of a program it ended, and how the program goes on.
KILLED_STOPPED=(
  "TERM|Terminated|SIGCONT"
  "HUP|Hangup|SIGCONT"
  "TERM|Terminated|fg"
)
for entry in "${KILLED_STOPPED[@]}"; do
  IFS='|' read -r sig report resume <<<"$entry"
  run_case "SIG$sig while stopped in a command, then $resume: program and command gone" \
    killed_stopped_in_command "$sig" "$report" "$resume"
done

e2e_finish
