# mingw-w64 cross build for 64-bit Windows. The posix thread model for C and
# C++ alike: under the win32 model GCC 12's libstdc++ has no std::mutex or
# std::thread, and mixing the two models links the wrong libstdc++.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
# QW_WIN_PREFIX: the cross-built dependencies (scripts/windows/build-deps.sh),
# given to CMake or in the environment; CMake's own test projects get it too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QW_WIN_PREFIX)
if(NOT QW_WIN_PREFIX)
  set(QW_WIN_PREFIX $ENV{QW_WIN_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${QW_WIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
