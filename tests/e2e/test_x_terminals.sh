#!/usr/bin/env bash
# The program in real terminal emulators on an X server of its own (Xvfb), as a user
# starts it: Debian's xterm shows the PC's colours although its TERM says eight, and
# in a window too small, the way the notice gives for the terminal at hand, followed
# word for word, starts the program in 80 x 25.
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"

for tool in Xvfb xwd script; do
  command -v "$tool" >/dev/null || skip_script "the X terminal tests need $tool (Debian: xvfb, x11-apps, bsdextrautils)"
done

# One X server for every case; -displayfd says which display it took.
Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp >"$E2E_SCRATCH/display" 2>"$E2E_SCRATCH/xvfb.log" &
XVFB_PID=$!
trap 'kill "$XVFB_PID" 2>/dev/null; e2e_cleanup' EXIT
for _ in $(seq 50); do [[ -s $E2E_SCRATCH/display ]] && break; sleep 0.2; done
[[ -s $E2E_SCRATCH/display ]] || { cat "$E2E_SCRATCH/xvfb.log" >&2; echo "FAIL: Xvfb did not start" >&2; exit 1; }
DISPLAY=:$(<"$E2E_SCRATCH/display")
export DISPLAY

# in_terminal COMMAND...: runs the terminal emulator COMMAND, in which `{velomar}`
# stands for the program, in the case's GP directory, with the environment
# a desktop session gives (nothing of the terminal this test runs in). The program
# runs under `script`, which keeps what it writes in $OUT/typescript. Sets TERMINAL
# (the emulator's pid).
in_terminal() {
  local words=() word
  for word in "$@"; do
    word=${word//\{velomar\}/$OUT/velomar}
    words+=("$word")
  done
  cat >"$OUT/velomar" <<EOF
#!/bin/sh
exec script -q -f -e -c "echo \\\$\\\$ >$(printf %q "$OUT/velomar.pid"); exec $(printf %q "$VELOMAR")" $(printf %q "$OUT/typescript")
EOF
  chmod +x "$OUT/velomar"
  rm -f "$OUT/velomar.pid"
  : >"$OUT/typescript"
  (cd "$GP" && exec env -i HOME="$HOME_DIR" DISPLAY="$DISPLAY" LANG=C.UTF-8 LC_ALL=C.UTF-8 \
    PATH="$E2E_STUBS:/usr/local/bin:/usr/bin:/bin" VELOMAR_E2E_LOG="$OUT/calls.log" \
    "${words[@]}" >"$OUT/terminal.log" 2>&1) &
  TERMINAL=$!
  trap end_terminal EXIT  # a case that fails leaves nothing running
}

# Ends the program (script ends with it; it outlives its terminal) and the terminal,
# once: a pid is signalled only while it is still the program in the case's GP
# directory, never a process that took the number later.
end_terminal() {
  local pid
  if [[ -f $OUT/velomar.pid ]]; then
    pid=$(<"$OUT/velomar.pid")
    rm -f "$OUT/velomar.pid"
    [[ $pid =~ ^[0-9]+$ && $(readlink "/proc/$pid/cwd" 2>/dev/null) == "$GP" ]] && kill "$pid" 2>/dev/null
  fi
  if [[ -n ${TERMINAL:-} ]]; then
    kill "$TERMINAL" 2>/dev/null
    wait "$TERMINAL" 2>/dev/null
    TERMINAL=
  fi
  return 0
}

# What the program wrote, as one line of text: escape sequences out, line ends blanks.
written_text() {
  python3 - "$OUT/typescript" <<'EOF'
import re, sys
data = open(sys.argv[1], "rb").read().decode("utf-8", "replace")
data = re.sub(r"\x1b(\[[0-9;?>]*[ -/]*[@-~]|[P\]][^\x1b\x07]*(\x07|\x1b\\)|.)", "", data)
print(" ".join(data.replace("\r", " ").replace("\n", " ").split()))
EOF
}

# wait_written TEXT WHAT: until the program has written TEXT.
wait_written() {
  local deadline=$((SECONDS + E2E_TIMEOUT))
  until written_text | grep -qF -- "$1"; do
    if ((SECONDS >= deadline)); then
      echo "what the program wrote: $(written_text)" >&2
      fail "no $2 within ${E2E_TIMEOUT}s"
    fi
    sleep 0.2
  done
}

# hint_for NAME: the command the notice's hint gives after "NAME: ", up to the first
# ',' or '.' followed by a blank or the end.
hint_for() {
  written_text | python3 -c '
import re, sys
found = re.search(re.escape(sys.argv[1]) + r": (.+?)[,.](?: |$)", sys.stdin.read())
print(found.group(1) if found else "")' "$1"
}

# The menu's first frame, in 80 x 25: no notice before it.
expect_menu_at_once() {
  wait_written "Run GP with TNC at 1200 baud" "menu"
  ! written_text | grep -qF "needs a terminal" || fail "the notice showed: $(written_text)"
}

# The PC's blue (VGA 0000AA) on the screen: every blue pixel of the X screen within 10
# of it, where a terminal's own 16 colours would show xterm's 0000EE.
expect_pc_blue() {
  local shot=$OUT/screen.xwd
  sleep 0.5  # the frame written is drawn
  xwd -root -silent >"$shot" || fail "xwd could not take the screen"
  python3 - "$shot" <<'EOF' || fail "the screen's blue is not the PC's"
import struct, sys
data = open(sys.argv[1], "rb").read()
h = struct.unpack(">25I", data[:100])
header_size, width, height, byte_order, bpp, bpl = h[0], h[4], h[5], h[7], h[11], h[12]
masks, ncolours = h[14:17], h[19]
pixels = data[header_size + 12 * ncolours:]
blues = {}
for y in range(0, height, 2):
    row = pixels[y * bpl:(y + 1) * bpl]
    for x in range(0, width, 2):
        v = int.from_bytes(row[x * bpp // 8:(x + 1) * bpp // 8], "little" if byte_order == 0 else "big")
        r, g, b = ((v & m) >> (m & -m).bit_length() - 1 for m in masks)
        if b > 120 and r < 60 and g < 60:
            blues[(r, g, b)] = blues.get((r, g, b), 0) + 1
total = sum(blues.values())
off = {c: n for c, n in blues.items() if abs(c[2] - 0xAA) > 10 or c[0] > 10 or c[1] > 10}
print("blue pixels:", ", ".join("%02X%02X%02X x %d" % (c + (n,)) for c, n in sorted(blues.items())))
sys.exit(0 if total > 1000 and sum(off.values()) < total // 100 else 1)
EOF
}

# ------------------------------------------------------------------ xterm

need_xterm() { command -v xterm >/dev/null || skip_case "xterm is not installed"; }

# Debian's xterm starts with TERM=xterm, whose entry says eight colours; it names
# itself in XTERM_VERSION and shows the 256-colour palette, so it gets the PC's blue.
xterm_colours() {
  need_xterm
  prepare_gp
  HOME_DIR=$OUT
  in_terminal xterm -geometry 80x25 -e {velomar}
  expect_menu_at_once
  expect_pc_blue
  end_terminal
}
run_case "xterm with TERM=xterm: the PC's colours" xterm_colours

# A stock xterm is 80 x 24; the notice names xterm's own option, and xterm started
# with it shows the menu at once.
xterm_hint() {
  need_xterm
  prepare_gp
  HOME_DIR=$OUT
  in_terminal xterm -e {velomar}
  wait_written "needs a terminal of at least 80 x 25" "notice in a stock xterm"
  local hint
  hint=$(hint_for xterm)
  [[ $hint == xterm\ * ]] || fail "the notice gives xterm no command: $(written_text)"
  end_terminal
  local words
  read -r -a words <<<"$hint"
  in_terminal "${words[@]}" -e {velomar}
  expect_menu_at_once
  end_terminal
}
run_case "a stock xterm: the notice's way, followed, gives 25 rows" xterm_hint

# tmux in a stock xterm: 24 rows less tmux's status line. The notice gives both
# halves, tmux's status line off and the xterm's own way to 25 rows; followed, the
# menu shows.
tmux_in_xterm_hint() {
  need_xterm
  prepare_gp
  HOME_DIR=$OUT
  local socket=$OUT/tmux.socket
  in_terminal xterm -e tmux -S "$socket" -f /dev/null new-session {velomar}
  wait_written "needs a terminal of at least 80 x 25" "notice in tmux in a stock xterm"
  written_text | grep -qF "tmux set status off and a window of 25 rows" ||
    fail "the notice does not give tmux's half: $(written_text)"
  local hint
  hint=$(hint_for xterm)
  [[ $hint == xterm\ * ]] || fail "the notice gives no way for the xterm tmux runs in: $(written_text)"
  end_terminal
  tmux -S "$socket" kill-server 2>/dev/null
  local words
  read -r -a words <<<"$hint"
  in_terminal "${words[@]}" -e tmux -S "$socket" -f /dev/null new-session "tmux set status off; exec {velomar}"
  wait_written "Run GP with TNC at 1200 baud" "menu"
  end_terminal
  tmux -S "$socket" kill-server 2>/dev/null
  return 0
}
run_case "tmux in a stock xterm: both halves of the notice's way give 25 rows" tmux_in_xterm_hint

# ------------------------------------------------------------------ kitty

# kitty remembers the size its window last had, and then ignores the initial size a
# command line gives; the notice's way must give 25 rows all the same.
kitty_hint() {
  command -v kitty >/dev/null || skip_case "kitty is not installed"
  prepare_gp
  HOME_DIR=$OUT/home
  mkdir -p "$HOME_DIR"
  env -i HOME="$HOME_DIR" DISPLAY="$DISPLAY" PATH=/usr/bin:/bin \
    timeout 20 kitty -o initial_window_width=60c -o initial_window_height=20c -e sh -c 'sleep 0.5' >"$OUT/kitty-first.log" 2>&1 ||
    fail "kitty did not run: $(cat "$OUT/kitty-first.log")"
  in_terminal kitty -e {velomar}
  wait_written "needs a terminal of at least 80 x 25" "notice in a kitty of its remembered size"
  local hint
  hint=$(hint_for kitty)
  [[ $hint == kitty\ * ]] || fail "the notice gives kitty no command: $(written_text)"
  end_terminal
  local words
  read -r -a words <<<"$hint"
  in_terminal "${words[@]}" -e {velomar}
  expect_menu_at_once
  end_terminal
}
run_case "kitty after a resize: the notice's way, followed, gives 25 rows" kitty_hint

e2e_finish
