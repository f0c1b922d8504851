#!/usr/bin/env bash
# Times a batch: 16 copies of the 12 MP test photo stamped with
# "load write merge keyed save", in one run, by
#   - photostamp-cli --jobs 1 and --jobs 2 (one process, threads),
#   - ImageMagick file by file (one convert per photo, as bench/workflow.sh),
#   - ImageMagick's mogrify over the whole batch in one command.
# ImageMagick gets the overlay ready-made (faded to 80/255, and a second copy
# with its black background keyed out), as photostamp-cli has it built in.
#
#   bench/batch.sh [BUILD_DIR] [RUNS]     (defaults: build, 3)
#
# Prints the median wall and processor time (user + system of every process)
# of RUNS runs of each, in seconds, the throughput in photos per second, and
# the ratios. Installs ImageMagick when it is missing (apt-get, as root).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-3}
cli="$build/bin/photostamp-cli"
photo="$root/../shared/testdata/photo-3120x4208.jpg"
copies=16
[ -x "$cli" ] || { echo "build photostamp-cli first ($cli not found)" >&2; exit 1; }

# ImageMagick itself, not a stand-in that may sit earlier on PATH.
if ! [ -x /usr/bin/mogrify ] || ! [ -x /usr/bin/convert ]; then
  echo "installing imagemagick" >&2
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq -o DPkg::Lock::Timeout=300 imagemagick >/dev/null
fi
convert=/usr/bin/convert
mogrify=/usr/bin/mogrify

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in"
for i in $(seq -w 1 $copies); do cp "$photo" "$work/in/photo$i.jpg"; done
files=("$work/in"/*.jpg)

# The overlay as the program holds it, faded to 80/255; and keyed: its pure
# black made transparent first.
"$cli" --drive-d "$work" "export-overlay=$work/overlay.bmp" >/dev/null
"$convert" "$work/overlay.bmp" -alpha set -channel A -evaluate multiply 0.3137 +channel "$work/faded.png"
"$convert" "$work/overlay.bmp" -alpha set -fill none -fuzz 0 -opaque black \
  -channel A -evaluate multiply 0.3137 +channel "$work/keyed.png"
# The face the program's font rules give the caption ("Arial Black" as Lato Black).
font=$(fc-match -f '%{file}' 'Lato:black')
stamp=(-font "$font" -pointsize 48 -fill 'rgba(255,0,0,0.5)' -gravity NorthWest -annotate +96+32 'Merry Christmas'
       -draw "image over 150,162 0,0 '$work/faded.png'" -draw "image over 150,162 0,0 '$work/keyed.png'"
       -quality 80)

fresh_out() { rm -rf "$work/out"; mkdir -p "$work/out"; }
run_cli() { "$cli" --jobs "$1" --out-dir "$work/out" load write merge keyed save -- "${files[@]}"; }
run_convert() {
  for f in "${files[@]}"; do "$convert" "$f" "${stamp[@]}" "$work/out/$(basename "$f")"; done
}
run_mogrify() { "$mogrify" -path "$work/out" "${stamp[@]}" "${files[@]}"; }

# measure CMD...: RUNS runs; prints the median wall and processor seconds.
measure() {
  local walls=() cpus=() t0 t1 cpu
  local TIMEFORMAT='%3U %3S'
  for _ in $(seq "$runs"); do
    fresh_out
    t0=$(date +%s%N)
    cpu=$( { time "$@" >/dev/null 2>&1; } 2>&1 | awk '{printf "%.3f", $1 + $2}')
    t1=$(date +%s%N)
    walls+=("$(awk -v n=$((t1 - t0)) 'BEGIN {printf "%.3f", n / 1e9}')")
    cpus+=("$cpu")
  done
  local med='{a[NR]=$1} END {printf "%.2f", a[int((NR+1)/2)]}'
  echo "$(printf '%s\n' "${walls[@]}" | sort -g | awk "$med") $(printf '%s\n' "${cpus[@]}" | sort -g | awk "$med")"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f", a / b; else printf "n/a"}'; }

read -r j1_wall j1_cpu < <(measure run_cli 1)
read -r j2_wall j2_cpu < <(measure run_cli 2)
read -r cv_wall cv_cpu < <(measure run_convert)
read -r mg_wall mg_cpu < <(measure run_mogrify)

echo "$copies x $(basename "$photo"), load write merge keyed save; median of $runs runs on $(nproc) processors"
printf '%-30s %8s %8s %9s\n' "" "wall s" "cpu s" "photos/s"
row() { printf '%-30s %8s %8s %9s\n' "$1" "$2" "$3" "$(awk -v w="$2" -v n=$copies 'BEGIN {printf "%.2f", n / w}')"; }
row "photostamp-cli --jobs 1" "$j1_wall" "$j1_cpu"
row "photostamp-cli --jobs 2" "$j2_wall" "$j2_cpu"
row "ImageMagick convert per file" "$cv_wall" "$cv_cpu"
row "ImageMagick mogrify" "$mg_wall" "$mg_cpu"
echo
echo "throughput --jobs 2 / --jobs 1:        $(ratio "$j1_wall" "$j2_wall")   (target >= 1.8)"
echo "wall --jobs 2 / convert per file:      $(ratio "$j2_wall" "$cv_wall")   (target <= 0.25)"
echo "wall --jobs 2 / mogrify:               $(ratio "$j2_wall" "$mg_wall")   (target <= 0.25)"
