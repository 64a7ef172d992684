#include "platform/interrupt_watch.h"

#include <windows.h>

#include <atomic>

namespace platform {
namespace {

// The console calls the handler on a thread of its own.
std::atomic<bool> interruptRequested{false};

BOOL WINAPI NoteInterrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  interruptRequested.store(true);
  return TRUE;  // handled: the process goes on and ends when it is ready
}

}  // namespace

InterruptWatch::InterruptWatch() {
  interruptRequested.store(false);
  ::SetConsoleCtrlHandler(NoteInterrupt, TRUE);
}

InterruptWatch::~InterruptWatch() { ::SetConsoleCtrlHandler(NoteInterrupt, FALSE); }

bool InterruptWatch::requested() const { return interruptRequested.load(); }

}  // namespace platform
