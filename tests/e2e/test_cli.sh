#!/usr/bin/env bash
# The command line and the conditions the program refuses to start under: a number
# runs one menu action and ends; no terminal is refused with a message and status 1
# before anything is written to the terminal.
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"

# one_action ARG QUIET CALL...: `velomar ARG` makes exactly the calls CALL... and
# ends with a cleared screen and the terminal restored. QUIET=quiet keeps the stubs
# from drawing (for the driver, which runs after the program ended).
one_action() {
  local arg=$1 quiet=$2
  shift 2
  local env=()
  [[ $quiet == quiet ]] && env=(-e VELOMAR_E2E_QUIET=1)
  start_velomar "${env[@]}" -- "$arg"
  expect_exit 0
  expect_calls "$@"
  [[ -s $OUT/calls.log ]] && expect_calls_in_cooked_mode
  [[ $arg == [12] ]] && expect_velomar_replaced
  expect_terminal_restored
  expect_screen -n "a cleared screen with the prompt at the top" <<'EOF'
1|E2E-PROMPT$
!▓
!ran here
!Thank you
EOF
}

# Argument | stubs quiet? | the calls it makes
ACTIONS=(
  "3|draw|tovik [config.1k2]"
  "4|draw|tovik [config.9k6]"
  "7|draw|readme"
  "1|quiet|talux [-2] [GP286]"
  "2|quiet|talux [+2] [GP286]"
  "8|draw|"
)
for entry in "${ACTIONS[@]}"; do
  IFS='|' read -r arg quiet call <<<"$entry"
  calls_made=()
  [[ -n $call ]] && calls_made=("$call")
  run_case "velomar $arg runs ${call:-nothing} and ends" one_action "$arg" "$quiet" "${calls_made[@]}"
done

menu_argument() {
  start_velomar -- "$1"
  expect_menu 1
  expect_calls
  keys Escape
  expect_exit 0
  expect_screen -n "the farewell screen" <<<'6|Thank you for using VELOMAR!'
}
for arg in 0 hello; do
  run_case "velomar $arg shows the menu" menu_argument "$arg"
done

# ------------------------------------------------------------------ refusals

expect_refusal_message() {
  if ! grep -qF "$1" "$OUT/stderr"; then
    echo "its stderr:" >&2
    cat "$OUT/stderr" >&2
    fail "no message containing '$1' on stderr"
  fi
}

# Outside any terminal: standard input and output are files.
no_terminal_at_all() {
  prepare_gp
  local rc=0
  (cd "$GP" && timeout "$E2E_TIMEOUT" "$VELOMAR" </dev/null >"$OUT/stdout" 2>"$OUT/stderr") || rc=$?
  ((rc == 124)) && fail "velomar did not end within ${E2E_TIMEOUT}s without a terminal"
  ((rc == 1)) || fail "velomar ended with status $rc without a terminal, expected 1"
  expect_refusal_message "needs a terminal"
  [[ -s $OUT/stdout ]] && fail "velomar wrote to its standard output: $(cat -v "$OUT/stdout" | head -c 300)"
  return 0
}
run_case "no terminal at all: message, status 1, nothing on stdout" no_terminal_at_all

# In a terminal, with one of the standard streams redirected (E2E_STDIN=/dev/null or
# E2E_STDOUT=a file): refused, and nothing written to the terminal or to the file,
# whatever the terminal's size (a terminal that is too small is waited for only
# when both streams are a terminal: test_small_terminal.sh).
refused() {
  local size=$1 redirect=$2 message=$3
  local env=()
  case $redirect in
    stdin) env=(-e E2E_STDIN=/dev/null) ;;
    stdout) env=(-e "E2E_STDOUT=$E2E_SCRATCH/$CASE.stdout") ;;
  esac
  start_velomar -x "${size%x*}" -y "${size#*x}" "${env[@]}"
  expect_exit 1
  expect_refusal_message "$message"
  expect_terminal_restored
  expect_screen -n "an untouched terminal" <<<'1|E2E-PROMPT$'
  if [[ $redirect == stdout && -s $E2E_SCRATCH/$CASE.stdout ]]; then
    fail "velomar wrote to its standard output: $(cat -v "$E2E_SCRATCH/$CASE.stdout" | head -c 300)"
  fi
  return 0
}

# Terminal size | redirected stream | what the message must say
REFUSALS=(
  "80x25|stdin|needs a terminal"
  "80x25|stdout|needs a terminal"
  "60x20|stdin|needs a terminal"
  "80x24|stdout|needs a terminal"
)
for entry in "${REFUSALS[@]}"; do
  IFS='|' read -r size redirect message <<<"$entry"
  title="a $size terminal"
  [[ $redirect != - ]] && title+=" with $redirect redirected"
  run_case "$title: refused with status 1" refused "$size" "$redirect" "$message"
done

# --help and --version answer as usual, terminal or not.
answers() {
  local option=$1 first_line=$2 rc=0
  timeout "$E2E_TIMEOUT" "$VELOMAR" "$option" </dev/null >"$E2E_SCRATCH/$CASE.out" 2>&1 || rc=$?
  ((rc == 0)) || fail "velomar $option ended with status $rc"
  local got
  got=$(head -n 1 "$E2E_SCRATCH/$CASE.out")
  [[ $got == "$first_line"* ]] || fail "velomar $option printed '$got' first, expected '$first_line...'"
}
run_case "--version without a terminal" answers --version "velomar 1.1"
run_case "--help without a terminal" answers --help "Usage: velomar"

# Every option the usage line names is explained in --help and has its entry in the
# man page's OPTIONS.
options_documented() {
  local usage man option
  usage=$("$VELOMAR" --help) || fail "velomar --help failed"
  man=$(sed -n '/^\.SH OPTIONS/,/^\.SH [^O]/p' "$E2E_DIR/../../man/velomar.1.in" | sed 's/\\-/-/g')
  for option in $(head -n 1 <<<"$usage" | grep -oE '(--|/)[A-Za-z]+'); do
    grep -qE "^  $option " <<<"$usage" || fail "--help does not explain $option"
    grep -qE "^\.B $option( |\$)" <<<"$man" || fail "the man page's OPTIONS have no entry for $option"
  done
}
run_case "every option of the usage line is in --help and the man page" options_documented

e2e_finish
