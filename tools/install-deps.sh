#!/usr/bin/env bash
# Installs the Debian packages that building and testing korvane need; skips
# what is already present. Runs as root (or through sudo when available).
set -euo pipefail
packages=(g++ cmake ninja-build libgtest-dev python3 pkg-config libxml2-dev libxml2-utils)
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
