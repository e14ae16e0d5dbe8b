#!/usr/bin/env bash
# The program on different terminal types and locales: the glyphs and colours it
# draws the menu with, the bytes it writes for them, the key sequences it decodes,
# and how long a lone Esc waits for the rest of a sequence.
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"
# The cases are independent (each has its own tmux session, GP directory and output
# directory), so four run at a time.
E2E_JOBS=4

for tool in script infocmp; do
  if ! command -v "$tool" >/dev/null; then
    echo "FAIL: the terminal tests need $tool" >&2
    exit 1
  fi
done

CHECK=$E2E_DIR/terminals_check.py

# ------------------------------------------------------------------ helpers

# start_recorded [-e VAR=VALUE]...: starts velomar as start_velomar does, but under
# `script`, which keeps every byte the program writes in $OUT/typescript.
start_recorded() {
  local program=$VELOMAR
  run_dirs "$CASE"
  local VELOMAR
  VELOMAR=$(command -v script)
  start_velomar "$@" -e SHELL=/bin/sh -- \
    -q -e -c "exec $(printf '%q' "$program")" "$OUT/typescript"
}

# The whole menu with the bar on item N: the rows as test_menu.sh's first frame has
# them, and the colours the program gives the background, the box and the bar.
menu_frame() {
  menu_with_bar_on "$1"
  cat <<EOF
2|$(rep ▓ 13)Programmed for Kiss-TNC's, TH-D7 and TM-D700 with GP$(rep ▓ 15)
3|$(rep ▓ 13)  Front end for GP, made by and for radio amateurs  $(rep ▓ 15)
4|$(rep ▓ 80)
6|$(rep ▓ 22)║$(rep ' ' 32)║  $(rep ▓ 22)
23|$(rep ▓ 23)$(rep ' ' 35)$(rep ▓ 22)
24|$(rep ▓ 80)
1,1-28 white blue
1,29-49 yellow red
1,50-80 white blue
2,14-65 white green
4,1-80 white blue
5,23-57 yellow blue
22,23-57 yellow blue
23,24-58 - black
25,1-80 yellow red
EOF
}

# The expectations read from stdin with the glyphs in GLYPHS: "utf8" as they are,
# "ascii" in the plain-ASCII stand-ins the program uses outside a UTF-8 locale.
in_glyphs() {
  if [[ $1 == ascii ]]; then
    sed -e 's/▓/#/g' -e 's/═/=/g' -e 's/║/|/g' -e 's/[╔╗╚╝╣╠]/+/g'
  else
    cat
  fi
}

# expect_looks MODE DESCRIPTION <<'EOF' ... EOF
# Waits until the screen meets the expectations of screen.py, the colours read as
# colour mode MODE shows them (see terminals_check.py).
expect_looks() {
  local mode=$1 what=$2 expect=$OUT/expect.$RANDOM
  cat >"$expect"
  local deadline=$((SECONDS + E2E_TIMEOUT))
  while :; do
    snapshot
    if python3 "$CHECK" looks "$mode" "$OUT/snapshot" "$expect" >"$OUT/mismatches"; then
      return 0
    fi
    if ((SECONDS >= deadline)); then
      echo "the screen does not show $what (colour mode $mode):" >&2
      cat "$OUT/mismatches" >&2
      show_screen
      fail "$what"
    fi
    sleep 0.05
  done
}

# expect_menu_as MODE GLYPHS N: the whole menu, bar on item N.
expect_menu_as() {
  expect_looks "$1" "the menu with the bar on item $3 (${MENU_ITEMS[$3 - 1]})" \
    < <(menu_frame "$3" | in_glyphs "$2")
}

# raw_keys HEX...: bytes typed at the terminal as they are, in one write.
raw_keys() {
  tm send-keys -t "=$RUN:" -H "$@" || fail "tmux could not send the bytes $*"
}

# The key sequence CAPABILITY of terminal type TERM, as hex bytes.
terminal_key() {
  python3 "$CHECK" key "$1" "$2" || fail "no $2 for $1"
}

# The bytes the program wrote (kept by start_recorded) suit colour mode MODE and
# glyphs GLYPHS, and never switch to the line-drawing set.
expect_output() {
  if ! python3 "$CHECK" output "$1" "$2" "$OUT/typescript" >"$OUT/output.mismatches"; then
    echo "the program's output (colour mode $1, glyphs $2):" >&2
    cat "$OUT/output.mismatches" >&2
    fail "the bytes written do not suit the terminal"
  fi
}

expect_farewell() {
  expect_exit 0
  expect_screen -n "the farewell screen" <<<'~Thank you for using VELOMAR!'
}

# ------------------------------------------------------------------ terminal types

# On terminal type TERM with the extra settings ENV...: the menu in colour mode MODE
# and glyphs GLYPHS; Down as tmux sends it and the terminal's own cursor keys
# (kcud1/kcuu1 of its description) move the bar; Enter on item 3 runs the editor
# and the menu comes back whole; Esc ends the program. Then the bytes it wrote.
on_terminal() {
  local term=$1 mode=$2 glyphs=$3
  shift 3
  local env=(-e "TERM=$term") setting
  for setting in "$@"; do env+=(-e "$setting"); done
  local down up
  down=$(terminal_key "$term" kcud1) || exit 1
  up=$(terminal_key "$term" kcuu1) || exit 1
  start_recorded "${env[@]}"
  expect_menu_as "$mode" "$glyphs" 1
  keys Down
  expect_menu_as "$mode" "$glyphs" 2
  echo "  $term kcud1: $down"
  # shellcheck disable=SC2086  # the bytes are split on purpose
  raw_keys $down
  expect_menu_as "$mode" "$glyphs" 3
  echo "  $term kcuu1: $up"
  # shellcheck disable=SC2086
  raw_keys $up
  expect_menu_as "$mode" "$glyphs" 2
  # shellcheck disable=SC2086
  raw_keys $down
  expect_menu_as "$mode" "$glyphs" 3
  keys Enter
  wait_calls 1
  expect_calls "tovik [config.1k2]"
  expect_menu_as "$mode" "$glyphs" 1
  keys Escape
  expect_farewell
  expect_output "$mode" "$glyphs"
}

# TERM | extra settings (space-separated) | colour mode | glyphs
# screen, xterm and rxvt have eight colours in terminfo but take SGR 90-97, so they
# get the bright colours, not bold (xterm's default font overstrikes bold shades);
# the Linux console does not, and keeps bold. Terminals that declare 256 or direct
# colours get the PC's own colours, as the palette's fixed entries.
TERMINALS=(
  "xterm-256color||256|utf8"
  "tmux-256color||256|utf8"
  "xterm-256color|COLORTERM=truecolor|256|utf8"
  "xterm|COLORTERM=24bit|256|utf8"
  "screen||16|utf8"
  "xterm||16|utf8"
  "linux||8|utf8"
  "rxvt||16|utf8"
  "vt220||mono|utf8"
  # outside a UTF-8 locale, by each of the variables that can say so
  "xterm-256color|LANG=C LC_ALL= LC_CTYPE=|256|ascii"
  "xterm-256color|LC_ALL=C|256|ascii"
  "xterm-256color|LC_ALL= LC_CTYPE=C|256|ascii"
  "screen|LC_ALL=C|16|ascii"
  "vt220|LC_ALL=C|mono|ascii"
  # NO_COLOR: set and not empty turns colours off; empty it means nothing
  "xterm-256color|NO_COLOR=1|mono|utf8"
  "screen|NO_COLOR=yes|mono|utf8"
  "xterm-256color|NO_COLOR=|256|utf8"
  "xterm-256color|NO_COLOR=1 LC_ALL=C|mono|ascii"
)
for entry in "${TERMINALS[@]}"; do
  IFS='|' read -r term settings mode glyphs <<<"$entry"
  title="TERM=$term${settings:+ $settings}: $mode colours, $glyphs glyphs, cursor keys decoded"
  if ! infocmp "$term" >/dev/null 2>&1; then
    run_case "$title" skip_case "no terminfo entry for $term here"
    continue
  fi
  # shellcheck disable=SC2086  # the settings are split on purpose
  run_case "$title" on_terminal "$term" "$mode" "$glyphs" $settings
done

# ------------------------------------------------------------------ ESCDELAY

# Each step: "keys NAME..." (tmux key names), "bytes HEX..." (raw bytes in one
# write) or "pause SECONDS".
escape_steps() {
  local step
  # shellcheck disable=SC2086  # the key names and bytes are split on purpose
  for step in "$@"; do
    case $step in
      keys\ *) keys ${step#keys } ;;
      bytes\ *) raw_keys ${step#bytes } ;;
      pause\ *) sleep "${step#pause }" ;;
      *) fail "unknown step $step" ;;
    esac
  done
}

# With ESCDELAY=MS, the STEPS at the menu either end the program ("farewell") or
# move the bar to item N ("bar N") and leave it running.
escape_wait() {
  local ms=$1 result=$2
  shift 2
  start_velomar -e "ESCDELAY=$ms"
  expect_menu 1
  escape_steps "$@"
  if [[ $result == farewell ]]; then
    expect_farewell
    return
  fi
  expect_menu "${result#bar }"
  [[ -f $OUT/status ]] && fail "the program ended ($(<"$OUT/status")) instead of moving the bar"
  expect_screen -n "the menu still running" <<<'!Thank you for using VELOMAR!'
  keys Escape
  expect_farewell
}

# ESCDELAY | what happens | steps (";"-separated)
ESCAPES=(
  "200|farewell|keys Escape"
  "200|bar 2|bytes 1b 5b 42"
  "200|bar 8|bytes 1b 4f 41"
  # Esc on its own first, the rest well within the wait but after the usual 25 ms
  "3000|bar 2|keys Escape;pause 0.3;bytes 5b 42"
)
for entry in "${ESCAPES[@]}"; do
  IFS='|' read -r ms result steps <<<"$entry"
  IFS=';' read -r -a step_list <<<"$steps"
  run_case "ESCDELAY=$ms: ${steps//;/, } -> $result" escape_wait "$ms" "$result" "${step_list[@]}"
done

e2e_finish
