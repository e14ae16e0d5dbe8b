#!/usr/bin/env bash
# The program in locales whose character set is neither UTF-8 nor ASCII: an 8-bit
# one of Latin letters, an 8-bit Cyrillic one and a multi-byte one. There the C
# library converts the glyphs through conversion modules it loads at run time; they
# must find the process's own C library and never bring in a second one (a second C
# library in one process has no guarantee of working at all). Each locale: the menu
# comes, drawn in the locale's own glyphs where it has them as one printable byte
# and in plain-ASCII stand-ins elsewhere (read from the bytes written, on the screen
# model); Down moves the bar, Esc ends with status 0 and the terminal restored; and,
# seen under strace, the C library is opened once, before any conversion module.
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"
E2E_JOBS=3
for tool in strace script; do
  command -v "$tool" >/dev/null || skip_script "$tool is not installed"
done
CHECK=$E2E_DIR/terminals_check.py

# The locale of NAME ("ja_JP.EUC-JP") as `locale -a` lists it, if it is installed.
installed_locale() {
  local want
  want=$(tr 'A-Z' 'a-z' <<<"${1//-/}")
  locale -a 2>/dev/null | while read -r name; do
    [[ $(tr 'A-Z' 'a-z' <<<"${name//-/}") == "$want" ]] && { echo "$name"; break; }
  done
}

# The shared objects the traced process opened, in order, one path a line.
opened_objects() {
  sed -n 's/^[0-9]* *openat([^"]*"\([^"]*\.so[^"]*\)".* = [0-9][0-9]*$/\1/p' "$OUT/strace.log"
}

# No second C library: the C library is opened once, and not after a conversion
# module (that is where a program without the shared C library loads one).
expect_one_c_library() {
  local objects libc_opens module_seen=0 path
  objects=$(opened_objects)
  echo "  opened: $(tr '\n' ' ' <<<"$objects")"
  libc_opens=$(grep -c '/libc\.so' <<<"$objects")
  ((libc_opens <= 1)) || fail "the C library was opened $libc_opens times"
  while read -r path; do
    [[ $path == */gconv/* ]] && module_seen=1
    if [[ $path == */libc.so* ]] && ((module_seen)); then
      fail "a C library was loaded with the conversion modules: $path"
    fi
  done <<<"$objects"
}

# The bytes written so far (script keeps them in OUT/typescript), read in character
# set ENCODING, show the menu's rows with the bar on item 1.
menu_drawn_in() {
  menu_with_bar_on 1 | grep '^[0-9]*|' >"$OUT/expect.frame"
  python3 "$CHECK" frame "$1" "$OUT/typescript" "$OUT/expect.frame" >"$OUT/frame.mismatches"
}

# in_locale LOCALE ENCODING: the case above in LOCALE, whose character set is the
# Python codec ENCODING.
in_locale() {
  local name program=$VELOMAR
  name=$(installed_locale "$1")
  [[ -n $name ]] || skip_case "the locale $1 is not installed"
  run_dirs "$CASE"
  # Under script, which keeps every byte written, and strace, which notes every file
  # opened (by the program alone: script starts it through exec). A sanitizer build's
  # leak check cannot run under strace.
  local VELOMAR
  VELOMAR=$(command -v script)
  start_velomar -e "LANG=$name" -e "LC_ALL=$name" -e SHELL=/bin/sh \
    -e "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" -- -q -f -e -c \
    "exec strace -f -qq -e trace=openat -o $(printf %q "$OUT/strace.log") $(printf %q "$program")" "$OUT/typescript"
  expect_screen "the menu in $name" <<<"~Run GP with TNC at 1200 baud"
  if ! wait_until "the menu in the glyphs of $2" menu_drawn_in "$2"; then
    cat "$OUT/frame.mismatches" >&2
    fail "the menu is not drawn in the glyphs of $name"
  fi
  keys Down
  expect_screen "the bar on item 2" <<<"$(menu_with_bar_on 2 | grep '^[0-9]*,25-55 ')"
  keys Escape
  expect_exit 0
  expect_screen -n "the farewell screen" <<<'~Thank you for using VELOMAR!'
  expect_terminal_restored
  expect_one_c_library
}

# locale | its character set as a Python codec
LOCALES=(
  "de_DE.ISO-8859-15|iso8859_15"
  "ru_RU.KOI8-R|koi8_r"
  "ja_JP.EUC-JP|euc_jp"
)
for entry in "${LOCALES[@]}"; do
  IFS='|' read -r locale_name encoding <<<"$entry"
  run_case "$locale_name: the menu in its glyphs, and one C library in the process" \
    in_locale "$locale_name" "$encoding"
done

e2e_finish
