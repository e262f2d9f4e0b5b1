#!/usr/bin/env bash
# Sets up, builds and runs every test through CTest; given a test program (tst_stage, say) and
# any of its test functions, runs only those, in an X server of its own.
#
# The web engine keeps its sandbox on, and with it on it refuses to run as root. So as root the
# build and the tests run as an unprivileged user, in a world-readable copy of the tree with a
# home of its own (the checkout may sit where only root can enter); only the test of what the
# program does when root starts it runs as root.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

build='cmake --preset default >/dev/null && cmake --build --preset default'
# Every test but the one that starts the program as root, which only root can run.
tests='ctest --preset default -j "$(nproc)" -E "^tst_window_as_root$"'
if [ $# -gt 0 ]; then
    case "$1" in
    tst_*) ;;
    *) echo "scripts/test.sh: $1 is no test program (tst_...): give one, then its functions" >&2
       exit 2 ;;
    esac
    printf -v chosen '%q ' "$@"
    tests="program=\$(find build/default/tests -type f -perm -u+x -name $(printf %q "$1") | head -n 1)
        && [ -n \"\$program\" ] && tests/with-x.sh \"\$program\" ${chosen#* }"
fi
if [ "$(id -u)" -ne 0 ]; then
    exec bash -c "$build && $tests"
fi

user=65534
stage=/var/tmp/quellara-test
mkdir -p "$stage"
chmod 755 "$stage"
rm -rf "$stage/src.new"
mkdir -p "$stage/src.new" "$stage/home" "$stage/tmp"
tar --exclude=./build --exclude=./.git -cf - . | tar -C "$stage/src.new" -xf -
# Keep the earlier build so that only what changed compiles again.
[ -d "$stage/src/build" ] && mv "$stage/src/build" "$stage/src.new/build"
rm -rf "$stage/src"
mv "$stage/src.new" "$stage/src"
chown -R "$user:$user" "$stage"
cd "$stage/src"
as_user=(setpriv --reuid="$user" --regid="$user" --clear-groups env HOME="$stage/home" TMPDIR="$stage/tmp")
"${as_user[@]}" bash -c "$build"
# The program started by root itself, then everything else as the unprivileged user.
[ $# -gt 0 ] || ctest --preset default -R '^tst_window_as_root$'
chown -R "$user:$user" "$stage"
exec "${as_user[@]}" bash -c "$tests"
