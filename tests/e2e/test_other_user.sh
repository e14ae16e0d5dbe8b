#!/usr/bin/env bash
# GP's files as another user holds them, in a real terminal: the program runs as
# nobody (setpriv) in a GP directory that is not the user's. A directory that takes
# no new file gets the files written in place, and nothing is said about read-only
# files; an end the program did not choose reports itself with a status other than 0.
# Needs root to become nobody (CI runs as root); skipped otherwise.
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"
E2E_JOBS=2

if (($(id -u) != 0)) || ! command -v setpriv >/dev/null || ! id nobody >/dev/null 2>&1 ||
  ! setpriv --reuid=nobody --regid=nogroup --clear-groups true 2>/dev/null; then
  skip_script "needs root and setpriv to run as nobody"
fi
AS_NOBODY="E2E_WRAP=setpriv --reuid=nobody --regid=nogroup --clear-groups"
# The scratch directory is root's; nobody must reach the program and the GP
# directories in it.
reachable_by_other_user --reuid=nobody --regid=nogroup --clear-groups

# A copy of the demo GP directory whose files are nobody's, in a directory of root's
# with mode MODE.
prepare_nobodys_files() {
  prepare_gp
  chmod 711 "$(dirname "$GP")"
  chown nobody:nogroup "$GP"/*
  chmod 644 "$GP"/*
  chmod "$1" "$GP"
}

inodes() {
  stat -c '%n %i %U:%G %a' "$GP"/config.1k2 "$GP"/config.9k6 "$GP"/velomar.cfg
}

# GP installed under /opt, say: the directory takes no new file, the files may be
# written. "Change Settings" from the command line saves all three, in place.
directory_takes_no_new_file() {
  prepare_nobodys_files 555
  local before
  before=$(inodes)
  start_velomar -b -e "$AS_NOBODY" -- 5
  answer_setup 3 pa3abc ""
  expect_screen "the writing notice" <<<'21|Writing configurationfiles...'
  keys x
  expect_exit 0
  expect_written 3 PA3ABC 'C:\GP' GP286
  expect_gp_files config.1k2 config.9k6 velomar.cfg
  [[ $(inodes) == "$before" ]] || fail "the files changed inode, owner, group or mode: $(inodes), were $before"
  ! grep -q "read-only" "$OUT/pane.raw" || fail "the program spoke of read-only files"
  (($(bells) == 0)) || fail "$(bells) bells rang, expected none"
}
run_case "as nobody, a directory that takes no new file: the files are written in place" directory_takes_no_new_file

# A directory nobody may write but not list, with a read-only settings file: the
# read-only fix cannot list the directory, a failure inside the error handler. The
# program stops with its report, and the status says so.
fatal_end_reports_itself() {
  prepare_nobodys_files 733
  chmod 444 "$GP/velomar.cfg"
  start_velomar -b -e "$AS_NOBODY" -- 5
  answer_setup 3 pa3abc ""
  expect_screen "the read-only notice" <<<"~Files are set as 'read-only'! Trying to fix it...."
  keys x
  expect_exit 1
  grep -q "^velomar: error 75 (Path/File access error) inside the error handler" "$OUT/stderr" ||
    fail "no report on stderr: $(cat "$OUT/stderr")"
  expect_untouched velomar.cfg
  expect_terminal_restored
}
run_case "as nobody, a failure inside the error handler ends with status 1" fatal_end_reports_itself

# nobody's link in nobody's GP directory, naming a file of root's elsewhere: root's
# save does not write through it. It takes the read-only course for config.1k2 (at
# most three more tries), then says that the file cannot be written and ends with
# status 1; neither the link nor root's file changes.
anothers_link_is_not_followed() {
  prepare_nobodys_files 755
  local roots=$E2E_SCRATCH/$CASE/roots-file
  printf 'MyCall = ROOT\r\n' >"$roots"
  ln -sfn "$roots" "$GP/config.1k2"
  chown -h nobody:nogroup "$GP/config.1k2"
  start_velomar -b -- 5
  answer_setup 3 pa3abc ""
  expect_screen "the read-only notice" <<<"~Files are set as 'read-only'! Trying to fix it...."
  local tries
  for tries in 1 2 3 4 5 6 7 8; do
    [[ -f $OUT/status ]] && break
    keys x
    sleep 0.3
  done
  expect_exit 1
  grep -qF "config.1k2 cannot be written! Nothing was saved." "$OUT/pane.raw" ||
    fail "the save the fix could not help was not told"
  [[ $(cat "$roots") == $'MyCall = ROOT\r' ]] || fail "root's file was written through nobody's link"
  [[ -L $GP/config.1k2 && $(stat -c %U "$GP/config.1k2") == nobody ]] || fail "the link was replaced"
  expect_untouched config.9k6 velomar.cfg
}
run_case "root's save does not follow a link of another user's" anothers_link_is_not_followed

e2e_finish
