#!/usr/bin/env bash
# How far the program's LocalConnection and shared objects are from the desktop Flash Player:
# plays the runtime's own regression movies for them, whose output.txt was recorded from the
# desktop player, in the program and in the same runtime on a plain page of Debian's Chromium,
# and prints, for each movie, the lines each differs from Flash's.
#
#   scripts/conformance.sh RUFFLE_CHECKOUT
#
# RUFFLE_CHECKOUT is a checkout of https://github.com/ruffle-rs/ruffle (its tests/tests/swfs/);
# the project holds none of its files. Needs the default build (scripts/test.sh or cmake
# --build --preset default), Chromium (QUELLARA_BENCH=1 scripts/setup.sh) and a normal user.
#
# "differ" counts the lines of a diff against Flash's output (in order); "printed" the lines
# that differ as a set, whatever their order.
#
# Then the movies that talk to movies they load again, split across the program's players: the
# movie it loads plays in a player of its own first, so that what the test movie sends crosses
# from one player to the other (the test movie still loads its own, which then finds the names
# taken). The runtime alone has one player, so it has no figure there.
set -euo pipefail
if [ $# -ne 1 ] || [ ! -d "$1/tests/tests/swfs" ]; then
    echo "usage: scripts/conformance.sh RUFFLE_CHECKOUT (with tests/tests/swfs/)" >&2
    exit 2
fi
swfs=$(realpath "$1")/tests/tests/swfs
cd "$(dirname "$0")/.."
tool=build/default/tests/conformance/trace_movie
[ -x "$tool" ] || { echo "conformance: build first ($tool is missing)" >&2; exit 2; }
[ "$(id -u)" -ne 0 ] || { echo "conformance: run as a normal user (the engine refuses root)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# How long a movie plays: the frames (or ticks) its test runs, at 24 a second, and 2 s more.
seconds_for() {
    local frames
    frames=$(sed -n 's/^num_\(frames\|ticks\) *= *\([0-9]*\).*/\2/p' "$1/test.toml" | head -1)
    echo $(( ${frames:-24} / 24 + 2 ))
}

# A run in a home of its own, so that no movie finds what an earlier run saved. The tool takes
# a movie's traces from the moment the runtime says the movie is there, which now and then comes
# after a first frame's: a run that caught nothing is run once more.
trace() {
    local home attempt out="$work/trace"
    for attempt in 1 2; do
        home=$(mktemp -d "$work/home.XXXXXX")
        HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config \
            XDG_CACHE_HOME=$home/cache tests/with-x.sh "$tool" "$@" >"$out" 2>/dev/null || true
        [ -s "$out" ] && break
    done
    cat "$out"
}

differ() {
    diff "$1" "$2" | grep -c '^[<>]' || true
}

printed() {
    comm -3 <(sort "$1") <(sort "$2") | wc -l
}

printf '%-58s %7s %18s %18s\n' movie "Flash" "runtime alone" "program"
printf '%-58s %7s %18s %18s\n' "" lines "differ/printed" "differ/printed"
find "$swfs" -type f -name test.toml | sed 's|/test.toml$||' | sort | while read -r dir; do
    name=${dir#"$swfs"/}
    case "$name" in
        *[Ll]ocal[Cc]onnection*|*shared_object*|*sharedobject*|*SharedObject*) ;;
        *) continue ;;
    esac
    [ -f "$dir/test.swf" ] && [ -f "$dir/output.txt" ] || continue
    seconds=$(seconds_for "$dir")
    tr -d '\r' <"$dir/output.txt" >"$work/flash"
    trace --browser "$dir/test.swf" "$seconds" >"$work/alone"
    trace "$dir/test.swf" "$seconds" >"$work/program"
    printf '%-58s %7s %18s %18s\n' "$name" "$(wc -l <"$work/flash")" \
        "$(differ "$work/flash" "$work/alone")/$(printed "$work/flash" "$work/alone")" \
        "$(differ "$work/flash" "$work/program")/$(printed "$work/flash" "$work/program")"
done

# test movie's folder : the movie it loads, played beside it
split_cases="avm2/localconnection:avm2child/child.swf
avm2/localconnection:avm1child/child.swf
from_shumway/localconnection:lc-receive.swf"
echo
printf '%-58s %7s %18s %18s\n' "split across two players" "Flash" "" "program"
while IFS=: read -r name child; do
    dir=$swfs/$name
    [ -f "$dir/test.swf" ] && [ -f "$dir/$child" ] && [ -f "$dir/output.txt" ] || continue
    seconds=$(seconds_for "$dir")
    tr -d '\r' <"$dir/output.txt" >"$work/flash"
    trace --beside "$dir/$child" "$dir/test.swf" "$seconds" >"$work/program"
    printf '%-58s %7s %18s %18s\n' "$name, $child beside" "$(wc -l <"$work/flash")" "-" \
        "$(differ "$work/flash" "$work/program")/$(printed "$work/flash" "$work/program")"
done <<<"$split_cases"
