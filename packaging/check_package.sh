#!/usr/bin/env bash
# What a user gets: the install tree of `cmake --install`, then the Debian
# package installed into a scratch root, and its kelvorin-cli running there.
#   check_package.sh BUILD_DIR VERSION CMAKE CPACK
set -euo pipefail
build=$1 version=$2 cmake=$3 cpack=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

installed_files=(
  usr/bin/kelvorin
  usr/bin/kelvorin-cli
  usr/share/man/man1/kelvorin-cli.1.gz
  usr/share/applications/kelvorin.desktop
  usr/share/icons/hicolor/scalable/apps/kelvorin.svg
  usr/share/icons/hicolor/48x48/apps/kelvorin.png
  usr/share/icons/hicolor/128x128/apps/kelvorin.png
  usr/share/icons/hicolor/256x256/apps/kelvorin.png
  usr/share/doc/kelvorin/README.md
)
check_tree() {  # check_tree ROOT
  local f
  for f in "${installed_files[@]}"; do
    [ -s "$1/$f" ] || fail "$f is not in $1"
  done
  local man
  man=$(gzip -dc "$1/usr/share/man/man1/kelvorin-cli.1.gz")
  grep -q '^\.TH KELVORIN-CLI "1"' <<<"$man" || fail "the man page has no title line"
  grep -q -- '\\-\\-header' <<<"$man" || fail "the man page does not list --header"
  grep -q '^Exec=kelvorin %f$' "$1/usr/share/applications/kelvorin.desktop" ||
    fail "the desktop entry does not start kelvorin"
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$1/usr/share/applications/kelvorin.desktop"
  fi
}

"$cmake" --install "$build" --prefix "$scratch/tree/usr" >/dev/null
check_tree "$scratch/tree"

(cd "$build" && "$cpack" -G DEB -B "$scratch/package" >/dev/null)
deb=$(echo "$scratch"/package/kelvorin_"$version"_*.deb)
[ -f "$deb" ] || fail "no package kelvorin_${version}_*.deb"
depends=$(dpkg-deb --field "$deb" Depends)
for p in libqt6widgets6 libqt6core6 qt6-qpa-plugins fonts-ipaexfont-gothic fonts-dejavu-core; do
  grep -Eq "(^|, )$p( |,|$)" <<<"$depends" || fail "Depends lacks $p: $depends"
done

# A scratch root with an empty package database of its own.
root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-depends --force-not-root --force-script-chrootless \
  --log=/dev/null -i "$deb" >/dev/null
grep -q '^Package: kelvorin$' "$root/var/lib/dpkg/status" || fail "dpkg did not record the package"
check_tree "$root"
got=$("$root/usr/bin/kelvorin-cli" --version)
[ "$got" = "kelvorin-cli $version" ] || fail "installed kelvorin-cli --version says: $got"
got=$(printf 'b,1\na,2\n' | "$root/usr/bin/kelvorin-cli" -i 2 - - 2>/dev/null | od -An -c | tr -s ' ')
want=$(printf 'a,2.000000\r\nb,1.000000\r\n' | od -An -c | tr -s ' ')
[ "$got" = "$want" ] || fail "installed kelvorin-cli in a pipeline wrote: $got"
echo "package $(basename "$deb") installs; Depends: $depends"
