#!/usr/bin/env bash
# The program in locales whose character set is neither UTF-8 nor ASCII: an 8-bit
# one of Latin letters, an 8-bit Cyrillic one and a multi-byte one. There the C
# library converts the glyphs through conversion modules it loads at run time; they
# must find the process's own C library and never bring in a second one (a second C
# library in one process has no guarantee of working at all). Each locale: the menu
# comes, Down moves the bar, Esc ends with status 0 and the terminal restored, and,
# seen under strace, the C library is opened once, before any conversion module.
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"
E2E_JOBS=3
command -v strace >/dev/null || skip_script "strace is not installed"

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

in_locale() {
  local name
  name=$(installed_locale "$1")
  [[ -n $name ]] || skip_case "the locale $1 is not installed"
  run_dirs "$CASE"
  start_velomar -e "LANG=$name" -e "LC_ALL=$name" \
    -e "E2E_WRAP=strace -f -qq -e trace=openat -o $OUT/strace.log"
  expect_screen "the menu in $name" <<<"~Run GP with TNC at 1200 baud"
  keys Down
  expect_screen "the bar on item 2" <<<"$(menu_with_bar_on 2 | grep '^[0-9]*,25-55 ')"
  keys Escape
  expect_exit 0
  expect_screen -n "the farewell screen" <<<'~Thank you for using VELOMAR!'
  expect_terminal_restored
  expect_one_c_library
}

for locale_name in de_DE.ISO-8859-15 ru_RU.KOI8-R ja_JP.EUC-JP; do
  run_case "$locale_name: the menu, and one C library in the process" in_locale "$locale_name"
done

e2e_finish
