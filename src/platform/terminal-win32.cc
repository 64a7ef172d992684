#include "platform/terminal.h"

#include <windows.h>

namespace platform {

// Only a console has a mode; a file or a pipe has none.
bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace platform
