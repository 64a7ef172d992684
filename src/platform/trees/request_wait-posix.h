// Waits for the kernel's next request on a mount's device.
//
// A processor that has nothing to do sleeps, and on a virtual machine one
// takes some tens of microseconds to wake again: about as long as answering
// a lookup or a listing takes. A walk over a mount sends its requests a few
// hundred microseconds apart and would pay that wake on every one of them.
// So while requests come that close together, one waiting thread at a time
// watches the device for a while before it sleeps, and takes the next
// request the moment it is there. A mount asked nothing, or seldom, sleeps
// at once and costs nothing.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace btdx::platform {

class RequestWait {
 public:
  // How close together requests must come for a thread to watch, and for
  // how long it watches before it sleeps.
  static constexpr std::chrono::microseconds kWatch{1000};

  // Reads the next request from `descriptor` into `buffer`, as read(2)
  // does, with what read(2) gives and errno as it leaves it.
  ssize_t Read(int descriptor, void* buffer, size_t size);

 private:
  static int64_t Now();
  void Arrived();
  static void WatchFor(int descriptor);

  std::atomic<bool> watching_{false};
  std::atomic<bool> busy_{false};
  std::atomic<int64_t> lastArrival_{0};
};

}  // namespace btdx::platform
