#!/usr/bin/env bash
# Times the whole workflow "load write merge keyed save" through
# photostamp-cli (process start included) on a 640 x 480 and a 12 MP photo,
# beside ImageMagick doing the same work in one command and beside a bare
# libjpeg decode + encode (djpeg | cjpeg) of the same photo, in one run.
#
#   bench/workflow.sh [BUILD_DIR] [RUNS]     (defaults: build, 15)
#
# Prints the median wall time of RUNS runs of each, in milliseconds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-15}
cli="$build/bin/photostamp-cli"
testdata="$root/../shared/testdata"
[ -x "$cli" ] || { echo "build photostamp-cli first ($cli not found)" >&2; exit 1; }

# ImageMagick, when installed (the program itself, not a stand-in on PATH).
magick=""
for candidate in /usr/bin/magick /usr/bin/convert; do
  if [ -x "$candidate" ]; then magick=$candidate; break; fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The overlay as the program holds it, for ImageMagick to composite.
"$cli" --drive-d "$work" "export-overlay=$work/overlay.bmp" >/dev/null
font=$(fc-match -f '%{file}' 'Arial Black:bold')

now_ns() { date +%s%N; }

# median_ms CMD...: runs CMD $runs times, prints the median in ms.
median_ms() {
  local times=() t0 t1
  for _ in $(seq "$runs"); do
    t0=$(now_ns)
    "$@" >/dev/null 2>&1
    t1=$(now_ns)
    times+=($(( (t1 - t0) / 1000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {m=a[int((NR+1)/2)]; printf "%.1f", m/1000}'
}

run_cli() { "$cli" --in "$1" --out "$work/cli.jpg" load write merge keyed save; }
# The program decodes and encodes with the floating-point DCT; libjpeg's
# default integer DCT is shown beside it.
run_codec() { djpeg -dct float "$1" | cjpeg -quality 80 -dct float -outfile "$work/codec.jpg"; }
run_codec_int() { djpeg "$1" | cjpeg -quality 80 -outfile "$work/codec-int.jpg"; }
run_magick() {
  "$magick" "$1" -font "$font" -pointsize 48 -fill 'rgba(255,0,0,0.5)' -gravity NorthWest \
    -annotate +96+32 'Merry Christmas' \
    \( "$work/overlay.bmp" -alpha set -channel A -evaluate multiply 0.3137 +channel \) \
    -geometry +150+162 -compose over -composite -quality 80 "$work/magick.jpg"
}

printf '%-22s %9s %10s %10s %10s %11s %10s\n' photo "cli ms" "magick ms" "codec ms" "int-DCT ms" "cli/magick" "cli/codec"
for photo in photo-640x480.jpg photo-3120x4208.jpg; do
  src="$testdata/$photo"
  cli_ms=$(median_ms run_cli "$src")
  codec_ms=$(median_ms run_codec "$src")
  codec_int_ms=$(median_ms run_codec_int "$src")
  if [ -n "$magick" ]; then
    magick_ms=$(median_ms run_magick "$src")
    ratio_magick=$(awk -v a="$cli_ms" -v b="$magick_ms" 'BEGIN {printf "%.2f", a/b}')
  else
    magick_ms="n/a"
    ratio_magick="n/a"
  fi
  ratio_codec=$(awk -v a="$cli_ms" -v b="$codec_ms" 'BEGIN {printf "%.2f", a/b}')
  printf '%-22s %9s %10s %10s %10s %11s %10s\n' "$photo" "$cli_ms" "$magick_ms" "$codec_ms" "$codec_int_ms" "$ratio_magick" "$ratio_codec"
done
[ -n "$magick" ] || echo "(ImageMagick is not installed: apt-get install imagemagick for its column)"
