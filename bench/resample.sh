#!/usr/bin/env bash
# Resampling benchmark: our resamplers on the 12 MP photo beside a memcpy of
# the source, libvips (vips_resize, Lanczos-3, one thread; the shrink both with
# its default gap, which first box-filters by a whole factor, and with gap 0,
# the kernel alone) and Pillow (Image.resize with LANCZOS), all on the same
# pixels in one run, one thread, at the lowest priority. Prints the table with
# the throughput ratios.
#
# Usage: bench/resample.sh [BUILD_DIR] [MIN_TIME_SECONDS]
# Installs the benchmark-only packages libvips-dev and python3-pil when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
min_time=${2:-1.0}

need=()
dpkg -s libvips-dev >/dev/null 2>&1 || need+=(libvips-dev)
dpkg -s python3-pil >/dev/null 2>&1 || need+=(python3-pil)
if ((${#need[@]})); then
  sudo_cmd=(); [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${need[@]}"
fi

# A new build folder gets a release configuration with only what the benchmark
# needs; an existing one is reconfigured as it is (libvips may have just come).
if [ -f "$build/CMakeCache.txt" ]; then
  cmake "$build" -DPHOTOSTAMP_BUILD_BENCH=ON >/dev/null
else
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPHOTOSTAMP_BUILD_APP=OFF \
    -DPHOTOSTAMP_BUILD_TESTS=OFF -DPHOTOSTAMP_BUILD_TOOLS=OFF -DPHOTOSTAMP_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$build" --target bench_resample >/dev/null

raw=$(mktemp --suffix=.bgra)
json=$(mktemp --suffix=.json)
trap 'rm -f "$raw" "$json"' EXIT
read -r width height < <("$build/bin/bench_resample" --dump-source="$raw")

# Five repetitions of every case; the table takes each case's fastest, the
# figure least disturbed by other work on a shared machine. Pillow runs before
# and after them and keeps its fastest too, so that a slow spell of the
# machine during either run does not flatter the ratios.
pillow_before=$(nice -n 19 /usr/bin/python3 bench/resample_pillow.py "$raw" "$width" "$height")
nice -n 19 "$build/bin/bench_resample" --benchmark_filter='memcpy|^shrink/|^enlarge/|halve|vips' \
  --benchmark_min_time="$min_time" --benchmark_repetitions=5 \
  --benchmark_out="$json" --benchmark_out_format=json >&2
pillow=$(printf '%s\n%s\n' "$pillow_before" \
  "$(nice -n 19 /usr/bin/python3 bench/resample_pillow.py "$raw" "$width" "$height")")

/usr/bin/python3 - "$json" "$pillow" <<'PY'
import json, sys
ms = {}  # fastest process time of each case, milliseconds
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") == "aggregate":
        continue
    name = b["run_name"].split("/process_time")[0]
    ms[name] = min(ms.get(name, float("inf")), b["cpu_time"])
for line in sys.argv[2].splitlines():
    name, cpu, _wall = line.split()
    ms[name] = min(ms.get(name, float("inf")), float(cpu))
print(f"{'case':28} {'ms (process time, fastest of 5)':>32}")
for name in sorted(ms):
    print(f"{name:28} {ms[name]:32.2f}")
def ratio(ref, ours):
    return f"{ms[ref] / ms[ours]:.2f}x" if ref in ms and ours in ms else "n/a"
print()
print("throughput ratios (reference time / our time; above 1 is faster than the reference):")
print(f"  Lanczos shrink  vs libvips gap 0 : {ratio('vips/shrink/lanczos3_gap0', 'shrink/lanczos')}   (same work; target 4x)")
print(f"  Lanczos shrink  vs libvips default: {ratio('vips/shrink/lanczos3', 'shrink/lanczos')}   (not the same work: box pre-shrink)")
print(f"  Lanczos shrink  vs Pillow : {ratio('pillow/shrink/lanczos', 'shrink/lanczos')}   (target 10x)")
print(f"  Lanczos enlarge vs libvips: {ratio('vips/enlarge/lanczos3', 'enlarge/lanczos')}")
print(f"  Lanczos enlarge vs Pillow : {ratio('pillow/enlarge/lanczos', 'enlarge/lanczos')}   (target 12x)")
if "shrink/lanczos" in ms and "memcpy_source" in ms:
    print(f"  Lanczos shrink: {ms['shrink/lanczos'] / ms['memcpy_source']:.2f} memcpys of the source (target <= 4)")
if "halve/draft" in ms and "memcpy_source" in ms:
    print(f"  draft halving: {ms['halve/draft'] / ms['memcpy_source']:.2f} memcpys of the source (target <= 3)")
    print(f"  draft quarter: {ms['shrink/draft'] / ms['memcpy_source']:.2f} memcpys of the source")
PY
