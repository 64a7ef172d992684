# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers
# (g++-mingw-w64-x86-64, mingw-w64-x86-64-dev). The program ships as 32-bit
# and is tested as such; this build is a quick extra check of the same
# sources as a 64-bit program (BTDX_WIN64=1 scripts/test-win32).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(BTDX_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
