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
BUILD_PACKAGES=(cmake ninja-build g++ zlib1g-dev libisal-dev libcli11-dev nlohmann-json3-dev libfuse3-dev fuse3)
TEST_PACKAGES=("${BUILD_PACKAGES[@]}" libgtest-dev pandoc zsh  # zsh: the completion test
  binutils wine64 mingw-w64-i686-dev  # real libraries for the probe's tests
  pkgconf gcc  # the library's embedding examples: built as the README shows
  python3-pytest)  # the Python module's tests
SANITIZER_PACKAGES=("${BUILD_PACKAGES[@]}" clang libclang-rt-14-dev libgtest-dev)
WINDOWS_PACKAGES=(cmake ninja-build googletest locales g++-mingw-w64-i686 mingw-w64-i686-dev
  wine wine64 wine32:i386 libz-mingw-w64-dev libcli11-dev nlohmann-json3-dev)
WIN64_PACKAGES=(g++-mingw-w64-x86-64 mingw-w64-x86-64-dev)
PACKAGING_PACKAGES=("${BUILD_PACKAGES[@]}" pandoc dpkg-dev g++-mingw-w64-i686 mingw-w64-i686-dev
  libz-mingw-w64-dev googletest zip)
PACKAGE_CHECK_PACKAGES=(lintian man-db unzip)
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

# Configures and builds the native program, its manual pages and its tests
# in build/.
build_native() {
  ensure_packages "${TEST_PACKAGES[@]}"
  configure_preset native >/dev/null
  cmake --build "$ROOT/build"
}


# The project's version, as CMake has it, from a configured build folder.
project_version() {
  sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt"
}

# Wine for the Windows programs of a build folder, in its prefix (made by
# scripts/test-win32). wineserver_of names the server of the installed Wine.
wineserver_of() {
  local server=/usr/lib/wine/wineserver64
  [ -x "$server" ] || server=/usr/lib/wine/wineserver32
  echo "$server"
}

# Starts the one wineserver of the run and a process that stays for the
# whole run: Wine's desktop closes a second after its last process ends,
# and a program that starts just then (or shows a box then) may wait for it
# for good. Both end with the script.
start_wine() {
  local folder=$1
  export WINEPREFIX="$ROOT/$folder/wine-prefix"
  local server
  server=$(wineserver_of)
  # Leftovers of an interrupted run (a server, a debugger) end first.
  "$server" -k 2>/dev/null || true
  "$server" -w
  "$server" -p
  keeper_input=$(mktemp -u)
  mkfifo "$keeper_input"
  trap '"'"$server"'" -k || true; rm -f "$keeper_input"' EXIT
  "$ROOT/scripts/wine-run" "$WINEPREFIX/drive_c/windows/system32/cmd.exe" <"$keeper_input" \
    >/dev/null 2>&1 &
  exec 9>"$keeper_input"
  # The desktop process starts now, its output going nowhere: started by a
  # test, it would hold that test's output open for the rest of the run and
  # ctest would wait for it to the timeout. A box makes Wine start it.
  "$ROOT/scripts/wine-run" "$ROOT/$folder/tests/win32_tests.exe" \
    --gtest_filter=PlatformTest.AnErrorBoxNeverWaitsWithoutADisplay </dev/null >/dev/null 2>&1
}

# Ends what start_wine started.
stop_wine() {
  exec 9>&-
  "$(wineserver_of)" -k || true
  rm -f "$keeper_input"
  trap - EXIT
}
