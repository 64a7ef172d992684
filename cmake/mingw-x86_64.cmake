# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers
# (g++-mingw-w64-x86-64, mingw-w64-x86-64-dev): the btdx.exe of the win64
# zip, tested with its threads under 64-bit Wine by scripts/test-win64. The
# unpacker ships as the 32-bit program of build-win32.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(BTDX_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
