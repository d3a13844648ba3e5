#!/usr/bin/env bash
# xterm_keys.sh: real key presses (xdotool, through the X server) into xterm
# under Xvfb, directly and through tmux (extended keys off and on) and GNU
# screen inside it; prints, for each key, the bytes the program reads with
# the keyboard modes geospan asks for (tools/key_probe.py). A manual tool:
# the keys the README's table names, checked against a real terminal.
# Needs xvfb, xterm, xdotool, tmux, screen, python3.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
display=:${XVFB_DISPLAY:-57}
Xvfb "$display" -screen 0 1024x768x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; tmux -L xk kill-server 2>/dev/null; rm -rf "$work"' EXIT
export DISPLAY=$display
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
keys=(Return ctrl+Return Escape ctrl+Escape Prior Next ctrl+Prior ctrl+Next Tab shift+Tab
      ctrl+j ctrl+x ctrl+q F1 F5 F12 ctrl+Up shift+Up alt+Down KP_Home KP_5)
echo "set -s extended-keys on" > "$work/ext.conf"
printf 'escape ^Aa\n' > "$work/screenrc"
probe="python3 $here/key_probe.py"
declare -A setups=(
  [xterm]="$probe $work/log"
  [tmux]="tmux -L xk -f /dev/null new-session $probe $work/log"
  [tmux-extended-keys]="tmux -L xk -f $work/ext.conf new-session $probe $work/log"
  [screen]="screen -c $work/screenrc $probe $work/log"
)
for name in xterm tmux tmux-extended-keys screen; do
  rm -f "$work/log"
  # shellcheck disable=SC2086
  xterm -geometry 80x25 -e ${setups[$name]} &
  term=$!
  for _ in $(seq 100); do [ -s "$work/log" ] && break; sleep 0.1; done
  win=$(xdotool search --pid $term | tail -1)
  xdotool windowfocus --sync "$win"
  sleep 0.3
  echo "== $name"
  for k in "${keys[@]}"; do
    before=$(wc -l < "$work/log")
    xdotool key "$k"
    for _ in $(seq 40); do [ "$(wc -l < "$work/log")" -gt "$before" ] && break; sleep 0.05; done
    got=$(tail -n +"$((before + 1))" "$work/log" | tr '\n' '|')
    printf '%-12s %s\n' "$k" "${got:-(nothing)}"
  done
  xdotool key q
  sleep 0.3
  kill $term 2>/dev/null || true
  wait $term 2>/dev/null || true
  tmux -L xk kill-server 2>/dev/null || true
done
