#!/usr/bin/env bash
# The README's two commands in the README's order, in a fresh build directory: the
# demo command, then the test command, which must build and run tests although the
# demo configured the directory first. Exit status 77: skipped.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
[ -z "${VELOMAR_README_COMMANDS_RUNNING:-}" ] || { echo "skipped: already inside this test"; exit 77; }
export VELOMAR_README_COMMANDS_RUNNING=1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velomar-readme.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export VELOMAR_BUILD_DIR=$scratch/build

# Without a terminal the program refuses to start, after the build.
status=0
"$here/scripts/run-demo" </dev/null >"$scratch/demo.out" 2>&1 || status=$?
[ "$status" -eq 1 ] || { cat "$scratch/demo.out"; fail "run-demo without a terminal: status $status, not 1"; }
grep -q 'needs a terminal' "$scratch/demo.out" || fail "no message: $(cat "$scratch/demo.out")"
head -n 1 "$scratch/demo.out" | grep -q '^Building VELOMAR in ' || fail "the first run-demo does not say it is building"
grep -qF "The demo GP directory is $scratch/build/demo-gp" "$scratch/demo.out" || fail "run-demo does not say where its GP directory is"
[ -f "$scratch/build/demo-gp/velomar.cfg" ] || fail "no demo GP directory"
echo changed >"$scratch/build/demo-gp/marker"
"$here/scripts/run-demo" </dev/null >"$scratch/demo2.out" 2>&1 || true
[ -f "$scratch/build/demo-gp/marker" ] || fail "a second run-demo made a new GP directory"
! grep -q '^Building' "$scratch/demo2.out" || fail "a second run-demo says it is building again"
[ "$(find "$scratch" -maxdepth 2 -name 'velomar-demo*' | wc -l)" -eq 0 ] || fail "scratch directories left"

# The test command after it: builds and runs tests (a subset, to keep this short).
VELOMAR_TEST_ARGS='-R ^e2e\.test_cli$' "$here/scripts/test" >"$scratch/test.out" 2>&1 ||
  { tail -30 "$scratch/test.out"; fail "scripts/test failed"; }
grep -Eq '100% tests passed, 0 tests failed out of [1-9]' "$scratch/test.out" ||
  { tail -30 "$scratch/test.out"; fail "scripts/test ran no test"; }

# A run that finds no test fails.
status=0
VELOMAR_TEST_ARGS='-R ^no-such-test$' "$here/scripts/test" >"$scratch/none.out" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "a test run that found no test passed"
echo "readme commands ok"
