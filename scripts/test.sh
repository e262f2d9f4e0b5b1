#!/usr/bin/env bash
# Sets up, builds and runs every test through CTest; given a test program (tst_stage, say) and
# any of its test functions, runs only those, in an X server of its own.
#
# The web engine keeps its sandbox on, and with it on it refuses to run as root. So as root the
# build and the tests run as an unprivileged user, in a world-readable copy of the tree with a
# home of its own (the checkout may sit where only root can enter), made for this run alone and
# removed once it passes; only the test of what the program does when root starts it runs as
# root.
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
    tests="program=\$(find build/default/tests -type f -perm -u+x -name $(printf %q "$1") | head -n 1) &&
        [ -n \"\$program\" ] && tests/with-x.sh \"\$program\" ${chosen#* }"
fi
if [ "$(id -u)" -ne 0 ]; then
    exec bash -c "$build && $tests"
fi

user=65534
# A folder of this run's own, so that runs from several checkouts, or of one, never meet; it goes
# once the tests pass, and stays to be looked at when they do not.
stage=$(mktemp -d /var/tmp/quellara-test.XXXXXX)
chmod 755 "$stage"
mkdir -p "$stage/src" "$stage/home" "$stage/tmp"
tar --exclude=./build --exclude=./.git -cf - . | tar -C "$stage/src" -xf -
chown -R "$user:$user" "$stage"
cd "$stage/src"
as_user=(setpriv --reuid="$user" --regid="$user" --clear-groups env HOME="$stage/home" TMPDIR="$stage/tmp")
status=0
"${as_user[@]}" bash -c "$build" || status=$?
if [ "$status" -eq 0 ]; then
    # The program started by root itself, then everything else as the unprivileged user.
    if [ $# -eq 0 ]; then
        ctest --preset default -R '^tst_window_as_root$' || status=$?
        chown -R "$user:$user" "$stage"
    fi
    "${as_user[@]}" bash -c "$tests" || status=$?
fi
cd /
if [ "$status" -eq 0 ]; then
    rm -rf "$stage"
else
    echo "test: what this run built and wrote stays in $stage" >&2
fi
exit "$status"
