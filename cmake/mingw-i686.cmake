# Cross-build for 32-bit Windows with Debian's mingw-w64 (win32 thread model).
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
#         -DPELKAR_FFTW_PREFIX=<static FFTW 3 for i686-w64-mingw32>
#
# Test programs run under wine (WINEPREFIX and WINEDEBUG come from the
# environment; scripts/windows.sh sets them).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(_triplet i686-w64-mingw32)
set(CMAKE_C_COMPILER ${_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${_triplet}-g++)
set(CMAKE_RC_COMPILER ${_triplet}-windres)

if(NOT DEFINED PELKAR_FFTW_PREFIX AND DEFINED ENV{PELKAR_FFTW_PREFIX})
  set(PELKAR_FFTW_PREFIX "$ENV{PELKAR_FFTW_PREFIX}")
endif()
# try_compile projects read this file again; hand them the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PELKAR_FFTW_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${_triplet} ${PELKAR_FFTW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(PELKAR_WINE wine)
if(PELKAR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PELKAR_WINE})
endif()
