#!/usr/bin/env bash
# Installs the Debian 12 packages that building (and, with --test, testing) needs.
# Idempotent and quiet: only missing packages are installed; sudo is used when not root.
set -euo pipefail

build_pkgs=(
  build-essential cmake ninja-build ccache pkg-config
  juce-modules-source-data
  libfreetype-dev libpng-dev libjpeg-dev zlib1g-dev libflac-dev libvorbis-dev libogg-dev
  libgl-dev libgl1-mesa-dev libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev libxcursor-dev
  # id3lib only tags the fixtures of the tests and benchmarks; the program reads tags with TagLib.
  libasound2-dev portaudio19-dev libmpg123-dev libid3-3.8.3-dev libtag1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core fontconfig-config libfontconfig-dev libgl1-mesa-dri
  # Bidirectional order and shaping of Arabic, Hebrew and the Indic scripts.
  libfribidi-dev libharfbuzz-dev
  librsvg2-bin libsdbus-c++-dev
  # Opus through libopusfile; AAC, ALAC, FLAC in Ogg and the rarer WAV/AIFF codings through FFmpeg.
  libopusfile-dev libavformat-dev libavcodec-dev libavutil-dev
  # Unicode folding for the song filter; the settings file's XML.
  libicu-dev libexpat1-dev
)
test_pkgs=(
  xvfb xauth xdotool imagemagick x11-utils lame flac vorbis-tools sox libmp3lame-dev
  clang libclang-rt-14-dev pulseaudio pulseaudio-utils libasound2-plugins
  desktop-file-utils appstream man-db dpkg-dev shared-mime-info
  fonts-wqy-microhei fonts-tlwg-loma-ttf
  # Devanagari for the shaping tests, and HarfBuzz's own renderer as their reference.
  fonts-lohit-deva libharfbuzz-bin
  dbus playerctl lintian procps
  # localedef compiles en_US.UTF-8 from its sources for the tests of the folder order.
  locales
  # The encoders that make the Opus and MP4 fixtures, and ffmpeg's reference decodes.
  opus-tools ffmpeg
)

pkgs=("${build_pkgs[@]}")
if [[ "${1:-}" == "--test" ]]; then pkgs+=("${test_pkgs[@]}"); fi

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
