#!/usr/bin/env bash
# Cross-builds the Windows program's dependencies with mingw-w64 from Debian's
# own source packages and installs them into PREFIX:
#   build-deps.sh PREFIX SOURCES WORK
# SOURCES holds the downloaded source packages (scripts/build-windows.sh fetches
# them), WORK is scratch space. Everything is static except Tcl and Tk, whose
# DLLs load their script libraries from the folders beside the program.
set -euo pipefail
prefix=$1 sources=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
jobs=${QW_JOBS:-$(nproc)}
host=x86_64-w64-mingw32
export CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-ar RANLIB=$host-ranlib
export QW_WIN_PREFIX=$prefix
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig:/usr/$host/lib/pkgconfig
toolchain=$here/toolchain.cmake
mkdir -p "$prefix" "$work"
cd "$work"

log() { printf '%s %s\n' "$(date +%T)" "$*"; }
unpack() {  # unpack NAME: Debian's patches applied, into $work/NAME
  rm -rf "$work/$1"
  dpkg-source --no-check -x "$sources"/"$1"_*.dsc "$work/$1" >/dev/null
}
cmake_build() {  # cmake_build SRC BUILD [options...]: configure, build, install
  local src=$1 build=$2
  shift 2
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >"$build.log" 2>&1
  cmake --build "$build" -j "$jobs" >>"$build.log" 2>&1
  cmake --install "$build" >>"$build.log" 2>&1
}

log "zlib comes from libz-mingw-w64-dev (static archive)"

log tcl
unpack tcl8.6
(cd tcl8.6/win && ./configure --host=$host --enable-64bit --enable-threads --prefix="$prefix" \
  >../../tcl.log 2>&1 &&
  # zlib linked into tcl86.dll from Debian's static archive instead of the
  # prebuilt zlib1.dll that Tcl's source carries.
  sed -i "s|\$(shell \$(CYGPATH) '\${ZLIB_DIR_NATIVE}/win64/libz.dll.a')|/usr/$host/lib/libz.a|" Makefile &&
  grep -q "^LIBS.*/usr/$host/lib/libz.a" Makefile &&
  make -j "$jobs" >>../../tcl.log 2>&1 && make install >>../../tcl.log 2>&1)

log tk
unpack tk8.6
(cd tk8.6/win && ./configure --host=$host --enable-64bit --enable-threads --prefix="$prefix" \
  --with-tcl="$work/tcl8.6/win" >../../tk.log 2>&1 &&
  make -j "$jobs" >>../../tk.log 2>&1 && make install >>../../tk.log 2>&1)

log freetype
unpack freetype
cmake_build freetype freetype-build -DBUILD_SHARED_LIBS=OFF -DFT_REQUIRE_ZLIB=ON \
  -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_BROTLI=ON

log libjpeg-turbo
unpack libjpeg-turbo
cmake_build libjpeg-turbo libjpeg-turbo-build -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF

log jbig2dec
unpack jbig2dec
# Its plain makefile: the source package carries no configure script.
# jbig2.h redefines `inline`, and mingw's inline CRT functions then collide at
# link time; spelling it out keeps the keyword.
make -C jbig2dec -f Makefile.unix -j "$jobs" libjbig2dec.a CC="$CC" CFLAGS="-O2 -Dinline=inline" \
  >jbig2dec.log 2>&1
$RANLIB jbig2dec/libjbig2dec.a
mkdir -p "$prefix/lib" "$prefix/include"
cp jbig2dec/libjbig2dec.a "$prefix/lib/"
cp jbig2dec/jbig2.h "$prefix/include/"

log mupdf
unpack mupdf
unpack harfbuzz
mkdir -p gumbo
# The gumbo-parser source package is not served; its header is the binary
# package's (libgumbo-dev, a dependency of the Linux build).
cp /usr/include/gumbo.h /usr/include/tag_enum.h gumbo/
cmake_build "$here/mupdf" mupdf-build -DMUPDF_SOURCE="$work/mupdf" \
  -DHARFBUZZ_SOURCE="$work/harfbuzz" -DGUMBO_INCLUDE="$work/gumbo"

log qrencode
# Debian's packaging tarball is not served with the .dsc: the upstream tarball.
rm -rf qrencode && mkdir qrencode
tar xjf "$sources"/qrencode_*.orig.tar.bz2 -C qrencode --strip-components=1
cmake_build qrencode qrencode-build -DWITH_TOOLS=OFF -DWITH_TESTS=OFF -DBUILD_SHARED_LIBS=OFF

log icu
unpack icu
# ICU's cross build wants a native build tree for its tools. Only the
# character properties are used, and they are compiled into the common
# library: the native tree needs no more than its configuration, the cross
# build no more than the common library and the stub data library.
icu_options=(--disable-tests --disable-samples --disable-extras --disable-icuio --disable-layoutex)
rm -rf icu-native icu-cross
mkdir -p icu-native icu-cross/lib icu-cross/bin
(cd icu-native && CC=gcc CXX=g++ AR=ar RANLIB=ranlib ../icu/source/configure "${icu_options[@]}" \
  >../icu-native.log 2>&1 && make config/icucross.mk config/icucross.inc >>../icu-native.log 2>&1)
(cd icu-cross && ../icu/source/configure --host=$host --with-cross-build="$work/icu-native" \
  --prefix="$prefix" --enable-static --disable-shared --disable-tools "${icu_options[@]}" \
  >../icu-cross.log 2>&1 &&
  make -j "$jobs" -C stubdata >>../icu-cross.log 2>&1 && make -j "$jobs" -C common >>../icu-cross.log 2>&1)
cp icu-cross/lib/libsicuuc.a icu-cross/stubdata/libsicudt.a "$prefix/lib/"
cp -r icu/source/common/unicode "$prefix/include/"

log libdeflate
unpack libdeflate
# Its plain makefile names the static library for Windows libdeflatestatic.lib.
make -C libdeflate -j "$jobs" libdeflatestatic.lib CC="$CC" AR="$AR" CFLAGS=-O2 \
  >libdeflate.log 2>&1
mkdir -p "$prefix/lib" "$prefix/include"
cp libdeflate/libdeflatestatic.lib "$prefix/lib/libdeflate.a"
cp libdeflate/libdeflate.h "$prefix/include/"

log qpdf
unpack qpdf
# qpdf adds "Advapi32" to its header checks' libraries; on a case-sensitive
# host that library is not found, every check fails silently and the build
# dies in rijndael.h.
sed -i 's/Advapi32/advapi32/g' qpdf/CMakeLists.txt
cmake -S qpdf -B qpdf-build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DREQUIRE_CRYPTO_NATIVE=ON -DUSE_IMPLICIT_CRYPTO=OFF \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_DOC=OFF \
  "-DCMAKE_EXE_LINKER_FLAGS=-static -s" -DLIBJPEG_H_PATH="$prefix/include" \
  -DLIBJPEG_LIB_PATH="$prefix/lib/libjpeg.a" -DZLIB_H_PATH=/usr/$host/include \
  -DZLIB_LIB_PATH=/usr/$host/lib/libz.a >qpdf-build.log 2>&1
cmake --build qpdf-build -j "$jobs" --target qpdf >>qpdf-build.log 2>&1
mkdir -p "$prefix/bin"
cp qpdf-build/qpdf/qpdf.exe "$prefix/bin/qpdf.exe"
log done
