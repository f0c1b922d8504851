#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test with CTest:
# the release build of everything and the checks of its installed forms, then
# the engine and platform tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)

cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"
# The install, the examples against it (find_package and pkg-config) and the
# Debian package.
./scripts/check-install.sh build

cmake --preset asan-ubsan >/dev/null
cmake --build --preset asan-ubsan -j "$jobs"
ctest --preset asan-ubsan -j "$jobs"
