// The fixed order in which the process starts, does its one job and ends.
#pragma once

#include <cstdint>

namespace btdx {

// The process entry: sets up the process-wide state, runs ProgramMain and
// ends the process through the exit path with its result.
[[noreturn]] void RunProgram();

// Unpacks the archive named by the first argument, then waits for Enter.
// Without arguments it does neither. Always returns 0.
uint32_t ProgramMain();

}  // namespace btdx
