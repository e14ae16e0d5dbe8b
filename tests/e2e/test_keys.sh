#!/usr/bin/env bash
# Keys as a terminal sends them once its keypad is switched as its terminfo entry
# says: the program switches the keypad on while it runs and back at the end, and
# the entry's Insert, Delete, Home, End and cursor keys work in the line editor. And
# st without its entry: its own strings for Insert and Delete work where TERM names it.
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"
E2E_JOBS=4

command -v tic >/dev/null || { echo "FAIL: the key tests need tic" >&2; exit 1; }

# st's entry, its key strings as its terminal description has them, compiled into a
# terminfo directory of the test's own.
TERMINFO_DIR=$E2E_SCRATCH/terminfo
tic -o "$TERMINFO_DIR" /dev/stdin <<'EOF' || { echo "FAIL: tic could not compile st's entry" >&2; exit 1; }
st-256color|st's keys,
	kcuu1=\EOA, kcud1=\EOB, kcub1=\EOD, kcuf1=\EOC,
	khome=\E[1~, kend=\E[4~, kpp=\E[5~, knp=\E[6~, kich1=\E[2~, kdch1=\E[3~,
	kf1=\EOP, kbs=^?, colors#8, smkx=\E[?1h\E=, rmkx=\E[?1l\E>,
EOF

# The bytes st sends for each key with its keypad switched on (its entry's smkx), and
# with it left as it is (no entry): Insert ESC [ 4 h, Delete ESC [ P (F1 elsewhere).
declare -A ST_KEY=(
  [Left]="1b 4f 44" [Right]="1b 4f 43" [Home]="1b 5b 31 7e" [End]="1b 5b 34 7e"
  [Insert]="1b 5b 32 7e" [Delete]="1b 5b 33 7e"
)
declare -A ST_BARE_KEY=(
  [Left]="1b 5b 44" [Right]="1b 5b 43" [Home]="1b 5b 48" [End]="1b 5b 34 7e"
  [Insert]="1b 5b 34 68" [Delete]="1b 5b 50"
)

# typed_callsign ENTRY STEPS EXPECTED: at a first start on st, with its entry (ENTRY
# "entry") or without one (a TERM of st's family that no entry has), the callsign
# typed by STEPS (text, or the name of a key in ST_KEY) is EXPECTED.
typed_callsign() {
  local entry=$1 steps=$2 expected=$3 step table=ST_BARE_KEY
  [[ $entry == entry ]] && table=ST_KEY
  local -n key_bytes=$table
  prepare_gp
  rm -f "$GP/velomar.cfg"
  if [[ $entry == entry ]]; then
    start_velomar -e TERM=st-256color -e TERMINFO="$TERMINFO_DIR"
  else
    start_velomar -e TERM=st-no-entry -e TERMINFO="$TERMINFO_DIR"
  fi
  expect_screen "the port question" <<<'7| Type the COM-port number (1, 2, 3 or 4):'
  if [[ $entry == entry ]]; then
    expect_keypad on "the keypad was not switched on"
  fi
  keys 3
  expect_screen "the callsign question" <<<'12| Type your callsign:'
  for step in $steps; do
    if [[ -n ${key_bytes[$step]:-} ]]; then
      # shellcheck disable=SC2086  # the bytes are split on purpose
      tm send-keys -t "=$RUN:" -H ${key_bytes[$step]} || fail "tmux could not send $step"
    else
      keys -l "$step"
    fi
  done
  keys Enter
  expect_screen "the callsign confirmed" <<<"14| Your Callsign is $expected"
  keys Enter
  expect_screen "the writing notice" <<<'21|Writing configurationfiles...'
  keys x
  expect_menu 1
  keys Escape
  expect_exit 0
  expect_terminal_restored
}

# Steps (space-separated) | the callsign they give
CALLSIGNS=(
  "pa3 Left Left Insert X|PXA3"
  "pa3 Home Delete End Z|A3Z"
  "pa3xyz Left Left Left Right Delete|PA3XZ"
)
for entry in "${CALLSIGNS[@]}"; do
  run_case "TERM=st-256color: ${entry%|*} gives ${entry#*|}" typed_callsign entry "${entry%|*}" "${entry#*|}"
  run_case "st without its entry: ${entry%|*} gives ${entry#*|}" typed_callsign none "${entry%|*}" "${entry#*|}"
done

e2e_finish
