# Cross-build for 32-bit Windows with Debian's mingw-w64 (win32 thread model).
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
#         -DPELKAR_FFTW_PREFIX=<static FFTW 3 for i686-w64-mingw32>
#
# Test programs, and GoogleTest's listing of their tests at build time, run
# under wine: in the wine prefix PELKAR_WINEPREFIX when it is given (as
# scripts/windows.sh does), else in the environment's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(_triplet i686-w64-mingw32)
set(CMAKE_C_COMPILER ${_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${_triplet}-g++)
set(CMAKE_RC_COMPILER ${_triplet}-windres)

if(NOT DEFINED PELKAR_FFTW_PREFIX AND DEFINED ENV{PELKAR_FFTW_PREFIX})
  set(PELKAR_FFTW_PREFIX "$ENV{PELKAR_FFTW_PREFIX}")
endif()
# try_compile projects read this file again; hand them the settings too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PELKAR_FFTW_PREFIX PELKAR_WINEPREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${_triplet} ${PELKAR_FFTW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(PELKAR_WINE wine)
if(PELKAR_WINE AND PELKAR_WINEPREFIX)
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${PELKAR_WINEPREFIX} WINEDEBUG=-all ${PELKAR_WINE})
elseif(PELKAR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PELKAR_WINE})
endif()
