#include "platform/process/interrupt_watch.h"

#include <windows.h>

#include <atomic>

namespace btdx::platform {
namespace {

// The console calls the handler on a thread of its own.
std::atomic<int> firstSignal{0};
// Set once the watch ends, so that a handler holding the process open for
// a closing window lets it go.
std::atomic<bool> watchEnded{false};

int SignalOf(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: return 2;
    case CTRL_BREAK_EVENT: return 21;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: return 1;
    default: return 0;
  }
}

BOOL WINAPI NoteSignal(DWORD event) {
  const int number = SignalOf(event);
  if (number == 0) return FALSE;
  int none = 0;
  firstSignal.compare_exchange_strong(none, number);
  if (number == 1) {
    // The system ends the process as soon as this returns (or a few seconds
    // after the window closed): wait here while the program cleans up.
    for (int waited = 0; waited < 4500 && !watchEnded.load(); waited += 50) ::Sleep(50);
  }
  return TRUE;  // handled: the process goes on and ends when it is ready
}

}  // namespace

InterruptWatch::InterruptWatch() {
  firstSignal.store(0);
  watchEnded.store(false);
  ::SetConsoleCtrlHandler(NoteSignal, TRUE);
}

InterruptWatch::~InterruptWatch() {
  watchEnded.store(true);
  ::SetConsoleCtrlHandler(NoteSignal, FALSE);
}

int InterruptWatch::signal() const { return firstSignal.load(); }

}  // namespace btdx::platform
