#!/usr/bin/env bash
# Installs the Debian packages the project needs, when any of them is missing.
# Needs root (or sudo) only when something is missing.
#   scripts/install-deps.sh          what building and running the programs needs
#   scripts/install-deps.sh --test   that, and what the tests, benchmarks and
#                                    package checks need
set -euo pipefail

# Building and running photostamp and photostamp-cli.
run_packages=(
  cmake g++ pkg-config ninja-build
  libjpeg62-turbo-dev
  libfreetype-dev libfontconfig-dev
  fonts-dejavu-core fonts-liberation2 fonts-nanum fonts-lato
  libharfbuzz-dev libfribidi-dev fonts-noto-color-emoji fonts-noto-core
  # Chinese characters beyond those the Korean faces carry (the text tests'
  # reference images are drawn with it)
  fonts-droid-fallback
  qt6-base-dev
  help2man
  libpng-dev libexif-dev
  # HEIC/HEIF and AVIF (with the HEVC and AV1 decoders), WebP, TIFF, and the
  # colour conversion of HEIF pictures described by nclx boxes
  libheif-dev libwebp-dev libtiff-dev liblcms2-dev
)

# The test command: test frameworks, sanitizer runtimes, reference tools and
# comparison libraries, the display server for the window tests, package checks.
test_packages=(
  libjpeg-turbo-progs
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libpixman-1-dev
  clang libclang-rt-dev
  xvfb xauth
  zlib1g-dev dpkg-dev file desktop-file-utils
  parallel
  lintian
  libimage-exiftool-perl
  # encoders that make the test and fuzz seed pictures
  libheif-examples webp libtiff-tools
)

packages=("${run_packages[@]}")
case "${1:-}" in
  --test) packages+=("${test_packages[@]}") ;;
  "") ;;
  *) echo "usage: $0 [--test]" >&2; exit 2 ;;
esac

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
