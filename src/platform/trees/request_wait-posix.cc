#include "platform/trees/request_wait-posix.h"

#include <poll.h>
#include <unistd.h>

#include <thread>

namespace btdx::platform {

int64_t RequestWait::Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Requests are close together when the last two came within the watch of
// each other.
void RequestWait::Arrived() {
  const int64_t now = Now();
  const int64_t before = lastArrival_.exchange(now, std::memory_order_relaxed);
  busy_.store(now - before < std::chrono::nanoseconds(kWatch).count(), std::memory_order_relaxed);
}

// Looks without taking: the request, once there, is read by whichever
// waiting thread gets to it first, and the watcher is the one awake. An
// unmounted device shows as ready too, and reading it says so. Between
// looks the thread gives way, to any thread that has work on its
// processor and to the kernel, whose queue of requests each look locks.
void RequestWait::WatchFor(int descriptor) {
  const int64_t until = Now() + std::chrono::nanoseconds(kWatch).count();
  pollfd watched{descriptor, POLLIN, 0};
  while (poll(&watched, 1, 0) == 0 && Now() < until) std::this_thread::yield();
}

ssize_t RequestWait::Read(int descriptor, void* buffer, size_t size) {
  if (busy_.load(std::memory_order_relaxed) && !watching_.exchange(true, std::memory_order_acquire)) {
    WatchFor(descriptor);
    watching_.store(false, std::memory_order_release);
  }
  const ssize_t got = read(descriptor, buffer, size);
  if (got > 0) Arrived();
  return got;
}

}  // namespace btdx::platform
