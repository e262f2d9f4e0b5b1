#!/usr/bin/env bash
# Sets up, builds and starts the program with the demo movies.
set -euo pipefail
cd "$(dirname "$0")/.."

# What would stop it is said before anything is set up or built.
if [ "$(id -u)" -eq 0 ]; then
    owner=$(stat -c %U .)
    echo "run: the web engine that plays the movies keeps its sandbox on and does not start as root."
    if [ "$owner" != root ]; then
        echo "     This checkout is $owner's: run it as $owner, with su $owner -c '$PWD/scripts/run.sh'."
    else
        echo "     Run it as a normal user, in a checkout of that user's own (git clone it as that"
        echo "     user), or give this one to the user first: chown -R USER '$PWD'."
    fi
    exit 1
fi
if [ ! -w . ] || { [ -e build ] && [ ! -w build ]; } || { [ -e node_modules ] && [ ! -w node_modules ]; }; then
    echo "run: $(id -un) cannot write this checkout ($PWD), where the runtime and the build go."
    echo "     Clone it as $(id -un), or have its owner ($(stat -c %U .)) give it to you."
    exit 1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run: there is no display to open the window on."
    echo "     Run it from a desktop session, or in a virtual X server with a window manager:"
    echo "     xvfb-run -s '-screen 0 1280x1024x24' sh -c 'openbox & scripts/run.sh'"
    exit 1
fi
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target quellara demo_movies
exec build/default/shell/quellara
