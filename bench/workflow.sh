#!/usr/bin/env bash
# Times the whole workflow "load write merge keyed save" through
# photostamp-cli (process start included) on a 640 x 480 and a 12 MP photo,
# beside ImageMagick doing the same work in one command and beside a bare
# libjpeg decode + encode (djpeg -dct float | cjpeg -dct float -quality 80)
# of the same photo, in one run, with each one's peak memory.
#
#   bench/workflow.sh [BUILD_DIR] [RUNS]     (defaults: build, 15)
#
# Prints, per photo, the median wall and processor time (user + system, all
# processes of the command) of RUNS runs in ms, the largest peak resident
# memory (/usr/bin/time -v's "Maximum resident set size"; for the codec pipe
# the larger of its two processes) in MB, and the ratios the targets speak
# of. ImageMagick and GNU time are installed when missing (apt-get, as root).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-15}
cli="$build/bin/photostamp-cli"
testdata="$root/../shared/testdata"
[ -x "$cli" ] || { echo "build photostamp-cli first ($cli not found)" >&2; exit 1; }

# The comparison tools: ImageMagick itself (not a stand-in elsewhere on
# PATH), GNU time for processor time and peak memory, the codec's tools.
missing=()
[ -x /usr/bin/convert ] || missing+=(imagemagick)
[ -x /usr/bin/time ] || missing+=(time)
command -v djpeg >/dev/null && command -v cjpeg >/dev/null || missing+=(libjpeg-turbo-progs)
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "installing ${missing[*]}" >&2
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends \
      "${missing[@]}" >/dev/null
  else
    echo "missing ${missing[*]}: install them (apt-get) for their columns" >&2
  fi
fi
magick=""
[ -x /usr/bin/convert ] && magick=/usr/bin/convert
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The overlay as the program holds it, for ImageMagick to composite.
"$cli" --drive-d "$work" "export-overlay=$work/overlay.bmp" >/dev/null
font=$(fc-match -f '%{file}' 'Arial Black:bold')

# measure CMD...: runs CMD $runs times; prints the median wall and processor
# time in ms (bash's own timing, to the millisecond, of all processes of CMD
# and of nothing else) and the largest peak resident memory in MB (GNU
# time's, of CMD's largest process, over three more runs: GNU time's own
# start-up would otherwise count as the command's processor time).
measure() {
  local walls=() cpus=() rss=0 times max
  local TIMEFORMAT='%3R %3U %3S'
  for _ in $(seq "$runs"); do
    times=$( { time "$@" >/dev/null 2>&1; } 2>&1 ) || { echo "failed: $*" >&2; exit 1; }
    walls+=("$(echo "$times" | awk '{printf "%d", $1 * 1000000}')")
    cpus+=("$(echo "$times" | awk '{printf "%d", ($2 + $3) * 1000000}')")
  done
  for _ in 1 2 3; do
    /usr/bin/time -o "$work/rss" -f '%M' "$@" >/dev/null 2>&1 || true
    if grep -q 'non-zero status' "$work/rss"; then echo "failed: $*" >&2; exit 1; fi
    max=$(tail -n 1 "$work/rss")
    [ "$max" -gt "$rss" ] && rss=$max
  done
  local median='{a[NR]=$1} END {printf "%.1f", a[int((NR+1)/2)]/1000}'
  printf '%s %s %.1f\n' "$(printf '%s\n' "${walls[@]}" | sort -n | awk "$median")" \
    "$(printf '%s\n' "${cpus[@]}" | sort -n | awk "$median")" "$(awk -v k="$rss" 'BEGIN {print k / 1024}')"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f", a/b; else printf "n/a"}'; }

echo "median of $runs runs: wall ms / processor ms / peak MB"
printf '%-20s %22s %22s %22s %10s %10s %10s\n' photo "photostamp-cli" "ImageMagick" "codec (float)" \
  "cpu/magick" "cpu/codec" "mem/photo"
for photo in photo-640x480.jpg photo-3120x4208.jpg; do
  src="$testdata/$photo"
  read -r cli_wall cli_cpu cli_mb < <(measure "$cli" --in "$src" --out "$work/cli.jpg" load write merge keyed save)
  # The program decodes and encodes with the floating-point DCT, as here.
  read -r codec_wall codec_cpu codec_mb < <(measure sh -c \
    'djpeg -dct float "$1" | cjpeg -dct float -quality 80 -outfile "$2"' codec "$src" "$work/codec.jpg")
  magick_cell="n/a"
  ratio_magick="n/a"
  if [ -n "$magick" ]; then
    read -r magick_wall magick_cpu magick_mb < <(measure "$magick" "$src" -font "$font" -pointsize 48 \
      -fill 'rgba(255,0,0,0.5)' -gravity NorthWest -annotate +96+32 'Merry Christmas' \
      '(' "$work/overlay.bmp" -alpha set -channel A -evaluate multiply 0.3137 +channel ')' \
      -geometry +150+162 -compose over -composite -quality 80 "$work/magick.jpg")
    magick_cell="$magick_wall / $magick_cpu / $magick_mb"
    ratio_magick=$(ratio "$cli_cpu" "$magick_cpu")
  fi
  # One 32-bit photo: width x height x 4 bytes (the size is in the name).
  size=${photo##*-}
  size=${size%.jpg}
  photo_mb=$(awk -v w="${size%x*}" -v h="${size#*x}" 'BEGIN {print w * h * 4 / 1048576}')
  printf '%-20s %22s %22s %22s %10s %10s %10s\n' "$photo" "$cli_wall / $cli_cpu / $cli_mb" "$magick_cell" \
    "$codec_wall / $codec_cpu / $codec_mb" "$ratio_magick" "$(ratio "$cli_cpu" "$codec_cpu")" \
    "$(ratio "$cli_mb" "$photo_mb")"
done
echo "targets: 640x480 cpu/magick <= 0.4; 12 MP cpu/codec <= 0.8, cpu/magick <= 0.3, mem/photo <= 2.2"
[ -n "$magick" ] || echo "(ImageMagick is not installed: apt-get install imagemagick for its column)"
