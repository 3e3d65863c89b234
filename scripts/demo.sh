#!/usr/bin/env bash
# Sets up, builds, and converts the bundled sample pictures into ./demo-output.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DPICTAVON_TESTS=OFF >/dev/null
# The program, and its window module with the default theme (quillmer without parameters).
cmake --build build -j2 --target quillmer quillmer-desktop pictavon_theme_handdrawn
mkdir -p demo-output
./build/quillmer -i assets/samples/ -o demo-output/ -c png --width=640 --height=480 --keep-aspect-ratio
