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
# 5. the guide (docs/engine.md): every C++ block is a complete program or a
#    marked fragment; the programs are built with find_package and with
#    pkg-config against the prefix and run on a photo; its table names every
#    installed header;
# 6. cpack -G DEB: the packages photostamp and libphotostamp-dev, their
#    fields and content; lintian finds no error and no warning in either;
#    unpacked with dpkg-deb -x, photostamp-cli stamps a photo as the build
#    tree's does and the guide's first program builds with pkg-config.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
testdata="$root/../shared/testdata"
photo="$testdata/photo-640x480.jpg"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
started=$SECONDS
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
libdir=${libdir:-lib}

fail() { echo "check-install: FAILED: $*" >&2; exit 1; }
step() { echo "check-install: $*"; }
same() { cmp -s "$1" "$2" || fail "$3: $1 and $2 differ"; }

step "install into $prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/photostamp bin/photostamp-cli share/photostamp/overlay.dat \
         share/applications/photostamp.desktop \
         include/photostamp/bitmap/bitmap32.h include/photostamp/blend/blend.h \
         include/photostamp/compose/transfer.h include/photostamp/platform/pictures/jpeg_image.h \
         "$libdir/libphotostamp-engine.a" "$libdir/libphotostamp-platform.a" \
         "$libdir/cmake/photostamp/photostampConfig.cmake" "$libdir/cmake/photostamp/photostampConfigVersion.cmake" \
         "$libdir/pkgconfig/photostamp.pc" \
         share/man/man1/photostamp.1.gz share/man/man1/photostamp-cli.1.gz \
         share/doc/photostamp/copyright share/doc/photostamp/changelog.gz \
         share/doc/libphotostamp-dev/copyright share/doc/libphotostamp-dev/changelog.gz \
         share/doc/libphotostamp-dev/engine.md share/doc/libphotostamp-dev/examples/stamp.cpp \
         share/doc/libphotostamp-dev/examples/CMakeLists.txt; do
  [ -f "$prefix/$f" ] || fail "not installed: $f"
done
# The licence, by its SPDX identifier, in the package files other programs read.
grep -q '^# SPDX-License-Identifier: MIT$' "$prefix/$libdir/pkgconfig/photostamp.pc" || fail "photostamp.pc names no licence"
grep -q '^# SPDX-License-Identifier: MIT$' "$prefix/$libdir/cmake/photostamp/photostampConfig.cmake" ||
  fail "photostampConfig.cmake names no licence"
# The manual pages: what man shows, with the program's version, and without
# a warning from the formatter.
for page in photostamp photostamp-cli; do
  man_out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1.gz" 2>"$work/man.err") ||
    fail "man $page"
  [ ! -s "$work/man.err" ] || fail "man $page warns: $(cat "$work/man.err")"
  echo "$man_out" | grep -q "^NAME" || fail "man $page has no NAME section"
  echo "$man_out" | grep -q -- "--help" || fail "man $page shows no options"
  echo "$man_out" | grep -q "$page $(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")" ||
    fail "man $page does not give the version"
done
for f in include/photostamp/blend/blend_packed.h include/photostamp/platform/gdi/gdi_objects.h include/photostamp/platform/pictures/jpeg_codec.h; do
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
# Any picture the engine reads: a PNG logo too.
"$work/examples/stamp" "$photo" "$root/assets/icons/photostamp-64.png" "$work/example-png.jpg" ||
  fail "stamp refused a PNG logo"

step "stamp example built with pkg-config"
# shellcheck disable=SC2046
g++ -std=c++20 -O2 "$root/examples/stamp.cpp" -o "$work/stamp-pc" \
  $(PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" pkg-config --cflags --libs photostamp)
"$work/stamp-pc" "$photo" "$prefix/share/photostamp/overlay.dat" "$work/example-pc.jpg"
same "$work/example-pc.jpg" "$work/tree-stamp.jpg" "stamp example through pkg-config"

step "the guide's programs (docs/engine.md) built with find_package and pkg-config, and run"
guide="$work/guide"
mkdir -p "$guide"
# Each ```cpp block: a complete program whose first line names its file
# ("// NAME.cpp: ..."), or a fragment whose first line says "// Fragment".
awk -v dir="$guide" '
  /^```cpp$/ { inblock = 1; first = 1; next }
  inblock && /^```$/ { inblock = 0; if (out != "") close(out); out = ""; next }
  inblock && first {
    first = 0; ++blocks
    if ($0 ~ /^\/\/ Fragment/) { out = ""; next }
    if (match($0, /^\/\/ [a-z0-9_]+\.cpp:/)) {
      name = substr($0, 4, RLENGTH - 4); out = dir "/" name; print name > (dir "/programs")
    } else {
      print "block " blocks " is neither a program (\"// NAME.cpp: ...\") nor a fragment (\"// Fragment\"): " $0 > "/dev/stderr"
      bad = 1
    }
  }
  inblock && out != "" { print > out }
  END { exit bad }' "$root/docs/engine.md" || fail "docs/engine.md has an unmarked C++ block"
[ -s "$guide/programs" ] || fail "docs/engine.md has no complete program"
mapfile -t programs < <(sed 's/\.cpp$//' "$guide/programs")
{
  echo "cmake_minimum_required(VERSION 3.25)"
  echo "project(guide LANGUAGES CXX)"
  echo "find_package(photostamp 1.0 REQUIRED)"
  for p in "${programs[@]}"; do
    echo "add_executable($p $p.cpp)"
    echo "target_link_libraries($p PRIVATE photostamp::engine)"
  done
} >"$guide/CMakeLists.txt"
cmake -S "$guide" -B "$guide/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" \
  >"$work/guide.log" 2>&1 || { cat "$work/guide.log"; fail "the guide's programs do not configure"; }
cmake --build "$guide/build" >>"$work/guide.log" 2>&1 || { cat "$work/guide.log"; fail "the guide's programs do not build"; }
for p in "${programs[@]}"; do
  # shellcheck disable=SC2046
  g++ -std=c++20 -O2 -Wall -Wextra -Werror "$guide/$p.cpp" -o "$guide/$p-pc" \
    $(PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" pkg-config --cflags --libs photostamp) ||
    fail "guide program $p.cpp does not build with pkg-config"
  for kind in build/$p $p-pc; do
    mkdir -p "$guide/run-$p-${kind##*/}"
    (cd "$guide/run-$p-${kind##*/}" && "$guide/$kind" "$photo" >"../$p.out" 2>&1) ||
      { cat "$guide/$p.out"; fail "guide program $kind failed"; }
  done
done
[ "$(file -b --mime-type "$guide/run-first-first/first.jpg")" = image/jpeg ] || fail "the first program wrote no JPEG"
cmp -s "$guide/run-first-first/first.jpg" "$guide/run-first-first-pc/first.jpg" ||
  fail "the first program built with pkg-config writes another file"
step "guide programs: ${programs[*]}"
# The table of public headers names every installed header.
(cd "$prefix/include/photostamp" && find . -name '*.h' | sed 's|^\./||' | sort) | while read -r h; do
  grep -qF "| \`$h\` |" "$root/docs/engine.md" || fail "docs/engine.md's table of headers lacks $h"
done

step "Debian packages"
(cd "$build" && cpack -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack -G DEB"; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
deb="$work/deb/photostamp_${version}_$arch.deb"
dev="$work/deb/libphotostamp-dev_${version}_$arch.deb"
for f in "$deb" "$dev"; do
  [ -f "$f" ] || fail "no $(basename "$f") (cpack wrote: $(ls "$work/deb"))"
  [ "$(dpkg-deb -f "$f" Version)" = "$version" ] || fail "$(basename "$f"): package version"
  dpkg-deb -f "$f" Maintainer | grep -q '<.*@.*>' || fail "$(basename "$f"): maintainer field"
  [ "$(dpkg-deb -f "$f" Description | wc -l)" -ge 2 ] || fail "$(basename "$f"): description has no long text"
done
[ "$(dpkg-deb -f "$deb" Package)" = photostamp ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Section)" = graphics ] || fail "package section"
[ "$(dpkg-deb -f "$dev" Package)" = libphotostamp-dev ] || fail "-dev package name"
[ "$(dpkg-deb -f "$dev" Section)" = libdevel ] || fail "-dev package section"
depends=$(dpkg-deb -f "$deb" Depends)
for p in libc6 libstdc++6 libjpeg62-turbo libfreetype6 libfontconfig1 libqt6widgets6 \
         fonts-dejavu-core fonts-liberation2 fonts-nanum fonts-lato; do
  echo "$depends" | grep -q "\b$p\b" || fail "Depends lacks $p: $depends"
done
dev_depends=$(dpkg-deb -f "$dev" Depends)
for p in libjpeg-dev libfreetype-dev libfontconfig-dev libpng-dev libexif-dev libharfbuzz-dev libfribidi-dev; do
  echo "$dev_depends" | grep -q "\b$p\b" || fail "libphotostamp-dev's Depends lacks $p: $dev_depends"
done
dpkg-deb -c "$deb" >"$work/content"
for f in ./usr/bin/photostamp ./usr/bin/photostamp-cli ./usr/share/photostamp/overlay.dat ./usr/share/photostamp/fonts.conf \
         ./usr/share/applications/photostamp.desktop ./usr/share/icons/hicolor/48x48/apps/photostamp.png \
         ./usr/share/man/man1/photostamp.1.gz ./usr/share/man/man1/photostamp-cli.1.gz \
         ./usr/share/doc/photostamp/copyright ./usr/share/doc/photostamp/changelog.gz; do
  grep -q " $f\$" "$work/content" || fail "$f is not in the package"
done
! grep -q -e ' ./usr/include/' -e '\.a$' "$work/content" || fail "the package holds headers or libraries"
dpkg-deb -c "$dev" >"$work/dev-content"
for f in ./usr/include/photostamp/bitmap/bitmap32.h "./usr/$libdir/libphotostamp-engine.a" \
         "./usr/$libdir/pkgconfig/photostamp.pc" "./usr/$libdir/cmake/photostamp/photostampConfig.cmake" \
         ./usr/share/doc/libphotostamp-dev/copyright ./usr/share/doc/libphotostamp-dev/changelog.gz \
         ./usr/share/doc/libphotostamp-dev/engine.md ./usr/share/doc/libphotostamp-dev/examples/stamp.cpp; do
  grep -q " $f\$" "$work/dev-content" || fail "$f is not in libphotostamp-dev"
done
! grep -q ' ./usr/bin/' "$work/dev-content" || fail "libphotostamp-dev holds programs"

# lintian: no error and no warning; pedantic and informational tags are shown
# (and may stay). No tag is overridden. A hardening tag of any level fails.
lintian_out=$(lintian --pedantic --display-info --tag-display-limit 0 "$deb" "$dev" 2>&1 | grep -v '^running with root privileges')
echo "$lintian_out" | sed -nE 's/^([EWIPX]): ([^:]+): ([^ ]+).*/\1: \2: \3/p' | sort | uniq -c |
  sed 's/^ */  lintian: /' || true
! echo "$lintian_out" | grep -qE '^[EW]: ' || { echo "$lintian_out" | grep -E '^[EW]: '; fail "lintian reports errors or warnings"; }
! echo "$lintian_out" | grep -q 'hardening-' || { echo "$lintian_out" | grep 'hardening-'; fail "lintian: programs not hardened"; }

dpkg-deb -x "$deb" "$work/root"
dpkg-deb -x "$dev" "$work/root"
(cd "$work" && "$work/root/usr/bin/photostamp-cli" --in "$photo" --out "$work/deb.jpg" load write merge keyed save >/dev/null)
same "$work/deb.jpg" "$work/tree-all.jpg" "photostamp-cli from the package"
# shellcheck disable=SC2046
g++ -std=c++20 -O2 "$guide/first.cpp" -o "$work/first-deb" \
  $(PKG_CONFIG_PATH="$work/root/usr/$libdir/pkgconfig" pkg-config --cflags --libs photostamp) ||
  fail "the guide's first program does not build against libphotostamp-dev"
mkdir -p "$work/first-deb-run" && (cd "$work/first-deb-run" && "$work/first-deb" "$photo" >/dev/null) ||
  fail "the guide's first program built against libphotostamp-dev failed"
cmp -s "$work/first-deb-run/first.jpg" "$guide/run-first-first/first.jpg" || fail "the guide's first program differs against the package"

step "all passed in $((SECONDS - started)) s"
