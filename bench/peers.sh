#!/usr/bin/env bash
# Runs the same conversions with quillmer and with other command-line image tools
# (GraphicsMagick, ImageMagick 6, libvips, libjpeg-turbo's djpeg) on the same generated
# photos, and prints wall time, CPU time, peak memory and output size side by side.
# bench/README.md explains the tasks and how to read the table.
#
#   bench/peers.sh [--quick] [--results=FILE] [--quillmer=PATH] [--runs=N] [--big=N]
#                  [--small=N] [--tasks=LIST]
#
# Full mode: 20 photos of 4000 x 3000 and 200 of about one megapixel, one warm-up round
# and 5 measured rounds. --quick: two pictures of 1024 x 768 (and two of 640 x 480 for
# the many-small-pictures task), one round without warm-up; every task and tool runs
# once and the exit status is 1 when any tool failed. Installs the peer tools from
# Debian when they are missing (as root) and builds quillmer in Release in build-bench/
# unless --quillmer names a built program.
# shellcheck disable=SC2016  # the measured scripts are written with their own $variables
set -euo pipefail
shopt -s inherit_errexit nullglob
export LC_ALL=C
caller=$PWD
self=$(realpath "$0")
cd "$(dirname "$self")/.."
root=$PWD

usage() {
  sed -n '2,15p' "$self" | sed 's/^# \{0,1\}//'
  cat <<'EOF'

Options:
  --quick            two small pictures, one round, every task and tool once
  --results=FILE     where the Markdown table goes (default bench/results/peers-DATE.md,
                     peers-DATE-quick.md in quick mode)
  --quillmer=PATH    measure this program instead of building one in build-bench/
  --runs=N           measured rounds after the warm-up (default 5)
  --big=N            how many 4000 x 3000 photos (default 20)
  --small=N          how many photos of about one megapixel (default 200)
  --tasks=LIST       comma-separated subset of: png,resize,tiff,frame,small,decode
EOF
}

quick=0
results=""
quillmer=""
runs=5
big_count=20
small_count=200
task_filter="png,resize,tiff,frame,small,decode"
for arg in "$@"; do
  case $arg in
    --quick) quick=1 ;;
    --results=*) results=${arg#*=} ;;
    --quillmer=*) quillmer=${arg#*=} ;;
    --runs=*) runs=${arg#*=} ;;
    --big=*) big_count=${arg#*=} ;;
    --small=*) small_count=${arg#*=} ;;
    --tasks=*) task_filter=${arg#*=} ;;
    -h | --help) usage; exit 0 ;;
    *) echo "peers: unknown option $arg" >&2; usage >&2; exit 2 ;;
  esac
done
# Paths given on the command line are taken from where the script was started.
if [ -n "$quillmer" ] && [[ $quillmer != /* ]]; then quillmer=$caller/$quillmer; fi
if [ -n "$results" ] && [[ $results != /* ]]; then results=$caller/$results; fi
for n in "$runs" "$big_count" "$small_count"; do
  [[ $n =~ ^[1-9][0-9]*$ ]] || { echo "peers: counts must be positive whole numbers" >&2; exit 2; }
done

if ((quick)); then
  big_count=2 big_w=1024 big_h=768
  small_count=2 small_w=640 small_h=480
  warmups=0 runs=1
else
  big_w=4000 big_h=3000
  small_w=1152 small_h=864
  warmups=1
fi
if [ -z "$results" ]; then
  results=bench/results/peers-$(date +%F).md
  if ((quick)); then results=${results%.md}-quick.md; fi
fi

# ---- peer tools ----------------------------------------------------------------------

peer_packages=(graphicsmagick imagemagick libvips-tools libjpeg-turbo-progs time fontconfig fonts-liberation)
missing=()
for p in "${peer_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "peers: missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  echo "peers: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# ImageMagick by its versioned names: a plain `convert` may belong to GraphicsMagick's
# compatibility package or to another wrapper earlier in PATH.
find_tool() {
  local name
  for name in "$@"; do
    if command -v "$name" >/dev/null; then command -v "$name"; return; fi
  done
  echo "peers: none of $* found" >&2
  exit 1
}
IM_CONVERT=$(find_tool convert-im6.q16 convert-im6)
IM_MOGRIFY=$(find_tool mogrify-im6.q16 mogrify-im6)
IM_IDENTIFY=$(find_tool identify-im6.q16 identify-im6)
GM=$(find_tool gm)
VIPS=$(find_tool vips)
VIPSHEADER=$(find_tool vipsheader)
VIPSTHUMBNAIL=$(find_tool vipsthumbnail)
DJPEG=$(find_tool djpeg)
TIME=/usr/bin/time
WM_FONT_FILE=$(fc-match -f '%{file}' Arial)

# ---- quillmer -------------------------------------------------------------------------

if [ -z "$quillmer" ]; then
  bash scripts/setup.sh
  echo "peers: building quillmer (Release) in build-bench/" >&2
  build_log=$(mktemp)
  if ! { cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPICTAVON_TESTS=OFF &&
    cmake --build build-bench -j2 --target quillmer; } >"$build_log" 2>&1; then
    cat "$build_log" >&2
    rm -f "$build_log"
    exit 1
  fi
  rm -f "$build_log"
  quillmer=$root/build-bench/quillmer
fi
quillmer=$(realpath "$quillmer")
[ -x "$quillmer" ] || { echo "peers: $quillmer is not a program" >&2; exit 1; }

work=$(mktemp -d /dev/shm/pictavon-peers-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts" "$work/out" "$work/logs"
# quillmer's single-instance lock lives in XDG_RUNTIME_DIR: a private one keeps other
# copies running on the machine from stopping the measured ones.
export XDG_RUNTIME_DIR=$work

# ---- pictures -------------------------------------------------------------------------

# shellcheck source=SCRIPTDIR/lib/pictures.sh
source bench/lib/pictures.sh
big_dir=$(picture_set photo "$big_count" "$big_w" "$big_h")
small_dir=$(picture_set small "$small_count" "$small_w" "$small_h")

# ---- tasks and tools ------------------------------------------------------------------
#
# Every measured command is a small bash script, run as `bash SCRIPT INPUT_DIR OUTPUT_DIR`
# so that all tools pay the same shell start-up. Batch scripts hand every file to one
# process; per-file scripts start one process per file from the same loop.

task_ids=() task_title=() task_set=() task_check=()
tool_keys=()                  # "task/n", in table order
declare -A tool_task tool_label tool_group tool_note tool_script

add_task() { # id title set(big|small) check(png|tiff|resize|frame|none)
  local i=${#task_ids[@]}
  task_ids[i]=$1 task_title[i]=$2 task_set[i]=$3 task_check[i]=$4
}
add_tool() { # task group(batch|file|ref-batch|ref-file|floor) label note script-text
  local key=$1/${#tool_keys[@]}
  tool_keys+=("$key")
  tool_task[$key]=$1 tool_group[$key]=$2 tool_label[$key]=$3 tool_note[$key]=$4
  tool_script[$key]=$work/scripts/${#tool_keys[@]}.sh
  printf '%s\n' "$5" >"${tool_script[$key]}"
}
# A word as it is, in single quotes, or in double quotes: the most readable shell quoting.
q() {
  if [[ $1 =~ ^[A-Za-z0-9_./:=,+%@-]+$ ]]; then
    printf '%s' "$1"
  elif [[ $1 != *"'"* ]]; then
    printf "'%s'" "$1"
  else
    local s=${1//\\/\\\\}
    s=${s//\"/\\\"} s=${s//\$/\\\$} s=${s//\`/\\\`}
    printf '"%s"' "$s"
  fi
}
# The script text of a batch run: COMMAND runs in the input folder, "$out" is the output folder.
batch() { printf 'set -e\nin=$1 out=$2\ncd "$in"\n%s\n' "$1"; }
# The script text of a per-file run: COMMAND runs for each "$f", with "$n" its name without
# .jpg; PROLOGUE and EPILOGUE, when given, run once before and after the loop.
per_file() {
  printf 'set -e\nin=$1 out=$2\n'
  [ -z "${2:-}" ] || printf '%s\n' "$2"
  printf 'for f in "$in"/*.jpg; do\n  n=${f##*/} n=${n%%.jpg}\n  %s\ndone\n' "$1"
  [ -z "${3:-}" ] || printf '%s\n' "$3"
}

Q=$(q "$quillmer")
# quillmer converts one file per processor at once unless told otherwise. Its batch rows
# run with one job, like the single-threaded peers; the "quillmer, N jobs" rows show the
# same batch with a job per processor.
cpus=$(nproc)
QJ="$Q --jobs=$cpus"
Q="$Q --jobs=1"
jobs_label="quillmer, $cpus jobs"
GMq=$(q "$GM")
IMC=$(q "$IM_CONVERT")
IMM=$(q "$IM_MOGRIFY")
V=$(q "$VIPS")
VT=$(q "$VIPSTHUMBNAIL")

# The tools' options for each task, chosen to give the same output.
q_png="-c png --png-compression=none"
# GraphicsMagick 1.3 cannot write stored (uncompressed) PNG blocks: its lowest levels
# are Huffman-only. -quality 1 is its fastest and largest setting.
gm_png="-quality 1"
im_png="-define png:compression-level=0 -define png:compression-filter=0 -define png:compression-strategy=0"
vips_png="[compression=0,filter=none]"

jpg_out="-quality 95 -sampling-factor 1x1 -define jpeg:optimize-coding=false"
vips_jpg="[Q=95,optimize_coding=false,subsample_mode=off]"
q_jpg="-c jpg --jpg-quality=95 --jpg-chroma=none --jpg-save-as=standard"

q_resize="$q_jpg --width=800 --height=600 --resize-algorithm=bicubic"
magick_resize="-filter Mitchell -resize 800x600! $jpg_out"
# The decoder's size hint for the shrink-on-load references: twice the target, but never
# above the picture's own size (libjpeg-turbo would decode larger than stored).
size_hint=1600x1200
if ((big_w < 1600 || big_h < 1200)); then size_hint=${big_w}x$big_h; fi
scale_x=$(awk -v a=800 -v b="$big_w" 'BEGIN { printf "%.10g", a / b }')
scale_y=$(awk -v a=600 -v b="$big_h" 'BEGIN { printf "%.10g", a / b }')

q_tiff="-c tiff --tiff-compression=none"

wm_text="Pictavon benchmark"
q_frame="$q_jpg --fr-solid-left=10 --fr-solid-right=10 --fr-solid-top=10 --fr-solid-bottom=10"
q_frame+=" $(q "--wm-text=$wm_text") --wm-font=Arial --wm-font-size=14 --wm-font-color=FFFFFF"
q_frame+=" --wm-text-position=bottomright --wm-text-x-offset=10 --wm-text-y-offset=10"
W=$big_w H=$big_h
frame_rects="rectangle 0,0 $((W - 1)),9 rectangle 0,$((H - 10)) $((W - 1)),$((H - 1))"
frame_rects+=" rectangle 0,10 9,$((H - 11)) rectangle $((W - 10)),10 $((W - 1)),$((H - 11))"
# quillmer sets 14-point type at 96 dpi; ImageMagick and GraphicsMagick count points at 72.
magick_frame="+antialias -fill black -draw $(q "$frame_rects") -font $(q "$WM_FONT_FILE") -pointsize 18.67"
magick_frame+=" -fill white -draw $(q "gravity SouthEast text 10,10 '$wm_text'") $jpg_out"
# libvips: the frame and the (thresholded, unsmoothed) text are drawn once into a mask
# and an ink picture in the run's scratch folder; each file is then one ifthenelse.
vips_frame_prepare="p=\$out.prep; mkdir -p \"\$p\"
$V text \"\$p/t.v\" $(q "$wm_text") --font 'Arial 14' --dpi 96
$V relational_const \"\$p/t.v\" \"\$p/m.v\" moreeq 128
tw=\$($(q "$VIPSHEADER") -f width \"\$p/m.v\") th=\$($(q "$VIPSHEADER") -f height \"\$p/m.v\")
x=\$(($W - 10 - tw)) y=\$(($H - 10 - th))
$V black \"\$p/z.v\" $((W - 20)) $((H - 20))
$V embed \"\$p/z.v\" \"\$p/f.v\" 10 10 $W $H --extend white
$V insert \"\$p/f.v\" \"\$p/m.v\" \"\$p/mask.v\" \$x \$y
$V black \"\$p/b.v\" $W $H
$V insert \"\$p/b.v\" \"\$p/m.v\" \"\$p/i.v\" \$x \$y
$V bandjoin \"\$p/i.v \$p/i.v \$p/i.v\" \"\$p/ink.v\""

in_dir_of() { if [ "${task_set[$1]}" = small ]; then echo "$small_dir"; else echo "$big_dir"; fi; }

wants() { [[ ,$task_filter, == *,$1,* ]]; }

if wants png; then
  add_task png "JPEG to PNG, no compression" big png
  add_tool png batch quillmer "" "$(batch "$Q -q -i \"\$in/\" -o \"\$out/\" $q_png")"
  add_tool png batch "$jobs_label" "" "$(batch "$QJ -q -i \"\$in/\" -o \"\$out/\" $q_png")"
  add_tool png batch "gm mogrify" "Huffman-only, see notes" "$(batch "$GMq mogrify -output-directory \"\$out\" -format png $gm_png *.jpg")"
  add_tool png batch "ImageMagick mogrify" "" "$(batch "$IMM -path \"\$out\" -format png $im_png *.jpg")"
  add_tool png file quillmer "" "$(per_file "$Q -q -i \"\$f\" -o \"\$out/\" $q_png")"
  add_tool png file vips "" "$(per_file "$V copy \"\$f\" \"\$out/\$n.png$vips_png\"")"
  add_tool png file "ImageMagick convert" "" "$(per_file "$IMC \"\$f\" $im_png \"\$out/\$n.png\"")"
fi

if wants resize; then
  add_task resize "JPEG to JPEG 800 x 600 (Mitchell, quality 95, 4:4:4, standard Huffman tables)" big resize
  add_tool resize batch quillmer "" "$(batch "$Q -q -i \"\$in/\" -o \"\$out/\" $q_resize")"
  add_tool resize batch "$jobs_label" "" "$(batch "$QJ -q -i \"\$in/\" -o \"\$out/\" $q_resize")"
  add_tool resize batch "gm mogrify" "" "$(batch "$GMq mogrify -output-directory \"\$out\" -format jpg $magick_resize *.jpg")"
  add_tool resize batch "ImageMagick mogrify" "" "$(batch "$IMM -path \"\$out\" -format jpg $magick_resize *.jpg")"
  # GraphicsMagick takes the decoder's size hint from -size; it ignores -define jpeg:size.
  add_tool resize ref-batch "gm mogrify" "shrink-on-load: -size $size_hint" \
    "$(batch "$GMq mogrify -output-directory \"\$out\" -size $size_hint -format jpg $magick_resize *.jpg")"
  add_tool resize ref-batch "ImageMagick mogrify" "shrink-on-load: jpeg:size=$size_hint" \
    "$(batch "$IMM -path \"\$out\" -define jpeg:size=$size_hint -format jpg $magick_resize *.jpg")"
  add_tool resize ref-batch vipsthumbnail "shrink-on-load, Lanczos 3" \
    "$(batch "$VT --size 800x600! -o \"\$out/%s.jpg$vips_jpg\" *.jpg")"
  # quillmer's own shrink-on-load: the decoder reduces to 1/4 (1000 x 750), then bicubic.
  add_tool resize ref-batch quillmer "shrink-on-load: --fast-resize" \
    "$(batch "$Q -q -i \"\$in/\" -o \"\$out/\" $q_resize --fast-resize")"
  add_tool resize ref-batch "$jobs_label" "shrink-on-load: --fast-resize" \
    "$(batch "$QJ -q -i \"\$in/\" -o \"\$out/\" $q_resize --fast-resize")"
  add_tool resize file quillmer "" "$(per_file "$Q -q -i \"\$f\" -o \"\$out/\" $q_resize")"
  add_tool resize file vips "resize, gap 0" \
    "$(per_file "$V resize \"\$f\" \"\$out/\$n.jpg$vips_jpg\" $scale_x --vscale $scale_y --kernel mitchell --gap 0")"
  add_tool resize file "ImageMagick convert" "" "$(per_file "$IMC \"\$f\" $magick_resize \"\$out/\$n.jpg\"")"
  add_tool resize ref-file "ImageMagick convert" "shrink-on-load: jpeg:size=$size_hint" \
    "$(per_file "$IMC -define jpeg:size=$size_hint \"\$f\" $magick_resize \"\$out/\$n.jpg\"")"
  add_tool resize ref-file vipsthumbnail "shrink-on-load, Lanczos 3" \
    "$(per_file "$VT \"\$f\" --size 800x600! -o \"\$out/%s.jpg$vips_jpg\"")"
  add_tool resize ref-file quillmer "shrink-on-load: --fast-resize" \
    "$(per_file "$Q -q -i \"\$f\" -o \"\$out/\" $q_resize --fast-resize")"
fi

if wants tiff; then
  add_task tiff "JPEG to TIFF, uncompressed" big tiff
  add_tool tiff batch quillmer "" "$(batch "$Q -q -i \"\$in/\" -o \"\$out/\" $q_tiff")"
  add_tool tiff batch "$jobs_label" "" "$(batch "$QJ -q -i \"\$in/\" -o \"\$out/\" $q_tiff")"
  add_tool tiff batch "gm mogrify" "" "$(batch "$GMq mogrify -output-directory \"\$out\" -format tif -compress None *.jpg")"
  add_tool tiff batch "ImageMagick mogrify" "" "$(batch "$IMM -path \"\$out\" -format tif -compress None *.jpg")"
  add_tool tiff file quillmer "" "$(per_file "$Q -q -i \"\$f\" -o \"\$out/\" $q_tiff")"
  add_tool tiff file vips "" "$(per_file "$V copy \"\$f\" \"\$out/\$n.tif[compression=none]\"")"
  add_tool tiff file "ImageMagick convert" "" "$(per_file "$IMC \"\$f\" -compress None \"\$out/\$n.tif\"")"
fi

if wants frame; then
  add_task frame "JPEG to JPEG with a 10-pixel black frame and a text watermark (quality 95, 4:4:4)" big frame
  add_tool frame batch quillmer "" "$(batch "$Q -q -i \"\$in/\" -o \"\$out/\" $q_frame")"
  add_tool frame batch "$jobs_label" "" "$(batch "$QJ -q -i \"\$in/\" -o \"\$out/\" $q_frame")"
  add_tool frame batch "gm mogrify" "" "$(batch "$GMq mogrify -output-directory \"\$out\" -format jpg $magick_frame *.jpg")"
  add_tool frame batch "ImageMagick mogrify" "" "$(batch "$IMM -path \"\$out\" -format jpg $magick_frame *.jpg")"
  add_tool frame file quillmer "" "$(per_file "$Q -q -i \"\$f\" -o \"\$out/\" $q_frame")"
  add_tool frame file vips "mask drawn once, then ifthenelse" \
    "$(per_file "$V ifthenelse \"\$p/mask.v\" \"\$p/ink.v\" \"\$f\" \"\$out/\$n.jpg$vips_jpg\"" \
      "$vips_frame_prepare" "rm -rf \"\$p\"")"
  add_tool frame file "ImageMagick convert" "" "$(per_file "$IMC \"\$f\" $magick_frame \"\$out/\$n.jpg\"")"
fi

if wants small; then
  add_task small "Many small pictures: JPEG to PNG, no compression" small png
  add_tool small batch quillmer "" "$(batch "$Q -q -i \"\$in/\" -o \"\$out/\" $q_png")"
  add_tool small batch "$jobs_label" "" "$(batch "$QJ -q -i \"\$in/\" -o \"\$out/\" $q_png")"
  add_tool small batch "gm mogrify" "Huffman-only, see notes" "$(batch "$GMq mogrify -output-directory \"\$out\" -format png $gm_png *.jpg")"
  add_tool small batch "ImageMagick mogrify" "" "$(batch "$IMM -path \"\$out\" -format png $im_png *.jpg")"
  add_tool small file quillmer "" "$(per_file "$Q -q -i \"\$f\" -o \"\$out/\" $q_png")"
  add_tool small file vips "" "$(per_file "$V copy \"\$f\" \"\$out/\$n.png$vips_png\"")"
  add_tool small file "ImageMagick convert" "" "$(per_file "$IMC \"\$f\" $im_png \"\$out/\$n.png\"")"
fi

if wants decode; then
  add_task decode "Decode only (the floor), large photos" big none
  add_tool decode floor djpeg "to /dev/null" "$(per_file "$(q "$DJPEG") -outfile /dev/null \"\$f\"")"
  add_task decode-small "Decode only (the floor), small photos" small none
  add_tool decode-small floor djpeg "to /dev/null" "$(per_file "$(q "$DJPEG") -outfile /dev/null \"\$f\"")"
fi

[ ${#task_ids[@]} -gt 0 ] || { echo "peers: no task selected by --tasks=$task_filter" >&2; exit 2; }

# ---- measuring ------------------------------------------------------------------------

# shellcheck source=SCRIPTDIR/lib/stats.sh
source bench/lib/stats.sh

declare -A walls cpus rsss out_bytes failed notes
failures=0

# Checks on one finished run's outputs; prints what is wrong, nothing when all is well.
check_outputs() { # check out count width height
  local check=$1 out=$2 count=$3 width=$4 height=$5
  local files=("$out"/*)
  [ "$check" = none ] && return
  if [ ${#files[@]} -ne "$count" ]; then
    echo "${#files[@]} output files for $count inputs"
    return
  fi
  local first=${files[0]} smallest
  case $check in
    png | tiff)
      smallest=$(stat -c %s "${files[@]}" | sort -n | head -1)
      if ((smallest < width * height * 3)); then
        echo "compressed: smallest output $smallest bytes, less than the $((width * height * 3)) bytes of its pixels"
      fi
      ;;
    resize)
      local got
      got=$("$IM_IDENTIFY" -format '%w x %h, %[jpeg:sampling-factor]' "$first" 2>&1 || true)
      [ "$got" = "800 x 600, 1x1,1x1,1x1" ] || echo "expected 800 x 600, 1x1,1x1,1x1; ${first##*/} is $got"
      ;;
    frame)
      local corner point
      for corner in "2 2" "$((width - 3)) $((height - 3))"; do
        # shellcheck disable=SC2086  # two coordinates
        point=$("$VIPS" getpoint "$first" $corner 2>&1 || true)
        if ! awk '{ for (i = 1; i <= NF; i++) if ($i + 0 > 40) exit 1; exit NF == 0 }' <<<"$point"; then
          echo "no black frame: pixel ($corner) of ${first##*/} is $point"
          break
        fi
      done
      ;;
  esac
}

run_tool() { # key round
  local key=$1 round=$2 t=${tool_task[$1]}
  local ti
  for ti in "${!task_ids[@]}"; do [ "${task_ids[$ti]}" = "$t" ] && break; done
  local in count width height
  in=$(in_dir_of "$ti")
  count=$(find "$in" -maxdepth 1 -name '*.jpg' | wc -l)
  if [ "${task_set[$ti]}" = small ]; then width=$small_w height=$small_h; else width=$big_w height=$big_h; fi
  local out=$work/out/run
  rm -rf "$out" "$out.prep"
  mkdir "$out"
  local log=$work/logs/${key//\//-}.log t0 t1 status=0
  t0=$EPOCHREALTIME
  "$TIME" -v -o "$work/time.txt" bash "${tool_script[$key]}" "$in" "$out" >"$log" 2>&1 || status=$?
  t1=$EPOCHREALTIME
  if ((status != 0)); then
    failed[$key]="exit status $status"
  else
    local problem=""
    if [ "${task_check[$ti]}" != none ] && [ "$(find "$out" -type f | wc -l)" -ne "$count" ]; then
      problem="$(find "$out" -type f | wc -l) output files for $count inputs"
      failed[$key]=$problem
    elif ((round == 0)); then
      problem=$(check_outputs "${task_check[$ti]}" "$out" "$count" "$width" "$height")
      [ -z "$problem" ] || notes[$key]=$problem
    fi
  fi
  if [ -n "${failed[$key]:-}" ]; then
    failures=$((failures + 1))
    echo "peers: FAILED on $t: ${tool_label[$key]}, $(group_text "${tool_group[$key]}"): ${failed[$key]}" >&2
    tail -5 "$log" | sed 's/^/    /' >&2
  elif ((round >= warmups)); then
    walls[$key]+="$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }') "
    cpus[$key]+="$(awk -F': ' '/User time|System time/ { s += $2 } END { printf "%.2f", s }' "$work/time.txt") "
    rsss[$key]+="$(awk -F': ' '/Maximum resident/ { printf "%.1f", $2 / 1024 }' "$work/time.txt") "
    out_bytes[$key]=$(find "$out" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
  fi
  rm -rf "$out" "$out.prep"
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
started=$(date '+%Y-%m-%d %H:%M:%S %z')
rounds=$((warmups + runs))
for ti in "${!task_ids[@]}"; do
  t=${task_ids[$ti]}
  keys=()
  for key in "${tool_keys[@]}"; do [ "${tool_task[$key]}" = "$t" ] && keys+=("$key"); done
  echo "peers: ${task_title[$ti]}: ${#keys[@]} tools x $rounds rounds" >&2
  for ((r = 0; r < rounds; r++)); do
    # The tools take turns, and the order shifts by one each round.
    for ((k = 0; k < ${#keys[@]}; k++)); do
      key=${keys[$(((k + r) % ${#keys[@]}))]}
      [ -n "${failed[$key]:-}" ] && continue
      run_tool "$key" "$r"
    done
  done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# ---- the table ------------------------------------------------------------------------

group_text() {
  case $1 in
    batch) echo "one process" ;;
    file) echo "process per file" ;;
    ref-batch) echo "one process, reference" ;;
    ref-file) echo "process per file, reference" ;;
    floor) echo "floor" ;;
  esac
}
# The quillmer row that a tool's wall time is divided by: same task, same way of running.
quillmer_key() { # key
  local k want
  case ${tool_group[$1]} in
    batch | ref-batch) want="batch" ;;
    file | ref-file) want="file" ;;
    *) return ;;
  esac
  for k in "${tool_keys[@]}"; do
    if [ "${tool_task[$k]}" = "${tool_task[$1]}" ] && [ "${tool_group[$k]}" = "$want" ] &&
      [ "${tool_label[$k]}" = quillmer ]; then
      echo "$k"
      return
    fi
  done
}

cpu_model=$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)
versions() {
  echo "- quillmer: $("$quillmer" -v 2>&1 | head -1) ($quillmer)"
  echo "- GraphicsMagick: $("$GM" version | head -1)"
  echo "- ImageMagick: $("$IM_CONVERT" -version | head -1 | sed 's/^Version: //')"
  echo "- libvips: $("$VIPS" --version)"
  echo "- djpeg: libjpeg-turbo $(dpkg-query -W -f='${Version}' libjpeg-turbo-progs)"
}

table() {
  echo "# quillmer and peer tools, side by side"
  echo
  echo "- $( ((quick)) && echo "Quick mode (checks that every tool runs; the times mean nothing)" || echo "Full mode"),"\
    "started $started; each tool ran $warmups warm-up and $runs measured round(s)."
  echo "- Machine: $cpu_model, $(nproc) cores, $(uname -r), Debian $(cat /etc/debian_version);"\
    "load average $load_before before, $load_after after."
  echo "- Pictures (memory-backed storage): $big_count of $big_w x $big_h and $small_count of"\
    "$small_w x $small_h, JPEG quality 90, 4:2:0 ($(basename "$big_dir"), $(basename "$small_dir"))."
  versions
  echo
  echo "Each cell: median (min–max) over the measured rounds. CPU = user + system time of every"
  echo "process of the run. Peak memory = the largest resident set of any single process."
  echo "The last column divides the tool's median wall time by quillmer's, run the same way"
  echo "(one process, or a process per file) on the same task."
  local ti t key qk
  for ti in "${!task_ids[@]}"; do
    t=${task_ids[$ti]}
    echo
    if [ "${task_set[$ti]}" = small ]; then
      echo "## ${task_title[$ti]}: $small_count pictures of $small_w x $small_h"
    else
      echo "## ${task_title[$ti]}: $big_count pictures of $big_w x $big_h"
    fi
    echo
    echo "| runs as | tool | wall s | CPU s | peak MB | output MB | wall ÷ quillmer |"
    echo "|---|---|---|---|---|---|---|"
    for key in "${tool_keys[@]}"; do
      [ "${tool_task[$key]}" = "$t" ] || continue
      local name=${tool_label[$key]}
      [ -z "${tool_note[$key]}" ] || name+=" (${tool_note[$key]})"
      [ -z "${notes[$key]:-}" ] || name+=" ⚠"
      if [ -n "${failed[$key]:-}" ]; then
        echo "| $(group_text "${tool_group[$key]}") | $name | failed: ${failed[$key]} | | | | |"
        continue
      fi
      local ratio="—"
      qk=$(quillmer_key "$key")
      if [ -n "$qk" ] && [ -n "${walls[$qk]:-}" ]; then
        # shellcheck disable=SC2086  # lists of numbers
        ratio=$(awk -v a="$(stat_median ${walls[$key]})" -v b="$(stat_median ${walls[$qk]})" \
          'BEGIN { if (b > 0) printf "%.2f", a / b; else print "—" }')
      fi
      local size="—"
      [ "${task_check[$ti]}" = none ] ||
        size=$(awk -v b="${out_bytes[$key]}" 'BEGIN { printf "%.1f", b / 1e6 }')
      # shellcheck disable=SC2086  # lists of numbers
      echo "| $(group_text "${tool_group[$key]}") | $name | $(stat_cell 2 ${walls[$key]}) |"\
        "$(stat_cell 2 ${cpus[$key]}) | $(stat_cell 0 ${rsss[$key]}) | $size | $ratio |"
    done
  done
  local any=0
  for key in "${tool_keys[@]}"; do [ -n "${notes[$key]:-}" ] && any=1; done
  if ((any)); then
    echo
    echo "## ⚠ Output checks that did not pass"
    echo
    for key in "${tool_keys[@]}"; do
      [ -n "${notes[$key]:-}" ] || continue
      echo "- ${tool_task[$key]}, ${tool_label[$key]} ($(group_text "${tool_group[$key]}")): ${notes[$key]}"
    done
  fi
  echo
  echo "## Commands"
  echo
  echo "Each run is \`bash SCRIPT INPUT_FOLDER OUTPUT_FOLDER\` with a fresh, empty output folder."
  for ti in "${!task_ids[@]}"; do
    t=${task_ids[$ti]}
    echo
    echo "### $t"
    for key in "${tool_keys[@]}"; do
      [ "${tool_task[$key]}" = "$t" ] || continue
      echo
      echo "${tool_label[$key]}, $(group_text "${tool_group[$key]}")${tool_note[$key]:+ (${tool_note[$key]})}:"
      echo
      echo '```sh'
      grep -v -e '^set -e$' -e '^in=\$1 out=\$2$' "${tool_script[$key]}"
      echo '```'
    done
  done
}

mkdir -p "$(dirname "$results")"
table >"$results"
# The commands are in the file; the terminal gets the tables.
sed '/^## Commands$/,$d' "$results"
echo "peers: results written to $results" >&2
if ((failures > 0)); then
  echo "peers: $failures tool run(s) failed" >&2
  exit 1
fi
