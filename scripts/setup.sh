#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
# Runs apt-get update once and installs only what is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libfreeimage-dev libdevil-dev
  libcairo2-dev libpango1.0-dev libpng-dev zlib1g-dev libjpeg-dev libtiff-dev libdeflate-dev liblcms2-dev
  libjxr-dev libjxr-tools libopenjp2-7-dev
  libarchive-dev libwxgtk3.2-dev
  fonts-liberation fonts-dejavu-core
  libgtest-dev
  python3-pil imagemagick netpbm libvips-tools
  xvfb xauth openbox
  desktop-file-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
