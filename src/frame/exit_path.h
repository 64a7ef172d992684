// The single way the process ends: the exit hooks run in a fixed order, then
// the process exits with the code.
#pragma once

#include <cstdint>

namespace btdx {

using ExitHook = void (*)();

// The first hook (the release of the export table); a later call replaces it.
void SetExitHook(ExitHook hook);
// Closes the record readers still open; set while any is open, else none.
void SetOpenFileHook(ExitHook hook);
// Frees the libraries that the late-bound resolver loaded.
void SetLibraryUnloader(ExitHook hook);

// Runs the first exit hook, the open-file hook and the library unloader, in
// that order and each when set, then ends the process.
[[noreturn]] void ExitProgram(uint32_t exitCode);

}  // namespace btdx
