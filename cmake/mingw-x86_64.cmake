# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers
# (g++-mingw-w64-x86-64, mingw-w64-x86-64-dev). The program ships as 32-bit;
# this build runs the same sources under a Wine that cannot start 32-bit
# programs (a kernel without 32-bit support).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(BTDX_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
