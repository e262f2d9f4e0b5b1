#!/usr/bin/env bash
# Runs a command in an X server of its own: Xvfb on a free display (picked by Xvfb itself,
# so parallel tests never race for one), ended when the command ends.
set -euo pipefail
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp -noreset 4>"$fifo" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -f "$fifo"' EXIT
read -r display <"$fifo"
export DISPLAY=":$display"
unset WAYLAND_DISPLAY
"$@"
