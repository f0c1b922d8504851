#!/usr/bin/env bash
# Times the placed stamp against the window's fixed one: the workflow
# "load write merge keyed save" through photostamp-cli on the 12 MP shared
# photo (3120 x 4208) with the default options, with
# "--overlay-size 20% --overlay-anchor bottom-right --text-size 4%", and with
# "--overlay-tile" (the overlay as it is, and at 10 %, 5 % apart, turned
# 30 degrees),
# runs interleaved so that the machine's load falls on all three alike.
#
#   bench/placement.sh [BUILD_DIR] [RUNS]     (defaults: build, 9)
#
# Prints the processor, each variant's median wall time in ms and its ratio
# to the default workflow of the same run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-9}
cli="$build/bin/photostamp-cli"
photo="$root/../shared/testdata/photo-3120x4208.jpg"
[ -x "$cli" ] || { echo "build photostamp-cli first ($cli not found)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

steps=(load write merge keyed save)
variants=(default placed tiled turned)
declare -A args=(
  [default]=""
  [placed]="--overlay-size 20% --overlay-anchor bottom-right --text-size 4%"
  [tiled]="--overlay-tile"
  [turned]="--overlay-size 10% --overlay-tile 5% --overlay-angle 30"
)
declare -A times=()
TIMEFORMAT='%3R'
for _ in $(seq "$runs"); do
  for v in "${variants[@]}"; do
    # shellcheck disable=SC2086
    t=$( { time "$cli" ${args[$v]} --in "$photo" --out "$work/$v.jpg" "${steps[@]}" >/dev/null 2>&1; } 2>&1 )
    times[$v]+="$(awk -v t="$t" 'BEGIN { printf "%d", t * 1000 }') "
  done
done
median() { tr ' ' '\n' | sed '/^$/d' | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
echo "processor: $(lscpu | sed -n 's/^Model name: *//p')"
base=$(echo "${times[default]}" | median)
for v in "${variants[@]}"; do
  m=$(echo "${times[$v]}" | median)
  awk -v v="$v" -v m="$m" -v b="$base" 'BEGIN { printf "%-8s %6d ms  %.2f x default\n", v, m, m / b }'
done
