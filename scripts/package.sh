#!/usr/bin/env bash
# Builds the Debian package (the two programs in release, stripped) with CPack, then checks it:
# its contents, lintian, an install into an empty root with tolvaner-cli run from there, and,
# as root, an install and removal through apt on this machine.
# Usage: scripts/package.sh   (the package is left in build/package/)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

build=build/package
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Debian's hardening, as its own packages are built (fortified calls, read-only relocations
# bound at start); no -g, since the programs are stripped.
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
cxxflags="$(flags CPPFLAGS) $(flags CXXFLAGS | sed 's/\(^\| \)-g\( \|$\)/ /')"
# Prefix /usr, so the paths installed are those of Debian's layout (the multiarch library
# folder the dissector goes under); no tests, so CPack's build of everything is the programs.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANER_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_CXX_FLAGS="$cxxflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" "${launcher[@]}" >/dev/null
cmake --build "$build" --target tolvaner tolvaner-cli
rm -f "$build"/tolvaner_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/tolvaner_*.deb)
deb=${debs[0]}

echo "== $deb"
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"

echo "== lintian"
# Warnings fail the build as errors do; what is accepted is listed with its reason.
lintian --fail-on error,warning --info --display-info "$deb"

echo "== installed into an empty root"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# The empty root has none of the dependencies; the programs run with this machine's libraries.
fail() {
  echo "package.sh: $*" >&2
  exit 1
}
if ! dpkg --root="$root" --force-not-root --force-depends --log=/dev/null -i "$deb" \
  >"$root/dpkg.out" 2>&1; then
  cat "$root/dpkg.out" >&2
  fail "dpkg could not install the package into an empty root"
fi
for file in usr/bin/tolvaner usr/bin/tolvaner-cli \
  usr/share/applications/tolvaner.desktop usr/share/icons/hicolor/scalable/apps/tolvaner.svg \
  usr/share/man/man1/tolvaner.1.gz usr/share/man/man1/tolvaner-cli.1.gz \
  usr/share/bash-completion/completions/tolvaner-cli usr/share/doc/tolvaner/copyright \
  "usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/wireshark/plugins/tolvaner.lua"; do
  [ -e "$root/$file" ] || fail "the package lacks /$file"
done
for program in tolvaner tolvaner-cli; do
  file "$root/usr/bin/$program" | grep -q ', stripped' || fail "$program is not stripped"
done
desktop-file-validate "$root/usr/share/applications/tolvaner.desktop"
frame=$("$root/usr/bin/tolvaner-cli" encode 01 02)
expected="2B 6A 55 69 95 55 69 55 55 55 55 55 59 55 55 55 56 55 56 55 59 4B"
[ "$frame" = "$expected" ] || fail "installed tolvaner-cli encode 01 02 printed '$frame'"
echo "tolvaner-cli encode 01 02: $frame"

echo "== apt install and removal"
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: needs root"
elif dpkg-query -W -f='${Status}' tolvaner 2>/dev/null | grep -q 'install ok installed'; then
  echo "skipped: a tolvaner package is installed here already, and stays"
else
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$deb" >/dev/null
  [ "$(tolvaner-cli encode 01 02)" = "$expected" ] || fail "tolvaner-cli from apt's install failed"
  man -w tolvaner-cli >/dev/null || fail "man does not find tolvaner-cli's page"
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq tolvaner >/dev/null
  left=$(dpkg-query -W -f='${Status}' tolvaner 2>/dev/null || true)
  case $left in
    "" | *not-installed* | *config-files*) ;;
    *) fail "tolvaner is still installed after removal: $left" ;;
  esac
  [ ! -e /usr/bin/tolvaner-cli ] || fail "/usr/bin/tolvaner-cli is left after removal"
  echo "installed, ran and removed"
fi
echo "package ok: $deb"
