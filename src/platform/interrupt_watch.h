// Ctrl-C, turned from an end of the process into a request that the program
// looks at when it suits it: so that it can remove what it left half done
// before it ends.
#pragma once

namespace platform {

class InterruptWatch {
 public:
  // From now on, Ctrl-C (SIGINT on POSIX, the console's Ctrl-C and
  // Ctrl-Break on Windows) only sets the request. One watch at a time.
  InterruptWatch();
  // Ctrl-C ends the process again, as before the watch.
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  // Whether Ctrl-C came since the watch began. Safe from any thread.
  bool requested() const;
};

}  // namespace platform
