// Console output: texts written to standard output as raw bytes, with no
// buffering and no code-page conversion.
#pragma once

#include <initializer_list>

#include "runtime/values.h"

namespace btdx {

// The largest piece handed to the system in one write.
inline constexpr int32_t kConsoleWritePiece = 1024;

// Writes the texts one after the other, nothing between them and no line
// end added. A failed write drops the rest: output errors are not reported.
void WriteConsoleValues(std::initializer_list<Text> texts);

}  // namespace btdx
