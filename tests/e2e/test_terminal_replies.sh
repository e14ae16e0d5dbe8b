#!/usr/bin/env bash
# The terminal's answers to the program's queries, as they come over a slow link or
# not at all (a pty played by pty_terminal.py; tmux answers at once), and where the
# start cursor puts the program's first output (in tmux).
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"
E2E_JOBS=4

# CASE of pty_terminal.py, in the case's own GP directory with the stubs.
on_pty() {
  prepare_gp
  local rc=0
  (cd "$GP" && env -u COMSPEC -u NO_COLOR -u ESCDELAY -u TMUX TERM=xterm-256color \
    PATH="$E2E_STUBS:$PATH" VELOMAR_E2E_LOG="$OUT/calls.log" VELOMAR_E2E_QUIET=1 \
    timeout 30 python3 "$E2E_DIR/pty_terminal.py" "$1" "$VELOMAR" >"$OUT/pty.log" 2>&1) || rc=$?
  cat "$OUT/pty.log" >&2
  ((rc == 0)) || fail "the pty case $1 failed"
}
run_case "a late report that reads as Ctrl-F3 is dropped, no help viewer" on_pty late-report
run_case "a terminal that never answers: the menu at once" on_pty never-answers
run_case "velomar 7: the report awaited through resizes places the cursor" on_pty late-report-while-needed
run_case "the line editor's cursor: the terminal's own shape restored" on_pty cursor-shape
run_case "no shaped cursor shown: the shape left alone" on_pty no-shape

# The shell left the cursor at row ROW, column COL; `velomar 3` runs the editor at
# once, with the terminal's cursor where the program's started: where it was.
start_cursor() {
  local row=$1 col=$2
  run_dirs "$CASE"
  local prefix=$OUT/prefix.sh
  printf '#!/bin/sh\nprintf "\\033[%d;%dHshell" \nexec "$@"\n' "$row" "$((col - 5))" >"$prefix"
  chmod +x "$prefix"
  start_velomar -e VELOMAR_E2E_HOLD=1 -e VELOMAR_E2E_QUIET=1 -e "E2E_WRAP=$prefix" -- 3
  wait_calls 1
  local x y
  y=$(tm display -p -t "=$RUN:" '#{cursor_y}')
  x=$(tm display -p -t "=$RUN:" '#{cursor_x}')
  release_call
  expect_exit 0
  [[ $((y + 1)),$((x + 1)) == "$row,$col" ]] ||
    fail "the editor started with the cursor at row $((y + 1)), column $((x + 1)), not $row, $col"
}
for place in "1 6" "5 20" "12 40" "24 80" "25 30"; do
  # shellcheck disable=SC2086  # row and column split on purpose
  run_case "the start cursor at row ${place% *}, column ${place#* }: kept for a command" start_cursor $place
done

e2e_finish
