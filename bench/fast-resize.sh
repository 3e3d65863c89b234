#!/usr/bin/env bash
# How far the pixels of --fast-resize are from a whole decode: converts 4000 x 3000
# photos to PNG at a half, a quarter, 800 x 600 and an eighth of their size, with and
# without the option, and prints the mean difference per picture (in levels of 0 to 255,
# over every colour component) and the time of each run with one job.
#
#   bench/fast-resize.sh [--quillmer=PATH] [--results=FILE] [--photos=N]
#
# Two sets of pictures: the benchmark photos of bench/lib/pictures.sh (the repository's
# photos scaled up to fill 4000 x 3000, with noise: soft at the pixel level, like many
# camera pictures) and the same photos at their own resolution, mirrored out to 4000 x
# 3000 (every pixel as sharp as the original photo). Needs ImageMagick 6; builds
# quillmer in Release in build-bench/ unless --quillmer names a built program.
set -euo pipefail
export LC_ALL=C
caller=$PWD
cd "$(dirname "$(realpath "$0")")/.."

quillmer=""
results=""
photos=20
for arg in "$@"; do
  case $arg in
    --quillmer=*) quillmer=${arg#*=} ;;
    --results=*) results=${arg#*=} ;;
    --photos=*) photos=${arg#*=} ;;
    -h | --help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "fast-resize: unknown option $arg" >&2; exit 2 ;;
  esac
done
[[ $photos =~ ^[1-9][0-9]*$ ]] || { echo "fast-resize: --photos takes a positive whole number" >&2; exit 2; }
if [ -n "$quillmer" ] && [[ $quillmer != /* ]]; then quillmer=$caller/$quillmer; fi
if [ -n "$results" ] && [[ $results != /* ]]; then results=$caller/$results; fi
[ -n "$results" ] || results=bench/results/fast-resize-$(date +%F).md

IM_CONVERT=$(command -v convert-im6.q16 || command -v convert-im6) ||
  { echo "fast-resize: ImageMagick 6 is needed" >&2; exit 1; }
IM_COMPARE=$(command -v compare-im6.q16 || command -v compare-im6) ||
  { echo "fast-resize: ImageMagick 6 is needed" >&2; exit 1; }
export IM_CONVERT

if [ -z "$quillmer" ]; then
  cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPICTAVON_TESTS=OFF >/dev/null
  cmake --build build-bench -j2 --target quillmer >/dev/null
  quillmer=$PWD/build-bench/quillmer
fi

work=$(mktemp -d /dev/shm/pictavon-fast-resize-XXXXXX)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work

# shellcheck source=SCRIPTDIR/lib/pictures.sh
source bench/lib/pictures.sh
soft=$(picture_set photo "$photos" 4000 3000)
sharp=$work/sharp
mkdir -p "$sharp"
i=0
for source in "${PICTURE_SOURCES[@]}"; do
  "$IM_CONVERT" "$source" -auto-orient -strip -virtual-pixel mirror \
    -set option:distort:viewport 4000x3000+0+0 -distort SRT 0 +repage \
    -type TrueColor -sampling-factor 2x2,1x1,1x1 -interlace none -quality 90 "$sharp/sharp$i.jpg"
  i=$((i + 1))
done

# One run: folder, output folder, width, height, extra options. Prints the seconds.
run() {
  local in=$1 out=$2 width=$3 height=$4
  shift 4
  rm -rf "$out" && mkdir -p "$out"
  local t0 t1
  t0=$EPOCHREALTIME
  "$quillmer" -q --jobs=1 -i "$in/" -o "$out/" -c png --png-compression=zlib1 \
    --width="$width" --height="$height" "$@"
  t1=$EPOCHREALTIME
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }'
}

table() {
  echo "# --fast-resize against a whole decode"
  echo
  echo "- Started $(date '+%Y-%m-%d %H:%M:%S %z'); $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo),"\
    "$(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg) before."
  echo "- quillmer: $("$quillmer" -v 2>&1 | head -1) ($quillmer); bicubic filter, PNG outputs, one job."
  echo "- Soft: $photos benchmark photos ($(basename "$soft")); sharp: ${#PICTURE_SOURCES[@]} photos at their own"\
    "resolution, mirrored out to 4000 x 3000. All JPEG quality 90, 4:2:0."
  echo
  echo "Mean difference per picture in levels (0 to 255, every colour component): mean over the"
  echo "set, and the largest. Times: the whole set, without and with the option."
  echo
  echo "| pictures | target | decoded at | mean difference | largest | seconds without | seconds with |"
  echo "|---|---|---|---|---|---|---|"
  local set dir target w h scale whole fast f sum max n d
  for set in soft sharp; do
    if [ $set = soft ]; then dir=$soft; else dir=$sharp; fi
    for target in 2000x1500:1/2 1000x750:1/4 800x600:1/4 500x375:1/8; do
      w=${target%%x*} h=${target#*x} h=${h%%:*} scale=${target#*:}
      whole=$(run "$dir" "$work/whole" "$w" "$h")
      fast=$(run "$dir" "$work/fast" "$w" "$h" --fast-resize)
      sum=0 max=0 n=0
      for f in "$work"/whole/*.png; do
        d=$("$IM_COMPARE" -metric MAE "$f" "$work/fast/${f##*/}" null: 2>&1 | sed 's/.*(\(.*\))/\1/') || true
        d=$(awk -v v="$d" 'BEGIN { printf "%.4f", v * 255 }')
        sum=$(awk -v a="$sum" -v b="$d" 'BEGIN { print a + b }')
        max=$(awk -v a="$max" -v b="$d" 'BEGIN { print (b > a ? b : a) }')
        n=$((n + 1))
      done
      printf '| %s | %s x %s | %s | %.2f | %.2f | %s | %s |\n' "$set" "$w" "$h" "$scale" \
        "$(awk -v a="$sum" -v b="$n" 'BEGIN { print a / b }')" "$max" "$whole" "$fast"
    done
  done
}

mkdir -p "$(dirname "$results")"
table | tee "$results"
echo "fast-resize: results written to $results" >&2
