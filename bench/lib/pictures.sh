# shellcheck shell=bash
# Photo-like test pictures for the benchmarks, generated from the repository's own photos
# and cached in memory-backed storage. Sourced by bench/peers.sh; needs ImageMagick 6.
#
#   picture_set NAME COUNT WIDTH HEIGHT   prints the folder that holds the set
#
# Each picture is one of the source photos, turned upright, scaled to fill WIDTH x HEIGHT
# and cropped (the crop's anchor and a mirror image vary from picture to picture), with
# Gaussian noise from a fixed seed, saved as a baseline JPEG at quality 90 with 4:2:0
# chroma and no metadata. The folder's name is a hash of everything that decides the
# bytes: this file, the set's settings, the source photos and the ImageMagick version, so
# a cached set is reused only when it would come out the same.

PICTURE_CACHE=${PICTURE_CACHE:-/dev/shm/pictavon-bench-pictures}
PICTURE_SOURCES=(
  tests/fixtures/jpeg/orient-1.jpg
  assets/samples/jet.jpg
  assets/samples/landscape.jpg
  tests/fixtures/jpeg/odd-size-1023x767.jpg
  assets/samples/landscape-turned.jpg
  tests/fixtures/jpeg/subsampling-444.jpg
)
PICTURE_GRAVITIES=(center north south east west)
PICTURE_LIB=${BASH_SOURCE[0]}

# One picture: index, output file, width, height.
picture_make() {
  local i=$1 out=$2 width=$3 height=$4
  local n=${#PICTURE_SOURCES[@]} g=${#PICTURE_GRAVITIES[@]}
  local source=${PICTURE_SOURCES[$((i % n))]}
  local gravity=${PICTURE_GRAVITIES[$((i / n % g))]}
  local mirror=()
  if (((i / n / g) % 2 == 1)); then mirror=(-flop); fi
  "$IM_CONVERT" "$source" -auto-orient -strip -resize "${width}x${height}^" \
    -gravity "$gravity" -extent "${width}x${height}" "${mirror[@]}" \
    -seed "$((i + 1))" -attenuate 0.2 +noise Gaussian \
    -type TrueColor -sampling-factor 2x2,1x1,1x1 -interlace none -quality 90 "$out"
}

picture_set() {
  local name=$1 count=$2 width=$3 height=$4
  local key
  key=$({
    echo "$name $count ${width}x${height}"
    sha256sum "$PICTURE_LIB" "${PICTURE_SOURCES[@]}" | cut -d' ' -f1
    "$IM_CONVERT" -version | head -1
  } | sha256sum | cut -c1-16)
  local dir=$PICTURE_CACHE/$name-${width}x$height-$count-$key
  if [ -f "$dir/.complete" ]; then
    echo "$dir"
    return
  fi
  echo "generating $count pictures of $width x $height into $dir" >&2
  rm -rf "$dir.part"
  mkdir -p "$dir.part"
  local i pids=()
  for ((i = 0; i < count; i++)); do
    picture_make "$i" "$dir.part/$(printf '%s%04d.jpg' "$name" "$i")" "$width" "$height" &
    pids+=($!)
    # Two at a time: the machine has two cores.
    if [ ${#pids[@]} -ge 2 ]; then
      wait "${pids[0]}"
      pids=("${pids[@]:1}")
    fi
  done
  for i in "${pids[@]}"; do wait "$i"; done
  touch "$dir.part/.complete"
  # A set of the same name and size made with other settings is out of date.
  rm -rf "$dir" "$PICTURE_CACHE/$name-${width}x$height-$count-"????????????????
  mv "$dir.part" "$dir"
  echo "$dir"
}
