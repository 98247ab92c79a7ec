#!/usr/bin/env bash
# Makes the Windows program from this checkout with mingw-w64:
# build-windows/stage/ laid out as the distribution, and
# build-windows/Quirewell-win64.zip holding it under Quirewell\.
#
# The dependencies are cross-built once from Debian's own source packages
# (scripts/windows/build-deps.sh) and cached outside the clone, in a folder
# named after the source versions and a hash of the recipe
# (QW_WIN_CACHE, /var/cache/quirewell by default).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
bash scripts/install-deps.sh windows
host=x86_64-w64-mingw32

# Debian source packages, exactly these versions.
sources=(
  tcl8.6=8.6.13+dfsg-2
  tk8.6=8.6.13-2
  mupdf=1.21.1+ds2-1+deb12u1
  harfbuzz=6.0.0+dfsg-3
  freetype=2.12.1+dfsg-5+deb12u4
  jbig2dec=0.19-3
  libjpeg-turbo=1:2.1.5-2
  qrencode=4.1.1-1
  icu=72.1-3+deb12u1
  qpdf=11.3.0-1+deb12u1
  libdeflate=1.14-1
)
# The toolchain and the binary packages whose files go into the build.
toolchain_packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
  binutils-mingw-w64-x86-64 libz-mingw-w64-dev libgumbo-dev)

versions=$(printf '%s\n' "${sources[@]}"
  for p in "${toolchain_packages[@]}"; do dpkg-query -W -f='${Package}=${Version}\n' "$p"; done)
recipe=$(cat scripts/windows/build-deps.sh scripts/windows/toolchain.cmake \
  scripts/windows/gumbo_stub.c scripts/windows/mupdf/CMakeLists.txt | sha256sum | cut -c1-12)
root=${QW_WIN_CACHE:-/var/cache/quirewell}
deps=$root/win-deps-$(sha256sum <<<"$versions" | cut -c1-12)-$recipe
mkdir -p "$root"

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo

# Downloads the source packages through a temporary deb-src list made from
# the machine's own binary list; the list is gone again afterwards, even when
# a download fails.
src_list=/etc/apt/sources.list.d/quirewell-deb-src.sources
remove_src_list() {
  [ -e "$src_list" ] || return 0
  $sudo rm -f "$src_list"
  $sudo apt-get update -qq || true
}
fetch_sources() {
  local dir=$1
  mkdir -p "$dir"
  trap remove_src_list EXIT
  sed -n '/^Types:/s/\bdeb\b/deb-src/;p' /etc/apt/sources.list.d/debian.sources |
    $sudo tee "$src_list" >/dev/null
  $sudo apt-get update -qq
  # qrencode's .dsc names a Debian tarball that is not served; its upstream
  # tarball is, and that is what the build unpacks: a failed download is
  # judged by the files that arrived.
  (cd "$dir" && for s in "${sources[@]}"; do
    apt-get source --download-only -qq "$s" >/dev/null 2>&1 || true
  done)
  remove_src_list
}

build_deps() {
  local src=$root/win-sources-$(sha256sum <<<"${sources[*]}" | cut -c1-12)
  local have=1
  for s in "${sources[@]}"; do
    local name=${s%%=*} version=${s#*=}
    [ -e "$src/${name}_${version#*:}.dsc" ] || have=0
  done
  [ $have = 1 ] || fetch_sources "$src"
  for s in "${sources[@]}"; do
    local name=${s%%=*} version=${s#*=}
    [ -e "$src/${name}_${version#*:}.dsc" ] || { echo "windows: source of $s not served"; exit 1; }
  done
  local tmp=$deps.tmp.$$
  rm -rf "$tmp"
  echo "windows: building the dependencies into $deps (logs in $tmp/work)"
  local start=$SECONDS
  bash scripts/windows/build-deps.sh "$tmp/prefix" "$src" "$tmp/work"
  printf '%s\n' "$versions" >"$tmp/prefix/versions.txt"
  mv "$tmp/prefix" "$deps"
  rm -rf "$tmp"
  echo "windows: dependencies built in $((SECONDS - start)) s"
}

# One build of the dependencies at a time (CI and a local run may meet).
exec 9>"$root/win-deps.lock"
flock 9
[ -e "$deps/versions.txt" ] || build_deps
flock -u 9

# The program, its tests (QW_BUILD_TESTS=OFF leaves them out) and the
# distribution's folder build-windows/stage (scripts/windows/stage.cmake).
build=build-windows/build
stage=$repo/build-windows/stage
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$repo/scripts/windows/toolchain.cmake" \
  -DQW_WIN_PREFIX="$deps" -DQW_STAGE_DIR="$stage" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$build"

zip=build-windows/Quirewell-win64.zip
rm -rf build-windows/zip "$zip"
mkdir -p build-windows/zip
cp -r "$stage" build-windows/zip/Quirewell
(cd build-windows/zip && zip -qr -X ../Quirewell-win64.zip Quirewell)
rm -rf build-windows/zip
echo "windows: $zip ($(du -k "$zip" | cut -f1) KiB)"
