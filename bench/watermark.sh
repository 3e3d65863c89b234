#!/usr/bin/env bash
# The cost of an image watermark by the watermark picture's size: 8 photos converted
# with a small watermark picture and with pictures at the bounds (16384 x 16384, and
# 65535 x 4096 turned by 45 degrees); prints, for each, the wall time, the time per
# photo and the peak memory of the run, and checks that the 16384 x 16384 picture keeps
# the peak under 400 MB and the time per photo within 3 times the small picture's.
#
#   bench/watermark.sh [--quillmer=PATH] [--photos=N] [--rounds=N] [--size=WxH]
#
# Without --quillmer, builds quillmer in Release in build-bench/. Photos and outputs go
# to memory-backed storage. Exit status: 0 when both limits hold, 1 when one does not
# (the table is printed either way), 2 for a wrong option.
set -euo pipefail
cd "$(dirname "$0")/.."

bin=""
count=8
rounds=3
size=2000x1500
for arg in "$@"; do
  case $arg in
    --quillmer=*) bin=${arg#*=} ;;
    --photos=*) count=${arg#*=} ;;
    --rounds=*) rounds=${arg#*=} ;;
    --size=*) size=${arg#*=} ;;
    *) echo "unknown option: $arg" >&2; exit 2 ;;
  esac
done
if [ -z "$bin" ]; then
  cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPICTAVON_TESTS=OFF >/dev/null
  cmake --build build-bench -j2 --target quillmer quillmer-drawing >/dev/null
  bin=$PWD/build-bench/quillmer
fi

work=$(mktemp -d /dev/shm/pictavon-bench-wm-XXXXXX)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work HOME=$work XDG_CONFIG_HOME=$work/config

# Photo-like pictures: the bundled samples scaled to the size asked for.
mkdir -p "$work/seed" "$work/photos"
cp assets/samples/*.jpg "$work/seed/"
"$bin" -q -i "$work/seed/" -o "$work/seed/" -c jpg --jpg-quality=90 \
  --width="${size%x*}" --height="${size#*x}" --filename-mask=photo_%filename%.%ext%
seeds=("$work"/seed/photo_*.jpg)
for ((i = 0; i < count; i++)); do
  cp "${seeds[$((i % ${#seeds[@]}))]}" "$work/photos/photo$(printf %03d "$i").jpg"
done

# Watermark pictures: RGBA PNGs of a 256 x 256 motif repeated across, each motif row
# held for 64 rows (stored as "same as the row above"), written row by row so that the
# largest needs no more memory to make than one row: 16384 x 16384 is 1 GiB of pixels
# and about 1 MB on the disk.
make_png() {
  python3 - "$1" "$2" "$3" <<'PY'
import struct, sys, zlib
path, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
motif = []
for y in range(256):
    row = bytearray()
    for x in range(256):
        ring = ((x - 128) ** 2 + (y - 128) ** 2) // 64
        row += bytes(((x * 3) & 255, (y * 5) & 255, (ring * 7) & 255, 255 if ring < 200 else (x + y) & 255))
    motif.append(bytes(row))
same = b"\2" + bytes(width * 4)  # filter "up" with no difference
packer = zlib.compressobj(9)
data = bytearray()
for y in range(height):
    if y % 64 == 0:
        data += packer.compress(b"\0" + (motif[(y // 64) % 256] * (width // 256 + 1))[: width * 4])
    else:
        data += packer.compress(same)
data += packer.flush()
with open(path, "wb") as out:
    out.write(b"\x89PNG\r\n\x1a\n")
    out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
    out.write(chunk(b"IDAT", bytes(data)))
    out.write(chunk(b"IEND", b""))
PY
}
make_png "$work/small.png" 256 256
make_png "$work/square.png" 16384 16384
make_png "$work/wide.png" 65535 4096

# One task: median wall time and largest peak memory over the rounds.
run_task() {
  local name=$1
  shift
  local times=() rss=()
  for ((r = 0; r < rounds; r++)); do
    rm -rf "$work/out" && mkdir "$work/out"
    /usr/bin/time -v -o "$work/time.txt" "$bin" -q -i "$work/photos/" -o "$work/out/" -c jpg "$@"
    times+=("$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s}' "$work/time.txt")")
    rss+=("$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")")
  done
  local median peak
  median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((rounds + 1) / 2))p")
  peak=$(printf '%s\n' "${rss[@]}" | sort -n | tail -1)
  printf '| %-44s | %7.2f s | %7.3f s | %6.0f MB |\n' "$name" "$median" "$(echo "$median / $count" | bc -l)" \
    "$(echo "$peak / 1024" | bc -l)"
  last_time=$median
  last_peak_mb=$(echo "$peak / 1024" | bc -l)
}

echo "$count photos of $size, median of $rounds runs, $(nproc) processors"
echo
echo "| watermark picture                            | wall      | per photo | peak memory |"
echo "|---|---|---|---|"
run_task "none"
run_task "256 x 256" --wm-image="$work/small.png"
small=$last_time
run_task "16384 x 16384 ($(($(stat -c %s "$work/square.png") / 1024)) KB)" --wm-image="$work/square.png"
square=$last_time
square_peak=$last_peak_mb
run_task "256 x 256, turned by 45" --wm-image="$work/small.png" --wm-image-rotation=45
small_turned=$last_time
run_task "65535 x 4096, turned by 45" --wm-image="$work/wide.png" --wm-image-rotation=45
wide_turned=$last_time
wide_peak=$last_peak_mb

status=0
check() {
  local what=$1 ok=$2
  if [ "$ok" = 1 ]; then echo "ok: $what"; else echo "NOT MET: $what"; status=1; fi
}
echo
check "16384 x 16384: peak under 400 MB" "$(echo "$square_peak < 400" | bc -l)"
check "16384 x 16384: time per photo within 3 x the 256 x 256 picture's" "$(echo "$square <= 3 * $small" | bc -l)"
# A turned picture is cut to the photo's diagonal and turned for every photo, so its
# cost grows with the photo, not with the picture: shown, not checked.
echo "65535 x 4096 turned: $(echo "$wide_turned / $small_turned" | bc -l | cut -c1-4) x the turned 256 x 256 picture's time, peak $(printf %.0f "$wide_peak") MB"
exit $status
