#include "platform/interrupt_watch.h"

#include <atomic>
#include <csignal>

namespace platform {
namespace {

// A signal handler can reach nothing but a global; a lock-free atomic is
// safe to set from it.
std::atomic<bool> interruptRequested{false};
struct sigaction previousAction;

void NoteInterrupt(int) { interruptRequested.store(true); }

}  // namespace

InterruptWatch::InterruptWatch() {
  static_assert(std::atomic<bool>::is_always_lock_free);
  interruptRequested.store(false);
  struct sigaction action {};
  action.sa_handler = NoteInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // system calls go on; the request is looked at between them
  sigaction(SIGINT, &action, &previousAction);
}

InterruptWatch::~InterruptWatch() { sigaction(SIGINT, &previousAction, nullptr); }

bool InterruptWatch::requested() const { return interruptRequested.load(); }

}  // namespace platform
