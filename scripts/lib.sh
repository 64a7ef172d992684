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

# Both builds of build/ compile the program with the same flags, so that each
# reuses what the other compiled: optimised, with line tables only (enough
# for a backtrace, and far quicker to build than full debugging information).
native_flags=(-G Ninja -DBTDX_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")

# Builds the native program alone in build/, needing nothing that only the
# tests need. A build/ that has never been configured is configured without
# the tests; one that has keeps them.
build_program() {
  ensure_packages cmake ninja-build g++ zlib1g-dev libcli11-dev nlohmann-json3-dev
  if [ ! -f "$ROOT/build/CMakeCache.txt" ]; then
    echo "configuring build/"
    cmake -S "$ROOT" -B "$ROOT/build" "${native_flags[@]}" -DBTDX_TESTS=OFF --log-level=WARNING
  fi
  cmake --build "$ROOT/build" --target btdx-unpack
}

# Configures and builds the native program, its manual pages and its tests
# in build/.
build_native() {
  ensure_packages cmake ninja-build g++ libgtest-dev zlib1g-dev libcli11-dev nlohmann-json3-dev pandoc
  cmake -S "$ROOT" -B "$ROOT/build" "${native_flags[@]}" -DBTDX_TESTS=ON >/dev/null
  cmake --build "$ROOT/build"
}
