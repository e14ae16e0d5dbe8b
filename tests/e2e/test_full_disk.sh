#!/usr/bin/env bash
# A full disk in a real terminal: GP's directory on a small tmpfs filled to the last
# byte. Each of the three files of a save fails; each is told in a red notice row
# (which a key cuts short), every file keeps its old content and no new file is left
# behind. The same in place (a directory that takes no new file, as nobody) on a full
# ext2, which cannot reserve room, and under a file-size limit: the files that need
# more room are told and stay exactly old, and the program lives on. Each save is
# `velomar 5`, which then ends with status 1.
# Needs root to mount a tmpfs and a loop-mounted ext2 and to run as nobody (CI runs
# as root); skipped otherwise.
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"

probe=$E2E_SCRATCH/probe
mkdir -p "$probe"
if ! mount -t tmpfs -o size=64k velomar-e2e "$probe" 2>/dev/null; then
  skip_script "mounting a tmpfs is not permitted here"
fi
umount "$probe"
for tool in mke2fs setpriv prlimit; do
  command -v $tool >/dev/null || skip_script "needs $tool"
done
AS_NOBODY="setpriv --reuid=nobody --regid=nogroup --clear-groups"
$AS_NOBODY true 2>/dev/null || skip_script "cannot run as nobody"
# nobody must reach the program and the GP directories in the scratch directory.
reachable_by_other_user --reuid=nobody --regid=nogroup --clear-groups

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
  expect_exit 1  # a command-line save that left files unwritten
  expect_untouched config.1k2 config.9k6 velomar.cfg
  expect_gp_files config.1k2 config.9k6 velomar.cfg filler
  wait_bells 3
}
run_case "a full disk: each file not written is told, and keeps its old content" full_disk

# GP's two files padded to exactly 4096 bytes, one block of the ext2 below: the longer
# callsign needs one more.
pad_gp_files() {
  local name
  for name in config.1k2 config.9k6; do
    python3 - "$GP/$name" <<'PY'
import sys
path = sys.argv[1]
data = open(path, "rb").read()
open(path, "wb").write(data + b";" + b"." * (4096 - len(data) - 3) + b"\r\n")
PY
  done
}

# nobody's files in a directory nobody may not add to: written in place. Keeps a copy
# of the files as they were in $SAVED.
nobodys_files_in_place() {
  chown nobody:nogroup "$GP"/*
  chmod 644 "$GP"/*
  chmod 711 "$(dirname "$GP")"
  chmod 555 "$GP"
}

# The save of a longer callsign where config.1k2 and config.9k6 find no room: both are
# told, both stay exactly as they were, velomar.cfg (which fits) is written.
expect_two_files_told() {
  answer_setup 3 pa3abcdef ""
  expect_screen "the writing notice" <<<'21|Writing configurationfiles...'
  keys x
  expect_screen "the notice for config.1k2" < <(notice_row 22 config.1k2)
  keys x
  expect_screen "the notice for config.9k6" < <(notice_row 23 config.9k6)
  keys x
  expect_exit 1  # a command-line save that left files unwritten
  expect_same_file "$GP/config.1k2" "$SAVED/config.1k2" "a file that found no room"
  expect_same_file "$GP/config.9k6" "$SAVED/config.9k6" "a file that found no room"
  settings_file 3 PA3ABCDEF 'C:\GP' GP286 >"$OUT/expected.velomar.cfg"
  expect_same_file "$GP/velomar.cfg" "$OUT/expected.velomar.cfg" "the settings file"
  wait_bells 2
}

full_ext2_in_place() {
  prepare_gp
  pad_gp_files
  SAVED=$E2E_SCRATCH/$CASE/saved
  mv "$GP" "$SAVED"
  mkdir "$GP"
  local image=$E2E_SCRATCH/$CASE/ext2.img
  truncate -s 2M "$image"
  mke2fs -q -F -t ext2 -b 4096 -m 0 "$image" || fail "cannot make the ext2 image"
  mount -o loop "$image" "$GP" || fail "cannot mount the ext2 image"
  trap 'umount -l "$GP" 2>/dev/null' EXIT
  cp "$SAVED"/* "$GP/"
  head -c 4M /dev/zero >"$GP/filler" 2>/dev/null
  [[ $(df --output=avail -B1 "$GP" | tail -1 | tr -d ' ') == 0 ]] || fail "the ext2 is not full"
  nobodys_files_in_place
  start_velomar -b -e "E2E_WRAP=$AS_NOBODY" -- 5
  expect_two_files_told
  expect_gp_files config.1k2 config.9k6 velomar.cfg filler lost+found
}
run_case "a full ext2, written in place: the files without room are told and stay old" full_ext2_in_place

file_size_limit_in_place() {
  prepare_gp
  pad_gp_files
  SAVED=$E2E_SCRATCH/$CASE/saved
  cp -r "$GP" "$SAVED"
  nobodys_files_in_place
  start_velomar -b -e "E2E_WRAP=$AS_NOBODY prlimit --fsize=4096" -- 5
  expect_two_files_told
  expect_gp_files config.1k2 config.9k6 velomar.cfg
}
run_case "a file-size limit, written in place: the program lives, the files stay old" file_size_limit_in_place

e2e_finish
