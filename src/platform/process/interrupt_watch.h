// The signals that end a session (Ctrl-C, a polite kill, the terminal
// going away), turned from an end of the process into a request that the
// program looks at when it suits it: so that it can remove what it left
// half done before it ends.
#pragma once

namespace btdx::platform {

class InterruptWatch {
 public:
  // From now on SIGINT, SIGTERM and SIGHUP on POSIX, and on Windows the
  // console's Ctrl-C, Ctrl-Break and closing of the window, only set the
  // request. One watch at a time.
  InterruptWatch();
  // They end the process again, as before the watch.
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  // Whether one came since the watch began. Safe from any thread.
  bool requested() const { return signal() != 0; }
  // The number of the first that came (SIGINT 2, SIGHUP 1, SIGTERM 15; on
  // Windows Ctrl-Break counts as 21 and closing the window as 1), or 0.
  // The program ends with 128 and this number.
  int signal() const;
};

}  // namespace btdx::platform
