#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test with CTest:
# the release build of everything, then the engine and platform tests again
# under AddressSanitizer and UndefinedBehaviorSanitizer, and the threaded
# batch under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)

cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"

cmake --preset asan-ubsan >/dev/null
cmake --build --preset asan-ubsan -j "$jobs"
ctest --preset asan-ubsan -j "$jobs"

# photostamp-cli's parallel batch and the engine's lock tests under
# ThreadSanitizer (the preset builds only the engine, the program and those tests).
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"
