# shellcheck shell=bash
# Sourced by the test scripts. What a test needs and cannot find here (a tool, a
# locale, a permission) makes it a skip, never a pass. In CI (CI=true) everything is
# installed (.ci/run sees to it), so a missing piece there fails instead of hiding.

# skip_script REASON: the whole script cannot run here; exit status 77 is CTest's skip.
skip_script() {
  if [[ ${CI:-} == true ]]; then
    echo "FAIL: $* (CI must have it)" >&2
    exit 1
  fi
  echo "skipped: $*"
  exit 77
}
