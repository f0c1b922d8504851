#!/usr/bin/env bash
# Times the whole workflow "load write merge keyed save" through
# photostamp-cli (process start included) on a 640 x 480 and a 12 MP photo,
# beside ImageMagick doing the same work in one command and beside a bare
# libjpeg decode + encode (djpeg | cjpeg) of the same photo, in one run.
#
#   bench/workflow.sh [BUILD_DIR] [RUNS]     (defaults: build, 15)
#
# Prints the median wall and processor time of RUNS runs of each, in ms.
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

# measure CMD...: runs CMD $runs times; prints the median wall time and the
# median processor time (user + system, all processes of CMD) in ms. On a
# machine shared with other work the processor time is the steadier figure.
measure() {
  local walls=() cpus=() t0 t1 cpu
  local TIMEFORMAT='%3U %3S'
  for _ in $(seq "$runs"); do
    t0=$(now_ns)
    cpu=$( { time "$@" >/dev/null 2>&1; } 2>&1 | awk '{printf "%d", ($1 + $2) * 1000000}')
    t1=$(now_ns)
    walls+=($(( (t1 - t0) / 1000 )))
    cpus+=("$cpu")
  done
  local wall_med cpu_med
  wall_med=$(printf '%s\n' "${walls[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%.1f", a[int((NR+1)/2)]/1000}')
  cpu_med=$(printf '%s\n' "${cpus[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%.1f", a[int((NR+1)/2)]/1000}')
  echo "$wall_med $cpu_med"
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

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f", a/b; else printf "n/a"}'; }
cell() { printf '%s/%s' "$1" "$2"; }

echo "median over $runs runs, wall ms / processor ms"
printf '%-22s %15s %15s %15s %15s %12s %12s\n' photo "photostamp-cli" "ImageMagick" "codec (float)" "codec (int)" "cli/magick" "cli/codec"
for photo in photo-640x480.jpg photo-3120x4208.jpg; do
  src="$testdata/$photo"
  read -r cli_wall cli_cpu < <(measure run_cli "$src")
  read -r codec_wall codec_cpu < <(measure run_codec "$src")
  read -r int_wall int_cpu < <(measure run_codec_int "$src")
  if [ -n "$magick" ]; then
    read -r magick_wall magick_cpu < <(measure run_magick "$src")
    magick_cell=$(cell "$magick_wall" "$magick_cpu")
    ratio_magick="$(ratio "$cli_wall" "$magick_wall")/$(ratio "$cli_cpu" "$magick_cpu")"
  else
    magick_cell="n/a"
    ratio_magick="n/a"
  fi
  ratio_codec="$(ratio "$cli_wall" "$codec_wall")/$(ratio "$cli_cpu" "$codec_cpu")"
  printf '%-22s %15s %15s %15s %15s %12s %12s\n' "$photo" "$(cell "$cli_wall" "$cli_cpu")" "$magick_cell" \
    "$(cell "$codec_wall" "$codec_cpu")" "$(cell "$int_wall" "$int_cpu")" "$ratio_magick" "$ratio_codec"
done
[ -n "$magick" ] || echo "(ImageMagick is not installed: apt-get install imagemagick for its column)"
