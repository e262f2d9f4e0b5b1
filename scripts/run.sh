#!/usr/bin/env bash
# Sets up, builds and starts the program with the demo movies.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target quellara demo_movies

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run: there is no display to open the window on."
    echo "     Run it from a desktop session, or in a virtual X server:"
    echo "     xvfb-run -s '-screen 0 1280x1024x24' scripts/run.sh"
    exit 1
fi
if [ "$(id -u)" -eq 0 ]; then
    echo "run: the web engine that plays the movies keeps its sandbox on and does not start as root."
    echo "     Run this as a normal user."
    exit 1
fi
exec build/default/shell/quellara
