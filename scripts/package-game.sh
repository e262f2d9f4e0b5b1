#!/usr/bin/env bash
# Packages a game's own movies instead of the demo, under the game's name: a Debian package and
# a program folder, both made from a fresh build of this checkout.
#
#   scripts/package-game.sh [--version 1.2] [--icon icon.svg|icon.png] [--description "One line"]
#                           [--maintainer "Name <mail@address>"] GAME_FOLDER "Game Name" [OUTPUT_FOLDER]
#
# The version is the package's (1.0 unless given); the icon that of the desktop entry and the
# package (the shell's own unless given); the description the package's one line; the maintainer
# the package's (the game's name at localhost unless given). A bad one is refused with the reason
# before anything is built.
#
# GAME_FOLDER holds the game's four movies (menu.swf, quellara.swf, game.swf, LCPng.swf) and
# whatever files they load beside them; all of it goes into the program's modules/. Into
# OUTPUT_FOLDER (the current folder unless given) go <command>_<version>_<arch>.deb and the
# program folder <command>/, where <command> is the game's name in lower case with dashes. A
# missing movie, a file that is not a movie, a link or anything else that is neither file nor
# folder in GAME_FOLDER, or a failed build writes nothing there; an earlier package or folder of
# the same game is replaced only once the new ones are whole. Any file name goes.
set -euo pipefail
usage() {
    echo "usage: scripts/package-game.sh [--version V] [--icon FILE] [--description TEXT]" \
         "[--maintainer \"Name <mail>\"] GAME_FOLDER \"Game Name\" [OUTPUT_FOLDER]" >&2
    exit 2
}
identity=()
while [ $# -gt 0 ]; do
    case "$1" in
    --version) [ $# -ge 2 ] || usage; identity+=("-DQUELLARA_GAME_VERSION=$2"); shift 2 ;;
    --icon) [ $# -ge 2 ] || usage; identity+=("-DQUELLARA_GAME_ICON=$(realpath -m -- "$2")"); shift 2 ;;
    --description) [ $# -ge 2 ] || usage; identity+=("-DQUELLARA_GAME_DESCRIPTION=$2"); shift 2 ;;
    --maintainer) [ $# -ge 2 ] || usage; identity+=("-DQUELLARA_GAME_MAINTAINER=$2"); shift 2 ;;
    --*) usage ;;
    *) break ;;
    esac
done
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
    usage
fi
game=$(realpath -m -- "$1")
name=$2
out=$(realpath -m -- "${3:-$PWD}")
cd "$(dirname "$0")/.."
source=$PWD

refuse() {
    echo "package-game: $*" >&2
    exit 1
}
[ -d "$game" ] || refuse "the game's folder $game does not exist"
# Only files and folders inside it: a link (to a file outside, to a device, to nothing, to a
# folder above) or any other kind of file would ship what is not the game's, or never end.
odd=$(find "$game" -mindepth 1 ! -type f ! -type d -print -quit)
if [ -n "$odd" ]; then
    what=$(stat -c %F -- "$odd")
    refuse "${odd#"$game"/} in the game's folder is a $what: a game's folder may hold only files and folders"
fi

scripts/setup.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/package-game.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The build refuses a game's folder without its four movies, or with a file that is no movie.
if ! cmake -S "$source" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        -DQUELLARA_GAME_DIR="$game" -DQUELLARA_GAME_NAME="$name" ${identity[@]+"${identity[@]}"} \
        >"$work/configure.log" 2>&1; then
    reason=$(sed -n '/^CMake Error/,/^$/p' "$work/configure.log" | sed '1d; s/^  *//' | tr '\n' ' ' \
                 | sed 's/  */ /g; s/ *$//')
    refuse "${reason:-the build could not be configured: $(tail -5 "$work/configure.log")}"
fi
command=$(sed -n 's/^QUELLARA_COMMAND_NAME:INTERNAL=//p' "$work/build/CMakeCache.txt")
cmake --build "$work/build"
(cd "$work/build" && cpack -G DEB >/dev/null)
cmake --install "$work/build" --prefix "$work/install" --strip >/dev/null
package=$(cd "$work/build" && ls ./*.deb)
package=${package#./}

# Both whole: into the output folder, each by a rename within it.
mkdir -p "$out"
rm -rf "$out/.$command.new" "$out/.$command.old" "$out/.$package.new"
cp "$work/build/$package" "$out/.$package.new"
cp -a "$work/install/lib/$command" "$out/.$command.new"
[ -e "$out/$command" ] && mv "$out/$command" "$out/.$command.old"
mv "$out/.$command.new" "$out/$command"
mv "$out/.$package.new" "$out/$package"
rm -rf "$out/.$command.old"
echo "package-game: $out/$package and the program folder $out/$command/"
