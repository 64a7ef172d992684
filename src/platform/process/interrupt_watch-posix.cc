#include "platform/process/interrupt_watch.h"

#include <array>
#include <atomic>
#include <csignal>

namespace btdx::platform {
namespace {

constexpr std::array<int, 3> kWatched = {SIGINT, SIGTERM, SIGHUP};

// A signal handler can reach nothing but a global; a lock-free atomic is
// safe to set from it.
std::atomic<int> firstSignal{0};
std::array<struct sigaction, kWatched.size()> previousActions;

void NoteSignal(int number) {
  int none = 0;
  firstSignal.compare_exchange_strong(none, number);
}

}  // namespace

InterruptWatch::InterruptWatch() {
  static_assert(std::atomic<int>::is_always_lock_free);
  firstSignal.store(0);
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // system calls go on; the request is looked at between them
  for (size_t i = 0; i < kWatched.size(); ++i) sigaction(kWatched[i], &action, &previousActions[i]);
}

InterruptWatch::~InterruptWatch() {
  for (size_t i = 0; i < kWatched.size(); ++i) sigaction(kWatched[i], &previousActions[i], nullptr);
}

int InterruptWatch::signal() const { return firstSignal.load(); }

}  // namespace btdx::platform
