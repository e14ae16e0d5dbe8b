#!/usr/bin/env bash
# Runs velomar in a tmux pane the way a shell would, and notes what that shell sees:
# the terminal settings before and after, the exit status and the program's pid.
#
#   pane_run.sh OUTDIR VELOMAR [ARGS...]     (run in the GP directory)
#
# OUTDIR gets stty.before, stty.after, status ("exit=N", written last), velomar.pid,
# pane.pid and stderr. E2E_STDIN / E2E_STDOUT, when set, name files to redirect the
# program's standard input / output from / to. E2E_WRAP, when set, holds a command
# and its options (split on blanks) that the program runs under, in its process, such
# as a memory checker. When the program has ended, a prompt marker is printed where
# it left the cursor, and the pane stays open for inspection.
out=$1
shift
# Ctrl-C and Ctrl-\ reach the whole foreground group; this shell outlives them, as
# an interactive shell would. The program itself gets the default actions back.
trap ':' INT QUIT
ulimit -c 0
echo $$ >"$out/pane.pid"
stty -g >"$out/stty.before"
wrap=()
[[ -n ${E2E_WRAP:-} ]] && read -r -a wrap <<<"$E2E_WRAP"
sh -c 'echo $$ >"$0/velomar.pid"; exec "$@"' "$out" "${wrap[@]}" "$@" \
  <"${E2E_STDIN:-/dev/stdin}" >"${E2E_STDOUT:-/dev/stdout}" 2>"$out/stderr"
status=$?
stty -g >"$out/stty.after"
printf 'E2E-PROMPT$ '
echo "exit=$status" >"$out/status.tmp"
mv "$out/status.tmp" "$out/status"
exec sleep 86400
