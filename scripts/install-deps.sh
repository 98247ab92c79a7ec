#!/usr/bin/env bash
# Installs the Debian 12 packages the tool needs: `build` to build and run it,
# `windows` to build the Windows program (scripts/build-windows.sh) on top,
# `test` for the whole test suite, the Windows one under Wine included.
set -euo pipefail
build_packages=(
  cmake ninja-build g++ pkg-config
  tcl8.6-dev tk8.6-dev tkdnd
  libmupdf-dev libjbig2dec0-dev libopenjp2-7-dev libjpeg-dev zlib1g-dev libdeflate-dev
  libfreetype-dev libharfbuzz-dev libgumbo-dev libmujs-dev
  libqrencode-dev libicu-dev libx11-dev
  qpdf fonts-wqy-microhei fontconfig xdg-utils
)
windows_packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  libz-mingw-w64-dev nasm dpkg-dev zip
)
test_packages=(
  libgtest-dev libgmock-dev
  xvfb xdotool x11-utils imagemagick zbar-tools mupdf-tools poppler-utils python3-pypdf jq
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 clang-format
  clang libclang-rt-14-dev
  wine64 unzip googletest locales
  evilwm
)
packages=("${build_packages[@]}")
case "${1:-build}" in
  windows) packages+=("${windows_packages[@]}") ;;
  test) packages+=("${windows_packages[@]}" "${test_packages[@]}") ;;
esac

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# CI always refreshes the package lists, as a fresh machine must.
if [ ${#missing[@]} -gt 0 ] || [ -n "${CI:-}" ]; then
  $sudo apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
