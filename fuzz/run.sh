#!/usr/bin/env bash
# Runs one fuzz target over its regression corpus and its seeds, then
# mutates for the given time:
#   fuzz/run.sh TARGET SECONDS [libFuzzer options...]
# TARGET is jpeg, jpeg_band, bmp, ico, stored_data, picture, png, exif, text, engine, webp, tiff or heif. The targets come from
# the "fuzz" preset (build-fuzz/, or PHOTOSTAMP_FUZZ_BUILD_DIR). Inputs the
# run finds interesting are kept in <build>/corpus/TARGET for the next run;
# a crashing input is written to <build>/artifacts/ and the script exits
# non-zero. Seeds come from ../shared/testdata (files up to 256 KiB).
set -euo pipefail
cd "$(dirname "$0")/.."

target=${1:?target: jpeg, jpeg_band, bmp, ico, stored_data, picture, png, exif, text, engine, webp, tiff or heif}
seconds=${2:?seconds}
shift 2
build=${PHOTOSTAMP_FUZZ_BUILD_DIR:-build-fuzz}
binary="$build/bin/fuzz_$target"
[ -x "$binary" ] || { echo "fuzz/run.sh: $binary is missing; build the fuzz preset first" >&2; exit 2; }
testdata=../shared/testdata

seeds=$(mktemp -d)
trap 'rm -rf "$seeds"' EXIT
small() { [ -f "$1" ] && [ "$(stat -c %s "$1")" -le 262144 ]; }
add_seeds() {  # add_seeds PREFIX_BYTE_OR_EMPTY GLOB...
  local prefix=$1
  shift
  for f in "$@"; do
    small "$f" || continue
    if [ -n "$prefix" ]; then
      { printf "\\x$prefix"; cat "$f"; } >"$seeds/$prefix-$(basename "$f")"
    else
      cp "$f" "$seeds/"
    fi
  done
}
case "$target" in
  jpeg|jpeg_band) add_seeds "" "$testdata"/*.jpg ;;
  bmp) add_seeds "" "$testdata"/*.bmp ;;
  ico) add_seeds "" "$testdata"/*.ico ;;
  stored_data) add_seeds "" assets/overlay.dat ;;
  png) add_seeds "" assets/icons/*.png ;;
  exif) add_seeds "" "$testdata"/*.jpg ;;
  # The first byte picks the extension: 00 jpg, 02 bmp, 03 ico, 07 png (fuzz_picture.cpp).
  picture) add_seeds 00 "$testdata"/*.jpg; add_seeds 02 "$testdata"/*.bmp; add_seeds 03 "$testdata"/*.ico
    add_seeds 07 assets/icons/*.png ;;
  text) ;;  # its seeds are its regression inputs: captions in several scripts
  engine) ;;  # the regression inputs are its seeds
  # Their seeds are the small files in their regression folders, made with
  # the formats' own encoders (cwebp, img2webp, raw2tiff, tiffcp, heif-enc).
  webp | tiff) ;;
  # libdav1d (the AV1 decoder under libheif) leaks on some damaged streams.
  heif) export LSAN_OPTIONS="suppressions=$PWD/fuzz/heif-lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}" ;;
  *) echo "fuzz/run.sh: unknown target $target" >&2; exit 2 ;;
esac

corpus="$build/corpus/$target"
mkdir -p "$corpus" "$build/artifacts"
"$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -print_final_stats=1 \
  -artifact_prefix="$build/artifacts/$target-" "$@" "$corpus" "fuzz/regressions/$target" "$seeds"
