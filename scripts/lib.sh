# Shared by the scripts: installing what is missing, and the native build.
# shellcheck shell=bash

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
APT_UPDATED=${APT_UPDATED:-}

# Installs the Debian packages among "$@" that are not installed yet.
ensure_packages() {
  local missing=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  if [ -z "$APT_UPDATED" ]; then
    "${sudo[@]}" apt-get update -qq
    APT_UPDATED=1
  fi
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
}

# The Debian packages that each kind of build and run needs: the one list
# that every script takes its installs from.
BUILD_PACKAGES=(cmake ninja-build g++ zlib1g-dev libcli11-dev nlohmann-json3-dev libfuse3-dev fuse3)
TEST_PACKAGES=("${BUILD_PACKAGES[@]}" libgtest-dev
  binutils wine64 mingw-w64-i686-dev)  # real libraries for the probe's tests
SANITIZER_PACKAGES=("${BUILD_PACKAGES[@]}" clang libclang-rt-14-dev libgtest-dev)
WINDOWS_PACKAGES=(cmake ninja-build googletest locales g++-mingw-w64-i686 mingw-w64-i686-dev
  wine wine64 wine32:i386 libz-mingw-w64-dev libcli11-dev nlohmann-json3-dev)
WIN64_PACKAGES=(g++-mingw-w64-x86-64 mingw-w64-x86-64-dev)
BENCH_PACKAGES=("${BUILD_PACKAGES[@]}" time python3 tar zip unzip pigz)

# Configures a build folder with a preset of CMakePresets.json (where the
# configure lines live), passing any further cache settings.
configure_preset() {
  local preset=$1
  shift
  (cd "$ROOT" && cmake --preset "$preset" "$@")
}

# Builds the native program alone in build/, needing nothing that only the
# tests need. A build/ that has never been configured is configured without
# the tests; one that has keeps them.
build_program() {
  ensure_packages "${BUILD_PACKAGES[@]}"
  if [ ! -f "$ROOT/build/CMakeCache.txt" ]; then
    echo "configuring build/"
    configure_preset program --log-level=WARNING
  fi
  cmake --build "$ROOT/build" --target btdx-unpack
}

# Configures and builds the native program and its tests in build/.
build_native() {
  ensure_packages "${TEST_PACKAGES[@]}"
  configure_preset native >/dev/null
  cmake --build "$ROOT/build"
}
