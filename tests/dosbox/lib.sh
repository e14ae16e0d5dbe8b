# Shared helpers of the DOSBox tests, on top of the end-to-end tests' library: the
# project's DOSBox commands copied for the run, a DOSBox without window or sound, a
# shim that records each DOSBox started, and a cleanup that ends what still runs.
#
#   source "$here/lib.sh"; dosbox_setup "$@"
#
# Without dosbox the script is skipped (in CI, where dosbox must be installed, it
# fails).

# DOSBox takes a second or more to start and end.
E2E_TIMEOUT=${E2E_TIMEOUT:-30}
DOSBOX_TESTS=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../e2e/lib.sh
source "$DOSBOX_TESTS/../e2e/lib.sh"

# Sets S (the scratch directory), WRAPPERS (the commands talux, tovik and readme as
# the build makes them, links to a copy of the program that any user may run),
# HEADLESS (DOSBox's config for the tests) and SHIM (a folder whose dosbox records
# its pid in the file DOSBOX_STARTS names, then runs DOSBox).
dosbox_setup() {
  REAL_DOSBOX=$(command -v dosbox) || skip_script "dosbox is not installed"
  e2e_setup "$@"
  trap dosbox_cleanup EXIT
  # No velomar.conf of the user's: each case's HOME holds the one it needs. No
  # display either: DOSBox draws into memory (SDL's dummy driver), plays into nothing.
  unset XDG_CONFIG_HOME DISPLAY WAYLAND_DISPLAY
  export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
  S=$E2E_SCRATCH
  WRAPPERS=$S/dosbox/bin
  mkdir -p "$WRAPPERS" && cp "$VELOMAR" "$S/velomar" && chmod 755 "$S/dosbox" "$WRAPPERS" "$S/velomar" ||
    fail "cannot copy the program"
  local name
  for name in talux tovik readme; do
    [[ -L $(dirname "$VELOMAR")/dosbox/bin/$name ]] || fail "the build made no dosbox/bin/$name"
    ln -s ../../velomar "$WRAPPERS/$name" || fail "cannot link $name"
  done
  HEADLESS=$S/headless.conf
  cp "$DOSBOX_TESTS/headless.conf" "$HEADLESS" || fail "cannot copy headless.conf"
  SHIM=$S/shim
  mkdir -p "$SHIM"
  printf '#!/usr/bin/env bash\necho $$ >>"${DOSBOX_STARTS:?}"\nexec %q "$@"\n' "$REAL_DOSBOX" >"$SHIM/dosbox"
  chmod +x "$SHIM/dosbox"
}

# Besides what e2e_cleanup ends: the helpers a case recorded in OUT/*.helper.pid
# (socat, a stand-in TNC) and the DOSBoxes recorded in OUT/dosbox.pids.
dosbox_cleanup() {
  local pidfile pid
  for pidfile in "$E2E_SCRATCH"/*/out/*.helper.pid; do
    [[ -f $pidfile ]] || continue
    pid=$(<"$pidfile")
    [[ $pid =~ ^[0-9]+$ ]] && kill -TERM "$pid" 2>/dev/null
  done
  for pidfile in "$E2E_SCRATCH"/*/out/dosbox.pids; do
    [[ -f $pidfile ]] || continue
    while read -r pid; do
      [[ $pid =~ ^[0-9]+$ ]] || continue
      # Pids are reused: only a process that is still our DOSBox counts.
      [[ $(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline") == "$REAL_DOSBOX "* ]] && kill -KILL "$pid"
    done <"$pidfile"
  done
  e2e_cleanup
}

# The number of DOSBoxes started in this case so far.
starts() {
  local n=0
  [[ -f $OUT/dosbox.pids ]] && n=$(wc -l <"$OUT/dosbox.pids")
  echo $((n))
}

# expect_file FILE WHAT LINE...: FILE holds exactly these lines (CRs dropped).
expect_file() {
  local file=$1 what=$2
  shift 2
  [[ -e $file ]] || fail "$what: there is no $file"
  local want got
  want=$(printf '%s\n' "$@")
  got=$(tr -d '\r' <"$file")
  if [[ $got != "$want" ]]; then
    echo "expected:" >&2
    sed 's/^/  |/' <<<"$want" >&2
    echo "got:" >&2
    sed 's/^/  |/' <<<"$got" >&2
    fail "$what is not as expected"
  fi
}
