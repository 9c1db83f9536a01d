#!/usr/bin/env bash
# Installs the Debian packages that building and testing korvane need; skips
# what is already present. Runs as root (or through sudo when available).
set -euo pipefail
packages=(g++ cmake ninja-build libgtest-dev python3 man-db pkg-config libtinyxml2-dev libxml2-dev libxml2-utils)
# The PDF and PNG pages: cairo, pango, libtiff and libpng, and the fonts of
# the title block (Latin and Japanese).
packages+=(libcairo2-dev libpango1.0-dev libtiff-dev libpng-dev fonts-dejavu-core fonts-ipafont-gothic)
# The clients that judge the PDF and PNG pages in the tests.
packages+=(qpdf poppler-utils python3-pil imagemagick)
packages+=("$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null && sudo=sudo
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${missing[@]}" </dev/null
