#!/usr/bin/env bash
# Runs a command in a plain system of a Debian release: the README's test command unless told,
#   scripts/on-debian.sh 13                 # or trixie; 12 or bookworm; any suite debootstrap knows
#   scripts/on-debian.sh 13 bash            # any command, run from the clone's top as root
#   scripts/on-debian.sh 13 --out DIR sh -c '... && cp *.deb /out'   # DIR is /out there
# in a clone of this checkout's HEAD (what is committed), with the machine's DISPLAY shared.
#
# The plain system is made once by debootstrap under /var/tmp/quellara-debian/ and made anew
# when it is a day old; each run gets a copy of its own, removed when the command succeeds and
# kept, and named, when it fails. Packages that runs download are kept beside it, so that a later
# run installs them without fetching them again. The copy is entered with bubblewrap in
# namespaces of its own (not chroot), where the web engine's sandbox can start.
set -euo pipefail
checkout=$(cd "$(dirname "$0")/.." && pwd)

case "${1:-}" in
12 | bookworm) suite=bookworm ;;
13 | trixie) suite=trixie ;;
[a-z]*) suite=$1 ;;
*) echo "scripts/on-debian.sh: give a Debian release (12, 13 or its name), then a command" >&2
   exit 2 ;;
esac
shift
out=()
if [ "${1:-}" = --out ]; then
    mkdir -p "${2:?--out needs a folder}"
    out=(--bind "$(cd "$2" && pwd)" /out)
    shift 2
fi
[ $# -gt 0 ] || set -- scripts/test.sh

if [ "$(id -u)" -ne 0 ]; then
    exec sudo --preserve-env=CI,DISPLAY "$0" "$suite" ${out[@]:+--out "${out[1]}"} "$@"
fi
for tool in debootstrap bwrap git; do
    command -v "$tool" >/dev/null || {
        echo "scripts/on-debian.sh: $tool is missing (scripts/setup.sh installs it)" >&2
        exit 1
    }
done

# The mirror this machine's own apt uses, so that a machine that reaches only its mirror works.
mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources \
    2>/dev/null | sed -n 's/^[[:space:]]*URIs:[[:space:]]*\([^[:space:]]*\/debian\)\/*$/\1/p;
    s/^[[:space:]]*deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\([^[:space:]]*\/debian\)\/*[[:space:]].*/\2/p' |
    head -n 1 || true)
mirror=${mirror:-http://deb.debian.org/debian}

home=/var/tmp/quellara-debian
mkdir -p "$home/$suite-archives/partial"
base=$home/$suite
exec 9>"$home/$suite.lock"
flock 9
if [ ! -f "$base/.made" ] || [ -n "$(find "$base/.made" -mmin +1440)" ]; then
    echo "on-debian: making a plain Debian $suite system ($mirror)"
    fresh=$(mktemp -d "$home/$suite.new.XXXXXX")
    chmod 755 "$fresh"
    debootstrap --variant=minbase --cache-dir="$home/$suite-archives" "$suite" "$fresh" "$mirror" \
        >"$fresh.log" 2>&1 || {
        echo "on-debian: debootstrap failed; its log: $fresh.log" >&2
        exit 1
    }
    # The sources of an installed system: the release, its updates and its security fixes.
    security=${mirror%/debian}/debian-security
    cat >"$fresh/etc/apt/sources.list" <<EOF
deb $mirror $suite main
deb $mirror $suite-updates main
deb $security $suite-security main
EOF
    rm -f "$fresh.log"
    touch "$fresh/.made"
    rm -rf "$base.old"
    [ ! -d "$base" ] || mv "$base" "$base.old"
    mv "$fresh" "$base"
    rm -rf "$base.old"
fi
run=$(mktemp -d "$home/$suite.run.XXXXXX")
cp -a "$base/." "$run/"
chmod 755 "$run"
# apt downloads as its own user, whose number is the release's.
chown "$(sed -n 's/^_apt:[^:]*:\([0-9]*\):.*/\1/p' "$run/etc/passwd")" "$home/$suite-archives/partial"
flock -u 9
# Certificate authorities this machine trusts beyond Debian's own (a proxy's, say) are trusted
# there too, put where an administrator puts them: ca-certificates takes them in as it installs.
mkdir -p "$run/usr/local/share/ca-certificates"
if [ -r /etc/ssl/certs/ca-certificates.crt ]; then
    cat /usr/share/ca-certificates/*/*.crt 2>/dev/null |
        awk -v dir="$run/usr/local/share/ca-certificates" '
            /-BEGIN CERTIFICATE-/ { body = ""; text = $0 "\n"; inside = 1; next }
            inside && /-END CERTIFICATE-/ {
                inside = 0
                text = text $0 "\n"
                if (FILENAME == "-") known[body] = 1
                else if (!(body in known)) printf "%s", text > (dir "/machine-" ++n ".crt")
                next
            }
            inside { body = body $0; text = text $0 "\n" }' - /etc/ssl/certs/ca-certificates.crt
fi

git -c safe.directory="$checkout" clone -q --no-hardlinks "$checkout" "$run/root/quellara"
hostdisplay=()
if [ -n "${DISPLAY:-}" ] && [ -d /tmp/.X11-unix ]; then
    hostdisplay=(--ro-bind /tmp/.X11-unix /tmp/.X11-unix --setenv DISPLAY "$DISPLAY")
fi
echo "on-debian: running $* in Debian $suite"
status=0
env -i bwrap --bind "$run" / --dev-bind /dev /dev --proc /proc --perms 1777 --tmpfs /dev/shm \
    --bind "$home/$suite-archives" /var/cache/apt/archives \
    --ro-bind /etc/resolv.conf /etc/resolv.conf \
    --unshare-pid --unshare-ipc --unshare-uts --hostname "debian-$suite" --die-with-parent \
    --setenv PATH /usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    --setenv HOME /root --setenv LANG C.UTF-8 --setenv CI "${CI:-}" \
    "${hostdisplay[@]}" "${out[@]}" --chdir /root/quellara "$@" || status=$?
if [ "$status" -eq 0 ]; then
    rm -rf "$run"
else
    echo "on-debian: the Debian $suite system of this run stays in $run" >&2
fi
exit "$status"
