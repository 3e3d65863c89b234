#!/usr/bin/env bash
# The desktop run against the command-line run: the same 4000 x 3000 photos converted to
# PNG without compression, by `quillmer -q -i` and by the main window's Convert command
# with its progress window. Prints the seconds of each round and the medians.
#
#   bench/desktop.sh [photos] [rounds] [jobs]     defaults: 20 photos, 3 rounds, 1 job
set -euo pipefail
cd "$(dirname "$0")/.."
photos=${1:-20}
rounds=${2:-3}
jobs=${3:-1}
bash scripts/setup.sh
IM_CONVERT=$(command -v convert-im6.q16 || command -v convert)
export IM_CONVERT
# shellcheck source=bench/lib/pictures.sh
source bench/lib/pictures.sh
in=$(picture_set photo "$photos" 4000 3000)
# The benchmark program is built with the tests; the other benchmarks leave them out.
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPICTAVON_TESTS=ON >/dev/null
cmake --build build-bench -j2 --target quillmer desktop_run_bench >/dev/null
out=/dev/shm/pictavon-bench-desktop-out/
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
env -u WAYLAND_DISPLAY NO_AT_BRIDGE=1 GDK_BACKEND=x11 xvfb-run -a -s "-screen 0 1280x1024x24" \
  build-bench/tests/desktop_run_bench "$PWD/build-bench/quillmer" "$in/" "$out" "$rounds" "$jobs"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
rm -rf "$out"
