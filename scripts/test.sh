#!/usr/bin/env bash
# Sets up, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build-tests -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPICTAVON_WERROR=ON >/dev/null
cmake --build build-tests -j2
cd build-tests
ctest --output-on-failure -j2
