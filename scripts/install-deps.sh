#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and runs with, when
# any of them is missing. Needs root (or sudo) only when something is missing.
set -euo pipefail

packages=(
  cmake g++ pkg-config ninja-build
  libjpeg62-turbo-dev libjpeg-turbo-progs
  libfreetype-dev libfontconfig-dev
  fonts-dejavu-core fonts-liberation2 fonts-nanum fonts-lato
  qt6-base-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libpixman-1-dev
  clang libclang-rt-dev
  xvfb xauth
  zlib1g-dev dpkg-dev file desktop-file-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
