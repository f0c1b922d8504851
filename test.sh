#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test with CTest:
# the release build of everything and the checks of its installed forms, then
# the engine and platform tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the threaded batch under ThreadSanitizer, and the
# clang builds (UBSan with float-to-integer overflow, the fuzz targets).
set -euo pipefail
cd "$(dirname "$0")"

# The tests read the shared test pictures beside the checkout.
if [ ! -d ../shared/testdata ]; then
  echo "test.sh: the test pictures are missing: expected $(cd .. && pwd)/shared/testdata beside the checkout" >&2
  exit 1
fi

./scripts/install-deps.sh --test

# No include runs upward between the project's folders (docs/design.md).
./scripts/check-layers.sh

jobs=$(nproc 2>/dev/null || echo 2)

# The release build with its tests, benchmarks and asset tools (a plain
# release build leaves them out).
cmake --preset release -DPHOTOSTAMP_BUILD_TESTS=ON -DPHOTOSTAMP_BUILD_BENCH=ON -DPHOTOSTAMP_BUILD_TOOLS=ON >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"
# The install, the examples against it (find_package and pkg-config) and the
# Debian package.
./scripts/check-install.sh build
# The photostamp-cli examples of the README and docs/cli.md as written, GNU
# parallel's included.
./scripts/check-readme.sh build

cmake --preset asan-ubsan >/dev/null
cmake --build --preset asan-ubsan -j "$jobs"
ctest --preset asan-ubsan -j "$jobs"

# photostamp-cli's parallel batch and the engine's lock tests under
# ThreadSanitizer (the preset builds only the engine, the program and those tests).
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"

# clang builds: the engine and platform tests under UBSan with float-to-integer
# overflow, and every fuzz target over its regression inputs and seeds plus
# 20 seconds of mutation (fuzz/README.md).
if command -v clang++ >/dev/null 2>&1; then
  cmake --preset clang-ubsan >/dev/null
  cmake --build --preset clang-ubsan -j "$jobs"
  ctest --preset clang-ubsan -j "$jobs"

  cmake --preset fuzz >/dev/null
  cmake --build build-fuzz -j "$jobs" --target fuzz_all
  for target in jpeg jpeg_band bmp ico stored_data picture png exif text engine webp tiff heif; do
    log="build-fuzz/fuzz-$target.log"
    if fuzz/run.sh "$target" 20 >"$log" 2>&1; then
      echo "fuzz_$target: no finding; $(grep -E '^stat::number_of_executed_units' "$log")"
    else
      cat "$log"
      echo "fuzz_$target: FAILED (input in build-fuzz/artifacts/)"
      exit 1
    fi
  done
fi
