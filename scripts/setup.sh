#!/usr/bin/env bash
# Installs every Debian 12 package that Nuvra's build, the program and its tests need.
# Idempotent and non-interactive: asks apt only for what is missing, and runs
# `apt-get update` only when something is.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git
  # media I/O
  libavformat-dev libavcodec-dev libavfilter-dev libavdevice-dev libavutil-dev
  libswscale-dev libswresample-dev ffmpeg
  libbluray-dev libheif-dev libraw-dev libjpeg62-turbo-dev libturbojpeg0-dev
  libpng-dev libgif-dev libtiff-dev libwebp-dev libopenexr-dev librsvg2-dev
  # window, input, GPU, headset
  libsdl2-dev libx11-dev libvulkan-dev glslc mesa-vulkan-drivers vulkan-tools
  libopenxr-dev libopenxr-loader1
  # text
  libharfbuzz-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core
  # data, logging, network
  nlohmann-json3-dev libspdlog-dev libfmt-dev libcurl4-openssl-dev
  libpugixml-dev libexpat1-dev
  zlib1g-dev libzstd-dev liblzma-dev libarchive-dev libuchardet-dev libfftw3-dev
  # sound, secrets, desktop bus
  libasound2-dev libpulse-dev libsecret-1-dev libglib2.0-dev
  # tests
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth imagemagick
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi

echo "setup: installing ${#missing[@]} package(s): ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
