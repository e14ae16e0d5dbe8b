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
    kill_ours TERM "$(<"$pidfile")"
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

# ------------------------------------------------------------------ the cases' GP and TNC

# make_gp [DRIVER]: a GP directory for the case (GP): the demo, GP's sub-directories,
# TALUX.COM (DRIVER, by default the one assembled from talux.asm); and the places
# where the private drive may be made: TMP (TMPDIR, with a blank in its path) and
# RUNTIME (XDG_RUNTIME_DIR, the user's own at mode 700), which must be empty again
# after every run.
make_gp() {
  prepare_gp
  mkdir -p "$GP/USER" "$GP/EXTERNAL" "$GP/SAVE" "$GP/LOG" "$GP/SPY"
  cp "${1:-$S/TALUX.COM}" "$GP/TALUX.COM" || fail "cannot copy TALUX.COM"
  TMP="$S/$CASE/tmp dir"
  RUNTIME=$S/$CASE/run
  mkdir -p "$TMP" "$RUNTIME" "$S/$CASE/home"
  chmod 700 "$RUNTIME"
  : >"$OUT/dosbox.pids"
}

# Fails when a private drive was left behind.
expect_nothing_left() {
  local where
  for where in "$TMP" "$RUNTIME"; do
    [[ -z $(ls -A "$where") ]] || fail "${1:+$1: }left in $where: $(ls -A "$where")"
  done
}

# hold_pty: a socat pty pair, LINE/tnc (the TNC's device for DOSBox) and LINE/line.
hold_pty() {
  LINE=$S/$CASE/line
  mkdir -p "$LINE"
  socat pty,raw,echo=0,link="$LINE/tnc" pty,raw,echo=0,link="$LINE/line" 2>"$OUT/socat.err" &
  echo $! >"$OUT/socat.helper.pid"
  wait_until "socat's ptys" test -e "$LINE/tnc" -a -e "$LINE/line" || fail "socat made no pty pair"
}

# start_line pty|tcp: starts the TNC's line and the responder at its far end, whose
# reply holds NONCE; sets TNC, the value for VELOMAR_TNC.
start_line() {
  NONCE=$RANDOM$RANDOM
  local far
  if [[ $1 == pty ]]; then
    hold_pty
    far=(pty "$LINE/tnc" "$LINE/line")
    TNC=$LINE/tnc
  else
    far=(tcp "$OUT/tcp.port")
  fi
  python3 "$DOSBOX_TESTS/responder.py" "$OUT/record" "ACK $NONCE" "$OUT/block" "${far[@]}" \
    2>"$OUT/responder.err" &
  RESPONDER=$!
  echo "$RESPONDER" >"$OUT/responder.helper.pid"
  if [[ $1 == pty ]]; then
    # Ready when it holds both ends open (it opens DOSBox's first).
    wait_until "the responder" responder_ready || fail "the responder did not start"
  else
    wait_until "the responder's port" test -s "$OUT/tcp.port" || fail "the responder did not listen"
    TNC=tcp:localhost:$(<"$OUT/tcp.port")
  fi
}
responder_ready() {
  local fd
  for fd in /proc/"$RESPONDER"/fd/*; do
    [[ $(readlink "$fd") == "$(realpath "$LINE/line")" ]] && return 0
  done
  return 1
}

# Ends the responder; it writes OUT/record then (when anything came).
stop_line() {
  kill_ours TERM "$RESPONDER"
  wait "$RESPONDER" 2>/dev/null
  [[ -f $OUT/socat.helper.pid ]] && kill_ours TERM "$(<"$OUT/socat.helper.pid")"
  [[ ! -s $OUT/responder.err ]] || { cat "$OUT/responder.err" >&2; fail "the responder failed"; }
}

# The environment of the velomar pane, VELOMAR_TNC=$1 when given. DOSBox's messages
# go where talux puts them by default: DOSBOX_LOG is not set.
pane_env() {
  PANE_ENV=(
    -e "PATH=$WRAPPERS:$SHIM:$PATH" -e "HOME=$S/$CASE/home" -e "TMPDIR=$TMP"
    -e "XDG_RUNTIME_DIR=$RUNTIME" -e SDL_VIDEODRIVER=dummy -e SDL_AUDIODRIVER=dummy
    -e "DOSBOX_CONF=$HEADLESS" -e "DOSBOX_STARTS=$OUT/dosbox.pids"
  )
  [[ -n $1 ]] && PANE_ENV+=(-e "VELOMAR_TNC=$1")
  return 0
}

# Where talux puts DOSBox's messages by default, and those messages on standard
# error (with what the run wrote there), to tell why a run failed.
dosbox_log() {
  echo "$S/$CASE/home/.local/state/velomar/dosbox.log"
}

show_dosbox_log() {
  [[ -s $(dosbox_log) ]] && { echo "DOSBox's messages:" >&2; sed 's/^/  /' "$(dosbox_log)" >&2; }
  [[ -s $OUT/stderr ]] && { echo "stderr:" >&2; sed 's/^/  /' "$OUT/stderr" >&2; }
  return 0
}

# A TCP port on 127.0.0.1 where nothing listens (one that was free a moment ago).
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
