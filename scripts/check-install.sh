#!/usr/bin/env bash
# Checks the installed forms of photostamp from a finished build:
#   scripts/check-install.sh [BUILD_DIR]     (default: build)
# 1. cmake --install into a temporary prefix: programs, run-time files,
#    desktop entry, icons, public headers (complete among themselves),
#    libraries, CMake package and photostamp.pc are there;
# 2. the installed photostamp-cli, started from another folder, finds its
#    overlay in share/photostamp and gives the build tree's bytes;
# 3. examples/ configured with find_package(photostamp) against the prefix,
#    built and run on a photo: the same JPEG as photostamp-cli's steps;
# 4. the stamp example built with pkg-config alone gives the same file;
# 5. cpack -G DEB: the package's name, fields and content; unpacked with
#    dpkg-deb -x, its photostamp-cli stamps a photo as the build tree's does.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
testdata="$root/../shared/testdata"
photo="$testdata/photo-640x480.jpg"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
started=$SECONDS

fail() { echo "check-install: FAILED: $*" >&2; exit 1; }
step() { echo "check-install: $*"; }
same() { cmp -s "$1" "$2" || fail "$3: $1 and $2 differ"; }

step "install into $prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/photostamp bin/photostamp-cli share/photostamp/overlay.dat \
         share/applications/photostamp.desktop \
         include/photostamp/bitmap/bitmap32.h include/photostamp/blend/blend.h \
         include/photostamp/compose/transfer.h include/photostamp/platform/jpeg_image.h \
         lib/libphotostamp-engine.a lib/libphotostamp-platform.a \
         lib/cmake/photostamp/photostampConfig.cmake lib/cmake/photostamp/photostampConfigVersion.cmake \
         lib/pkgconfig/photostamp.pc; do
  [ -f "$prefix/$f" ] || fail "not installed: $f"
done
for f in include/photostamp/blend/blend_packed.h include/photostamp/platform/gdi_objects.h; do
  [ ! -e "$prefix/$f" ] || fail "internal header installed: $f"
done
for size in 32 48 64 128 256; do
  file -b "$prefix/share/icons/hicolor/${size}x${size}/apps/photostamp.png" | grep -q "PNG image data, $size x $size" ||
    fail "icon ${size}x${size} is not a $size x $size PNG"
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/photostamp.desktop" || fail "desktop entry does not validate"
fi
grep -q '^Name\[ko\]=' "$prefix/share/applications/photostamp.desktop" || fail "desktop entry has no Korean name"
# The installed headers include only installed headers: one file including
# all of them compiles against the prefix alone.
(cd "$prefix/include/photostamp" && find . -name '*.h' | sort | sed 's|^\./\(.*\)|#include "\1"|') >"$work/all_headers.cpp"
g++ -std=c++20 -fsyntax-only -I"$prefix/include/photostamp" "$work/all_headers.cpp" || fail "installed headers do not compile"

step "installed photostamp-cli against the build tree's"
"$build/bin/photostamp-cli" --in "$photo" --out "$work/tree-all.jpg" load write merge keyed save >/dev/null
# The example draws its caption in DejaVu Sans: it loads none of the
# program's font rules, which only change what "Arial Black" resolves to.
"$build/bin/photostamp-cli" --font "DejaVu Sans" --in "$photo" --out "$work/tree-stamp.jpg" load write merge save >/dev/null
"$build/bin/photostamp-cli" --in "$photo" load export-photo="$work/tree-photo.bmp" >/dev/null
(cd "$work" && "$prefix/bin/photostamp-cli" --in "$photo" --out "$work/installed.jpg" load write merge keyed save >/dev/null)
same "$work/installed.jpg" "$work/tree-all.jpg" "installed photostamp-cli"

step "examples built with find_package(photostamp)"
cmake -S "$root/examples" -B "$work/examples" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" >"$work/examples.log" 2>&1 || { cat "$work/examples.log"; fail "examples do not configure"; }
cmake --build "$work/examples" >>"$work/examples.log" 2>&1 || { cat "$work/examples.log"; fail "examples do not build"; }
"$work/examples/stamp" "$photo" "$prefix/share/photostamp/overlay.dat" "$work/example.jpg"
same "$work/example.jpg" "$work/tree-stamp.jpg" "stamp example"
# blend_many at opacity 0 leaves each photo as it was; at 255 the BMP with
# alpha changes it. Two photos at once, on two threads.
mkdir -p "$work/blend0" "$work/blend255"
"$work/examples/blend_many" "$testdata/bmp32-alpha-bi_rgb-300x130.bmp" 0 "$work/blend0" "$photo" "$testdata/photo-1680x1050.jpg"
same "$work/blend0/photo-640x480.bmp" "$work/tree-photo.bmp" "blend_many at opacity 0"
[ -s "$work/blend0/photo-1680x1050.bmp" ] || fail "blend_many wrote no second result"
"$work/examples/blend_many" "$testdata/bmp32-alpha-bi_rgb-300x130.bmp" 255 "$work/blend255" "$photo"
! cmp -s "$work/blend255/photo-640x480.bmp" "$work/tree-photo.bmp" || fail "blend_many at opacity 255 changed nothing"
if "$work/examples/stamp" "$work/missing.jpg" "$prefix/share/photostamp/overlay.dat" "$work/x.jpg" 2>"$work/err"; then
  fail "stamp succeeded on a missing photo"
fi
grep -q "Cannot open file $work/missing.jpg" "$work/err" || fail "stamp's error: $(cat "$work/err")"

step "stamp example built with pkg-config"
# shellcheck disable=SC2046
g++ -std=c++20 -O2 "$root/examples/stamp.cpp" -o "$work/stamp-pc" \
  $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs photostamp)
"$work/stamp-pc" "$photo" "$prefix/share/photostamp/overlay.dat" "$work/example-pc.jpg"
same "$work/example-pc.jpg" "$work/tree-stamp.jpg" "stamp example through pkg-config"

step "Debian package"
(cd "$build" && cpack -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack -G DEB"; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb="$work/deb/photostamp_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $(basename "$deb") (cpack wrote: $(ls "$work/deb"))"
[ "$(dpkg-deb -f "$deb" Package)" = photostamp ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
[ "$(dpkg-deb -f "$deb" Section)" = graphics ] || fail "package section"
dpkg-deb -f "$deb" Maintainer | grep -q '<.*@.*>' || fail "maintainer field"
[ "$(dpkg-deb -f "$deb" Description | wc -l)" -ge 2 ] || fail "description has no long text"
depends=$(dpkg-deb -f "$deb" Depends)
for p in libc6 libstdc++6 libjpeg62-turbo libfreetype6 libfontconfig1 libqt6widgets6 \
         fonts-dejavu-core fonts-liberation2 fonts-nanum fonts-lato; do
  echo "$depends" | grep -q "\b$p\b" || fail "Depends lacks $p: $depends"
done
dpkg-deb -c "$deb" >"$work/content"
for f in ./usr/bin/photostamp ./usr/bin/photostamp-cli ./usr/share/photostamp/overlay.dat ./usr/share/photostamp/fonts.conf \
         ./usr/share/applications/photostamp.desktop ./usr/share/icons/hicolor/48x48/apps/photostamp.png; do
  grep -q " $f\$" "$work/content" || fail "$f is not in the package"
done
! grep -q ' ./usr/include/' "$work/content" || fail "the package holds headers"
dpkg-deb -x "$deb" "$work/root"
(cd "$work" && "$work/root/usr/bin/photostamp-cli" --in "$photo" --out "$work/deb.jpg" load write merge keyed save >/dev/null)
same "$work/deb.jpg" "$work/tree-all.jpg" "photostamp-cli from the package"

step "all passed in $((SECONDS - started)) s"
