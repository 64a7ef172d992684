# Shared by the MinGW-w64 toolchains: expects BTDX_MINGW_TRIPLET.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${BTDX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BTDX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${BTDX_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${BTDX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Test programs (and the test lists read from them) run under Wine, each
# build folder with its own prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
