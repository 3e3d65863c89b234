#!/usr/bin/env bash
# Sizes of quillmer's compressed TIFF outputs next to ImageMagick's for the same photos
# and compression: deflate against `convert -compress zip`, LZW against
# `convert -compress lzw`, both with 24 bits a pixel. Prints a Markdown table with the
# ratio of each file (quillmer / ImageMagick) and the ratio of the totals.
#
#   bench/tiff-size.sh [--quillmer=PATH] [--results=FILE] PHOTO...
#
# Without photos, the bundled samples are measured. Without --quillmer, quillmer is
# built in Release in build-bench/.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=""
results=""
photos=()
for arg in "$@"; do
  case $arg in
    --quillmer=*) bin=${arg#--quillmer=} ;;
    --results=*) results=${arg#--results=} ;;
    *) photos+=("$(realpath "$arg")") ;;
  esac
done
[ ${#photos[@]} -gt 0 ] || photos=("$PWD"/assets/samples/*.jpg)
if [ -z "$bin" ]; then
  cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPICTAVON_TESTS=OFF >/dev/null
  cmake --build build-bench -j2 --target quillmer >/dev/null
  bin=$PWD/build-bench/quillmer
fi

work=$(mktemp -d /dev/shm/pictavon-tiff-size-XXXXXX)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work

size() { stat -c %s "$1"; }

table() {
  echo "| photo | compression | quillmer | ImageMagick | ratio |"
  echo "|---|---|---:|---:|---:|"
  local ours_total=0 theirs_total=0
  for pair in "deflate zip" "lzw lzw"; do
    read -r ours_name theirs_name <<< "$pair"
    local ours_sum=0 theirs_sum=0
    for photo in "${photos[@]}"; do
      local name
      name=$(basename "${photo%.*}")
      rm -rf "$work/out" && mkdir "$work/out"
      "$bin" -q -i "$photo" -o "$work/out/" -c tiff --tiff-bpp=24 --tiff-compression="$ours_name" >/dev/null
      convert "$photo" -compress "$theirs_name" "$work/im.tif" 2>/dev/null
      local ours theirs
      ours=$(size "$work/out/$name.tiff")
      theirs=$(size "$work/im.tif")
      ours_sum=$((ours_sum + ours))
      theirs_sum=$((theirs_sum + theirs))
      printf '| %s | %s | %d | %d | %.3f |\n' "$name" "$ours_name" "$ours" "$theirs" "$(echo "$ours / $theirs" | bc -l)"
    done
    printf '| all | %s | %d | %d | %.3f |\n' "$ours_name" "$ours_sum" "$theirs_sum" "$(echo "$ours_sum / $theirs_sum" | bc -l)"
  done
}

if [ -n "$results" ]; then
  table | tee "$results"
else
  table
fi
