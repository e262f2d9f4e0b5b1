#!/usr/bin/env bash
# Installs what this machine lacks to build, test and run the shell, and to run its tests in a
# plain system of another Debian release (scripts/on-debian.sh): Debian packages through
# apt-get (with sudo when not root) and the pinned movie runtime through npm ci. Quick and
# silent when everything is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    cmake ninja-build g++ git
    qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webchannel-dev zlib1g-dev liblzma-dev
    libgl1-mesa-dri fonts-dejavu-core
    libbenchmark-dev clang-tidy haxe
    dpkg-dev file
    xvfb xauth xdotool x11-utils openbox
    debootstrap bubblewrap
)
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)
# The side-by-side benchmark compares the program with Debian's Chromium; asked for alone.
[ "${QUELLARA_BENCH:-}" = 1 ] && packages+=(chromium)
# The fuzz preset needs clang and its libFuzzer runtime; only developers ask for it.
[ "${QUELLARA_FUZZ:-}" = 1 ] && packages+=(clang libclang-rt-14-dev)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "setup: installing ${missing[*]}"
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "${missing[@]}"
fi

# npm ci only when the lock file changed since the last install.
stamp=node_modules/.quellara-lock
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
    echo "setup: installing the movie runtime (npm ci)"
    npm ci --no-audit --no-fund --loglevel=error
    cp package-lock.json "$stamp"
fi
