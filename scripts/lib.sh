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
TEST_PACKAGES=("${BUILD_PACKAGES[@]}" libgtest-dev pandoc zsh attr  # zsh: the completion test; attr: getfattr of the mount examples
  binutils wine64 mingw-w64-i686-dev  # real libraries for the probe's tests
  pkgconf gcc  # the library's embedding examples: built as the README shows
  python3-pytest)  # the Python module's tests
SANITIZER_PACKAGES=("${BUILD_PACKAGES[@]}" clang libclang-rt-14-dev libgtest-dev)
WINDOWS_PACKAGES=(cmake ninja-build googletest locales g++-mingw-w64-i686 mingw-w64-i686-dev
  wine wine64 wine32:i386 libz-mingw-w64-dev libcli11-dev nlohmann-json3-dev)
# The 64-bit build runs under 64-bit Wine alone: no 32-bit package.
WIN64_PACKAGES=(cmake ninja-build googletest locales g++-mingw-w64-x86-64 mingw-w64-x86-64-dev
  wine wine64 libz-mingw-w64-dev libcli11-dev nlohmann-json3-dev)
# The progress window's runs (scripts/test-window): an X server for its
# window, and screenshots of it.
WINDOW_PACKAGES=(xvfb imagemagick)
PACKAGING_PACKAGES=("${BUILD_PACKAGES[@]}" pandoc dpkg-dev g++-mingw-w64-i686 mingw-w64-i686-dev
  g++-mingw-w64-x86-64 mingw-w64-x86-64-dev libz-mingw-w64-dev googletest zip nsis)
PACKAGE_CHECK_PACKAGES=(lintian man-db unzip
  pkgconf gcc g++ cmake ninja-build python3)  # the examples built and run against the packages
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

# The Windows builds under Wine, shared by scripts/test-win32 (the 32-bit
# build) and scripts/test-win64 (the 64-bit one). Each script sets
# ctest_arguments (passed to every ctest run) before it calls them.
ctest_arguments=()
wine_jobs=${BTDX_WINE_JOBS:-3}  # Wine tests run at once

# The suites of a Windows build that run under Wine carry the ctest label
# "wine-suite" (tests/CMakeLists.txt says which).

# The comparisons with the native program: a label of the native build's
# tests and the Windows program, in the Windows build, that they compare
# with (btdx.exe beside it too).
windows_comparisons=('wine btdx-unpack.exe')

# Tests left out under Wine, each for its reason, as GoogleTest filter
# patterns. (Tests written for POSIX paths and file names live in
# *-posix_test.cc files and are not built for Windows; tests/win32 covers
# the same ground with Windows paths.)
windows_posix_only=(
  # The sandbox's own test expects "/" in the paths that it reports.
  'UnpackSandboxTest.SeesWhatLeavesTheFolderAndWhatIsTooLong'
  # The sandbox's walk of the tree (std::filesystem of MinGW) cannot enter
  # the deepest levels that the program writes under Wine.
  '*ReplayTest.EndsNormallyAndKeepsThePromises/hundred_levels'
  # Typing into a console: tests/wine does it through a terminal instead.
  'ProgramTest.WithAnArchiveOnATerminalItWaitsForEnter'
)
# The catalogue's exact outputs and trees: under Wine they are compared with
# the native program's instead (run_comparisons), which meets them, and
# running every archive twice costs minutes of emulation.
windows_compared_instead=('Archives/CatalogueTest.*')
# The names test runs on its own, under the Chinese code page.
windows_gbk_tests='ChineseCodePageTest.*'

# The tests that start threads (or, in the last few, run right after such
# tests in the same process, where a heap that threads spoiled would crash):
# left out where 32-bit Wine runs through qemu (scripts/test-win32 says
# why), and run again and again on the 64-bit build, where nothing is
# emulated (scripts/test-win64).
windows_threaded_tests=(
  '*ArchiveReadTest.ThreadsReadTheSameArchiveAtOnce/*'
  'ExtractTest.TreesMessagesAndExitCodesWithTwoWorkers'
  'ExtractCatalogueTest.OneWorkerAndTwoGiveTheSameTreeAndReport'
  'ExtractorTest.ReportsInRecordOrderWithAnyNumberOfWorkers'
  'ExtractorTest.ALargeStoredEntryIsCopiedWholeByOneWorker'
  'ExtractWindowsTest.NamesThatDifferInTheCaseOfAnyLetterAreOneFileWithTwoWorkers'
  'CreateEngineTest.ReadsBackByteForByte'
  'CreateEngineTest.FoldersListedAheadGiveTheSameArchiveAndMessages'
  'CreateEngineTest.TheSameBytesForAnyNumberOfWorkersAndAnyListingOrder'
  'CreateEngineTest.ManySmallFilesGatheredIntoJobsReadBackAndGiveTheSameBytes'
  'CreateEngineTest.AFileThatCannotBeOpenedOrReadIsRefused'
  'CreateEngineTest.AFileThatChangesSizeWhileItIsReadIsRefused'
  'CreateEngineTest.AStopRequestLeavesNoArchive'
  'CreateEngineTest.ADamagedPackedEntryIsNeverCarriedOverByWorkersSideBySide'
  'HeldFileTest.ASecondHoldWaitsAndThenHoldsWhatTheFirstPutInPlace'
  'ExtractorTest.AFullDiskEndsTheExtractionAndLeavesTheRestUntried'
  # extract runs a worker beside its reporter, even with one: these run it
  # in the test's own process, where a heap the two threads spoiled
  # crashes a later test.
  'ExtractClosingLineTest.*'
  'ExtractInterruptionTest.*'
  'CommandsTest.WindowsReasonsAreNamedForWhatTheyAre'
  # Runs no thread itself, but rewrites archives right after the in-process
  # extracts of its shard and is where their spoiled heap crashes; alone it
  # passes there.
  'CommandsTest.ArgumentsInBracketsReachTheCommandAsTyped'
  'CommandsTest.ExtractTakesArgumentsInBracketsAsTyped'
  # diff reads the second archive on a thread of its own.
  'CommandsTest.DiffTellsWhatOnlyOneHoldsAndWhatDiffers'
)

root_do() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Wine (32- and 64-bit), the MinGW-w64 compilers of the 32-bit build and
# the libraries of both.
install_windows_tools() {
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    root_do dpkg --add-architecture i386
    APT_UPDATED=  # the package lists of the new architecture are needed
  fi
  ensure_packages "${WINDOWS_PACKAGES[@]}"
}

# Configures (with the folder's preset) and builds one cross build folder:
# the shipped programs and the test programs that its Wine suites run,
# nothing else.
cross_build() {
  local folder=$1 preset=$2
  configure_preset "$preset" >/dev/null
  # The programs and every test program of the Wine suites (tests/CMakeLists.txt).
  cmake --build "$ROOT/$folder" -j2 --target btdx_wine_suite_programs
}

# A Windows program that needs no library beside it: of the word size
# given (32 or 64), importing only from the system's libraries that it
# names (as a pattern).
check_standalone() {
  local program=$1 bits=$2 system=$3 dumped magic triplet
  case "$bits" in
    32) magic=010b triplet=i686-w64-mingw32 ;;
    64) magic=020b triplet=x86_64-w64-mingw32 ;;
    *) echo "no $bits-bit Windows programs" >&2; return 1 ;;
  esac
  dumped=$("$triplet-objdump" -p "$program")
  grep -q "^Magic.*$magic" <<<"$dumped" || { echo "$program is not a $bits-bit program" >&2; return 1; }
  local imports
  imports=$(awk '/DLL Name:/ {print tolower($3)}' <<<"$dumped" | sort -u)
  local foreign
  foreign=$(grep -v -x -E "($system)\.dll" <<<"$imports" || true)
  if [ -n "$foreign" ]; then
    echo "$program needs libraries beside it: $foreign" >&2
    return 1
  fi
  echo "$program: $bits-bit, imports only $(tr '\n' ' ' <<<"$imports")"
}

# Makes the build folder's prefix unless a finished one is there. It is made
# under another name and renamed when complete, so that an interrupted
# making is started again next time.
make_prefix_once() {
  local folder=$1 program=$2
  local prefix="$ROOT/$folder/wine-prefix"
  [ -f "$prefix/system.reg" ] && return 0
  echo "making the Wine prefix $prefix (once; minutes under emulation)"
  rm -rf "$prefix" "$prefix.new"
  WINEPREFIX="$prefix.new" "$ROOT/scripts/wine-run" "$program" >/dev/null 2>&1 || true
  WINEPREFIX="$prefix.new" "$(wineserver_of)" -w
  [ -f "$prefix.new/system.reg" ] || { echo "Wine made no prefix in $prefix.new" >&2; exit 1; }
  mv "$prefix.new" "$prefix"
}

# The suites of one Windows build folder, under Wine, leaving out the
# further GoogleTest patterns given. Each test program runs in shards (see
# tests/CMakeLists.txt); GTEST_FILTER picks the tests.
run_windows_suites() {
  local folder=$1
  shift
  local left_out
  left_out=$(IFS=':'; echo "${windows_posix_only[*]}:${windows_compared_instead[*]}:$windows_gbk_tests")
  if [ $# -gt 0 ]; then left_out+=":$(IFS=':'; echo "$*")"; fi
  GTEST_FILTER="-$left_out" \
    ctest --test-dir "$ROOT/$folder" --output-on-failure --timeout 1800 -j"$wine_jobs" \
    -L '^wine-suite$' "${ctest_arguments[@]}"

  # Wine takes the code page from LC_ALL; the locale itself, made here, gives
  # the GBK file names their form on the POSIX side.
  local locales="$ROOT/$folder/locale"
  mkdir -p "$locales"
  [ -d "$locales/zh_CN.GBK" ] || localedef -i zh_CN -f GBK "$locales/zh_CN.GBK"
  GTEST_FILTER="$windows_gbk_tests" LOCPATH="$locales" LC_ALL=zh_CN.GBK BTDX_REQUIRE_CODE_PAGE=936 \
    ctest --test-dir "$ROOT/$folder" --output-on-failure --timeout 1800 -j"$wine_jobs" \
    -L '^win32$' "${ctest_arguments[@]}"
}

# The native program's comparisons with the Windows programs of one folder,
# btdx extract and create with the number of workers given (two when none).
# The Windows README's run starts two Wine processes for each of its commands
# (cmd.exe and the program), which through qemu takes minutes.
run_comparisons() {
  local folder=$1 workers=${2:-} comparison label program
  for comparison in "${windows_comparisons[@]}"; do
    read -r label program <<<"$comparison"
    BTDX_WINDOWS_PROGRAM="$ROOT/$folder/$program" BTDX_WINDOWS_WORKERS=$workers \
      ctest --test-dir "$ROOT/build" --output-on-failure --timeout 900 -j"$wine_jobs" -L "$label" \
      "${ctest_arguments[@]}"
  done
}

# The system libraries that the shipped Windows programs may import, as
# patterns for check_standalone; btdx also takes its arguments as UTF-16
# text from shell32.
windows_unpack_imports='kernel32|user32|gdi32|shlwapi|msvcrt|advapi32'
windows_btdx_imports="$windows_unpack_imports|shell32"
