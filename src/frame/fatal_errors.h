// The two fatal message boxes: exhausted memory and the numbered runtime
// error. Both end the process through the exit path with code 0.
#pragma once

#include <cstdint>
#include <string>

namespace btdx {

// Runtime error numbers that this program can raise.
inline constexpr int32_t kNumberNotObtained = 2;
inline constexpr int32_t kKindMismatch = 5;
inline constexpr int32_t kStackOutOfBalance = 6;
inline constexpr int32_t kNegativeArraySize = 10;

// The box text of runtime error `number`: the number line, a line break and
// the message of the table (none for numbers outside 1 to 11).
std::string RuntimeErrorText(int32_t number);

[[noreturn]] void RaiseRuntimeError(int32_t number);

// Shows "out of memory" and ends the process. Installed as the handler of
// failed allocations, so that exhausted memory anywhere takes this path.
[[noreturn]] void ExitOutOfMemory();
void InstallOutOfMemoryHandler();

}  // namespace btdx
