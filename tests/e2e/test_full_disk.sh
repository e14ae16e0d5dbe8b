#!/usr/bin/env bash
# A full disk in a real terminal: GP's directory on a small tmpfs filled to the last
# byte. Each of the three files of a save fails; each is told in a red notice row
# (which a key cuts short), every file keeps its old content and no new file is left
# behind. Needs to mount a tmpfs (CI runs as root); skipped otherwise.
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"

probe=$E2E_SCRATCH/probe
mkdir -p "$probe"
if ! mount -t tmpfs -o size=64k velomar-e2e "$probe" 2>/dev/null; then
  skip_script "mounting a tmpfs is not permitted here"
fi
umount "$probe"

notice_row() {
  printf '%s| %s was not written: Disk full!\n%s,2-%s lightblue red\n' "$1" "$2" "$1" $((${#2} + 28))
}

full_disk() {
  prepare_gp
  local saved=$E2E_SCRATCH/$CASE/saved
  mv "$GP" "$saved"
  mkdir "$GP"
  mount -t tmpfs -o size=32k,mode=755 velomar-e2e "$GP" || fail "cannot mount the tmpfs"
  trap 'umount -l "$GP" 2>/dev/null' EXIT
  cp "$saved"/* "$GP/"
  head -c 1M /dev/zero >"$GP/filler" 2>/dev/null
  [[ $(df --output=avail -B1 "$GP" | tail -1 | tr -d ' ') == 0 ]] || fail "the tmpfs is not full"
  start_velomar -b -- 5
  answer_setup 3 pa3abc ""
  expect_screen "the writing notice" <<<'21|Writing configurationfiles...'
  keys x
  expect_screen "the notice for config.1k2" < <(notice_row 22 config.1k2)
  keys x
  expect_screen "the notice for config.9k6" < <(notice_row 23 config.9k6)
  keys x
  # The third notice on row 24 scrolls the screen up by one row.
  expect_screen "the notice for velomar.cfg" < <(notice_row 23 velomar.cfg; notice_row 22 config.9k6)
  keys x
  expect_exit 0
  expect_untouched config.1k2 config.9k6 velomar.cfg
  expect_gp_files config.1k2 config.9k6 velomar.cfg filler
  wait_bells 3
}
run_case "a full disk: each file not written is told, and keeps its old content" full_disk

e2e_finish
