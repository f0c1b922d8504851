#!/usr/bin/env bash
# Builds photostamp and starts it. With a display the window opens with
# drive D at build/drive-d, a folder holding the sample photo as
# mychildren.JPG; without one, photostamp-cli runs the five commands
# (load write merge keyed save) on it and says where the result went.
set -euo pipefail
# A relative PHOTOSTAMP_BUILD_DIR is taken from the folder run.sh was started
# in, and made absolute before anything changes folder.
if [ -n "${PHOTOSTAMP_BUILD_DIR:-}" ]; then
  PHOTOSTAMP_BUILD_DIR=$(realpath -m -- "$PHOTOSTAMP_BUILD_DIR")
fi
cd "$(dirname "$0")"

# Only what building and running the programs needs: no test toolchain.
./scripts/install-deps.sh

# PHOTOSTAMP_BUILD_DIR builds elsewhere than build/; PHOTOSTAMP_JOBS limits
# the parallel compile jobs.
jobs=${PHOTOSTAMP_JOBS:-$(nproc 2>/dev/null || echo 2)}
root=$(pwd)
build="${PHOTOSTAMP_BUILD_DIR:-$root/build}"
if [ "$build" = "$root/build" ]; then
  cmake --preset release >/dev/null
else
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target photostamp photostamp-cli -j "$jobs"

drive_d="$build/drive-d"
mkdir -p "$drive_d"
if [ ! -e "$drive_d/mychildren.JPG" ]; then
  cp "$root/assets/sample-800x533.jpg" "$drive_d/mychildren.JPG"
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "Drive D is $drive_d (the photo is mychildren.JPG there; saving writes mychildren_copy.JPG)."
  cd "$drive_d"
  exec "$build/bin/photostamp"
fi

echo "No display: running load write merge keyed save through photostamp-cli."
"$build/bin/photostamp-cli" --drive-d "$drive_d" load write merge keyed save
echo "Result: $drive_d/mychildren_copy.JPG"
