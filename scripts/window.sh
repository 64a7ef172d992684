# Shared by scripts/test-window and scripts/window-screenshots: the window
# program of build-win64 under 64-bit Wine on an X server of its own
# (Xvfb), in a Wine prefix made anew for the run, so that two runs side by
# side share neither a display, a clipboard nor a Wine server.
# shellcheck shell=bash

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# Builds what the window's runs need: the 64-bit window program, its
# driver and btdx.exe, and the native btdx that the results are compared
# with.
build_window_programs() {
  ensure_packages "${WIN64_PACKAGES[@]}" "${WINDOW_PACKAGES[@]}"
  [ -f "$ROOT/build/CMakeCache.txt" ] || configure_preset native >/dev/null
  cmake --build "$ROOT/build" -j2 --target btdx >/dev/null
  [ -f "$ROOT/build-win64/CMakeCache.txt" ] || configure_preset win64 >/dev/null
  cmake --build "$ROOT/build-win64" -j2 --target btdx-window btdx-window-driver btdx >/dev/null
  window_program="$ROOT/build-win64/btdx-window.exe"
  window_driver="$ROOT/build-win64/btdx-window-driver.exe"
  native_btdx="$ROOT/build/btdx"
}

# The Windows name of a POSIX path (Wine's drive Z: is /).
windows_path() {
  local path=$1
  printf 'Z:%s' "${path//\//\\}"
}

# Starts Xvfb and a Wine prefix below $work (made by the caller); both end
# with the script. DISPLAY is set for Wine's processes alone.
start_window_session() {
  export WINEPREFIX="$work/prefix" WINEDEBUG=-all
  unset WAYLAND_DISPLAY
  local server
  server=$(wineserver_of)
  # The server takes the number of a free display and writes it, once ready.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  trap '"'"$server"'" -k 2>/dev/null || true; kill '"$xvfb_pid"' 2>/dev/null || true; rm -rf "'"$work"'"' EXIT
  local waited=0
  until [ -s "$work/display" ]; do
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
    sleep 0.1
    waited=$((waited + 1))
    [ "$waited" -lt 600 ] || { echo "Xvfb gave no display" >&2; exit 1; }
  done
  window_display=":$(head -n1 "$work/display")"
  DISPLAY= /usr/lib/wine/wine64 cmd /c exit >/dev/null 2>&1 || true
  "$server" -w
  # Wine draws the windows' frames and titles on a desktop of its own, as
  # Windows does (an X server without a window manager draws none).
  /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
  /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 800x600 /f >/dev/null 2>&1
  "$server" -w
  start_keeper
  # Every Wine process from here on finds the desktop on that display
  # (without one, a program waits for it).
  export DISPLAY=$window_display
}

# A process that stays while the window's programs run: Wine's desktop
# closes a second after its last process ends, and a program started just
# then may wait for it for good. stop_keeper ends it and waits until every
# process of the prefix has ended (an uninstaller, say, that started
# another copy of itself).
start_keeper() {
  rm -f "$work/keeper"
  mkfifo "$work/keeper"
  DISPLAY=$window_display /usr/lib/wine/wine64 cmd.exe <"$work/keeper" >/dev/null 2>&1 &
  exec 9>"$work/keeper"
}
stop_keeper() {
  exec 9>&-
  "$(wineserver_of)" -w
}

# The driver (window/test/driver.cc) with its arguments, on the display.
# It ends its lines with LF alone, and its output is not held back in a
# pipe: a line it prints before it waits is there at once.
driver() {
  DISPLAY=$window_display /usr/lib/wine/wine64 "$window_driver" "$@"
}
