// The final wait: one line read from the console, so that the console
// window stays open until the user presses Enter.
#pragma once

#include <string_view>

#include "runtime/values.h"

namespace btdx {

// The text of one console read: a read of more than 2 bytes ends at its
// first zero, CR or LF; a read of 1 or 2 bytes (Enter alone) stays whole.
Text ConsoleLineFromRead(std::string_view bytesRead);

// Empty at once when there is no console to read from.
Text ReadConsoleLine();

}  // namespace btdx
