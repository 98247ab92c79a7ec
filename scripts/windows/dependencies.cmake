# The Windows build's dependencies, cross-built into QW_WIN_PREFIX by
# scripts/windows/build-deps.sh, under the names the Linux build's pkg-config
# modules give them.
set(QW_WIN_PREFIX "" CACHE PATH "The cross-built dependencies (scripts/build-windows.sh)")
if(NOT EXISTS ${QW_WIN_PREFIX}/versions.txt AND NOT EXISTS ${QW_WIN_PREFIX}/lib/libmupdf.a)
  message(FATAL_ERROR "QW_WIN_PREFIX does not hold the dependencies: run scripts/build-windows.sh")
endif()
set(deps ${QW_WIN_PREFIX})

# GCC 12 warns falsely about std::string concatenation at -O2 (its bug 105329).
add_compile_options(-Wno-restrict)

# Everything is linked in except Tcl and Tk, whose DLLs sit beside the program.
add_link_options(-static $<$<CONFIG:Release>:-s>)

add_library(PkgConfig::TCLTK INTERFACE IMPORTED)
target_include_directories(PkgConfig::TCLTK INTERFACE ${deps}/include)
target_link_libraries(PkgConfig::TCLTK INTERFACE ${deps}/lib/libtk86.dll.a ${deps}/lib/libtcl86.dll.a)

add_library(PkgConfig::QRENCODE INTERFACE IMPORTED)
target_include_directories(PkgConfig::QRENCODE INTERFACE ${deps}/include)
target_link_libraries(PkgConfig::QRENCODE INTERFACE ${deps}/lib/libqrencode.a)

# ICU's common library with the stub data library: the character properties
# are compiled into the former.
add_library(PkgConfig::ICU INTERFACE IMPORTED)
target_include_directories(PkgConfig::ICU INTERFACE ${deps}/include)
target_compile_definitions(PkgConfig::ICU INTERFACE U_STATIC_IMPLEMENTATION)
target_link_libraries(PkgConfig::ICU INTERFACE ${deps}/lib/libsicuuc.a ${deps}/lib/libsicudt.a)

add_library(qw_mupdf INTERFACE)
target_include_directories(qw_mupdf INTERFACE ${deps}/include)
target_link_libraries(qw_mupdf INTERFACE ${deps}/lib/libmupdf.a ${deps}/lib/libjbig2dec.a
  ${deps}/lib/libjpeg.a ${deps}/lib/libfreetype.a z)

add_library(qw_deflate INTERFACE)
target_include_directories(qw_deflate INTERFACE ${deps}/include)
target_link_libraries(qw_deflate INTERFACE ${deps}/lib/libdeflate.a)

set(QW_WIN_DLLS ${deps}/bin/tcl86.dll ${deps}/bin/tk86.dll)
set(QW_WIN_QPDF ${deps}/bin/qpdf.exe)

# Test programs run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR bash ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
set(QW_ZIP ${CMAKE_BINARY_DIR}/../Quirewell-win64.zip CACHE FILEPATH
  "The zip that scripts/build-windows.sh makes")
