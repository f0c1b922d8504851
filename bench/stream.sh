#!/usr/bin/env bash
# The band pipeline against the whole-picture path (--no-stream) and a bare
# libjpeg decode + encode (djpeg -dct float | cjpeg -dct float -quality 80),
# in one run:
#   1. "load write merge keyed save" on the 12 MP test photo;
#   2. the same on a generated 200 MP baseline photo (16384 x 12288, the
#      12 MP photo tiled, quality 90): streamed with the default limits, the
#      whole picture with the limits lifted (it needs 800 MB);
#   3. a batch of 16 copies of the 12 MP photo with --jobs 2, streamed and
#      whole.
#
#   bench/stream.sh [BUILD_DIR] [RUNS]     (defaults: build, 7)
#
# Prints the median wall and processor time (user + system, all processes
# of the command) in ms of RUNS runs, the peak resident memory in MB (GNU
# time, the largest of three runs), and the ratios: processor time against
# the codec and against the whole picture, processor time per pixel of the
# 200 MP photo against the 12 MP one, wall time of the batch against the
# whole-picture batch. Names the processor.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-7}
cli="$build/bin/photostamp-cli"
testdata="$root/../shared/testdata"
photo12="$testdata/photo-3120x4208.jpg"
[ -x "$cli" ] || { echo "build photostamp-cli first ($cli not found)" >&2; exit 1; }
for tool in djpeg cjpeg python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is needed (libjpeg-turbo-progs, python3, time)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# measure CMD...: median wall and processor ms of $runs runs, peak MB of 3.
measure() {
  local walls=() cpus=() rss=0 times max n=${RUNS_OVERRIDE:-$runs}
  local TIMEFORMAT='%3R %3U %3S'
  for _ in $(seq "$n"); do
    times=$( { time "$@" >/dev/null 2>&1; } 2>&1 ) || { echo "failed: $*" >&2; exit 1; }
    walls+=("$(echo "$times" | awk '{printf "%d", $1 * 1000000}')")
    cpus+=("$(echo "$times" | awk '{printf "%d", ($2 + $3) * 1000000}')")
  done
  for _ in $(seq "$(( n < 3 ? n : 3 ))"); do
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
steps=(load write merge keyed save)
codec=(sh -c 'djpeg -dct float "$1" | cjpeg -dct float -quality 80 -outfile "$2"' codec)

echo "processor: $(lscpu | sed -n 's/^Model name: *//p' | head -n 1), $(nproc) cores"
echo "median wall ms / processor ms / peak MB"

# 1. 12 MP
read -r s_wall s_cpu s_mb < <(measure "$cli" --stream --in "$photo12" --out "$work/s.jpg" "${steps[@]}")
read -r w_wall w_cpu w_mb < <(measure "$cli" --no-stream --in "$photo12" --out "$work/w.jpg" "${steps[@]}")
read -r c_wall c_cpu c_mb < <(measure "${codec[@]}" "$photo12" "$work/c.jpg")
cmp -s "$work/s.jpg" "$work/w.jpg" || { echo "the streamed copy differs from the whole picture's" >&2; exit 1; }
printf '12 MP     streamed %s / %s / %s   whole %s / %s / %s   codec %s / %s / %s\n' \
  "$s_wall" "$s_cpu" "$s_mb" "$w_wall" "$w_cpu" "$w_mb" "$c_wall" "$c_cpu" "$c_mb"
printf '          cpu streamed/codec %s (target <= 0.45), streamed/whole %s; peak %s MB (target <= 16)\n' \
  "$(ratio "$s_cpu" "$c_cpu")" "$(ratio "$s_cpu" "$w_cpu")" "$s_mb"

# 2. 200 MP: the 12 MP photo tiled (mirrored every other tile row, so no seam repeats).
djpeg "$photo12" | python3 -c '
import sys
data = sys.stdin.buffer.read()
magic, size, depth, pixels = data.split(b"\n", 3)
w, h = map(int, size.split())
W, H = 16384, 12288
out = sys.stdout.buffer
out.write(b"P6\n%d %d\n255\n" % (W, H))
row = w * 3
for y in range(H):
    sy = y % h if (y // h) % 2 == 0 else h - 1 - y % h
    out.write((pixels[sy * row:(sy + 1) * row] * (W // w + 1))[:W * 3])
' | cjpeg -quality 90 -outfile "$work/p200.jpg"
big_runs=$(( runs < 3 ? runs : 3 ))
read -r S_wall S_cpu S_mb < <(RUNS_OVERRIDE=$big_runs measure "$cli" --stream \
  --in "$work/p200.jpg" --out "$work/S.jpg" "${steps[@]}")
read -r W_wall W_cpu W_mb < <(RUNS_OVERRIDE=1 measure "$cli" --no-stream --max-pixels 0 --max-memory 0 \
  --in "$work/p200.jpg" --out "$work/W.jpg" "${steps[@]}")
read -r C_wall C_cpu C_mb < <(RUNS_OVERRIDE=$big_runs measure "${codec[@]}" "$work/p200.jpg" "$work/C.jpg")
cmp -s "$work/S.jpg" "$work/W.jpg" || { echo "the streamed 200 MP copy differs from the whole picture's" >&2; exit 1; }
per_pixel=$(awk -v a="$S_cpu" -v b="$s_cpu" 'BEGIN {printf "%.2f", (a / (16384 * 12288)) / (b / (3120 * 4208))}')
printf '200 MP    streamed %s / %s / %s   whole %s / %s / %s   codec %s / %s / %s\n' \
  "$S_wall" "$S_cpu" "$S_mb" "$W_wall" "$W_cpu" "$W_mb" "$C_wall" "$C_cpu" "$C_mb"
printf '          cpu per pixel 200 MP/12 MP %s (target <= 1.2), streamed/codec %s; peak %s MB (target <= 64)\n' \
  "$per_pixel" "$(ratio "$S_cpu" "$C_cpu")" "$S_mb"

# 3. 16 x 12 MP, --jobs 2
mkdir -p "$work/batch"
for i in $(seq -w 1 16); do cp "$photo12" "$work/batch/p$i.jpg"; done
read -r b_wall b_cpu b_mb < <(RUNS_OVERRIDE=$big_runs measure "$cli" --stream --jobs 2 --out-dir "$work/outs" \
  "${steps[@]}" -- "$work"/batch/p*.jpg)
read -r B_wall B_cpu B_mb < <(RUNS_OVERRIDE=$big_runs measure "$cli" --no-stream --jobs 2 --out-dir "$work/outw" \
  "${steps[@]}" -- "$work"/batch/p*.jpg)
printf '16x12 MP  streamed %s / %s / %s   whole %s / %s / %s\n' "$b_wall" "$b_cpu" "$b_mb" "$B_wall" "$B_cpu" "$B_mb"
printf '          wall streamed/whole %s (target <= 1), peak %s MB (target <= 32)\n' "$(ratio "$b_wall" "$B_wall")" \
  "$b_mb"
