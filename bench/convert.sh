#!/usr/bin/env bash
# Converts a folder of large photos into several formats and prints, for each, the wall
# time, the time per megapixel and the peak memory of the run.
#
#   bench/convert.sh [photos] [rounds]
#
# photos: how many 4000 x 3000 photos to generate (default 10); rounds: runs per task,
# the median is reported (default 3). Outputs go to memory-backed storage.
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-10}
rounds=${2:-3}

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPICTAVON_TESTS=OFF >/dev/null
cmake --build build-bench -j2 --target quillmer >/dev/null
bin=$PWD/build-bench/quillmer

work=$(mktemp -d /dev/shm/pictavon-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work

# Photo-like test pictures: the bundled samples scaled up to 4000 x 3000.
mkdir -p "$work/seed" "$work/photos"
cp assets/samples/*.jpg "$work/seed/"
"$bin" -q -i "$work/seed/" -o "$work/seed/" -c jpg --jpg-quality=90 --jpg-chroma=medium \
  --width=4000 --height=3000 --filename-mask=big_%filename%.%ext%
seeds=("$work"/seed/big_*.jpg)
for ((i = 0; i < count; i++)); do
  cp "${seeds[$((i % ${#seeds[@]}))]}" "$work/photos/photo$(printf %03d "$i").jpg"
done
megapixels=$(echo "$count * 12" | bc)

run_task() {
  local name=$1
  shift
  local times=() rss=()
  for ((r = 0; r < rounds; r++)); do
    rm -rf "$work/out" && mkdir "$work/out"
    /usr/bin/time -f "%e %M" -o "$work/time.txt" "$bin" -q -i "$work/photos/" -o "$work/out/" "$@"
    read -r t m < "$work/time.txt"
    times+=("$t")
    rss+=("$m")
  done
  local median peak
  median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((rounds + 1) / 2))p")
  peak=$(printf '%s\n' "${rss[@]}" | sort -n | tail -1)
  printf '| %-32s | %7.2f s | %6.1f ms/MP | %6.0f MB |\n' "$name" "$median" \
    "$(echo "$median * 1000 / $megapixels" | bc -l)" "$(echo "$peak / 1024" | bc -l)"
}

echo "$count photos of 4000 x 3000, median of $rounds runs"
echo
echo "| task                             | wall      | per megapixel | peak memory |"
echo "|---|---|---|---|"
run_task "jpg (quality 95, 4:4:4)" -c jpg
run_task "png (no compression)" -c png
run_task "tiff (uncompressed)" -c tiff
run_task "bmp" -c bmp
run_task "jpg resized to 800 x 600" -c jpg --width=800 --height=600
run_task "jpg rotated by 90" -c jpg --rotation=90
run_task "jpg rotated by 30" -c jpg --rotation=30
run_task "jpg with frame and text watermark" -c jpg --fr-solid-left=10 --fr-solid-right=10 \
  --fr-solid-top=10 --fr-solid-bottom=10 --wm-text="%filename% %width%x%height%" --wm-font-size=36
run_task "jpg with an image watermark" -c jpg --wm-image="$work/seed/jet.jpg" --wm-image-opacity=128
for filter in box bilinear bspline bicubic catmullrom lanczos; do
  run_task "jpg resized to 800 x 600, $filter" -c jpg --width=800 --height=600 --resize-algorithm=$filter
done
