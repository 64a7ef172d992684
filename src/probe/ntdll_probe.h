// The start-up probe: finds the 64-bit ntdll.dll in the program's own
// 64-bit module list and fills the global export table from it.
#pragma once

#include <cstdint>

namespace btdx {

// The image base of the 64-bit ntdll.dll in this process; 0 until the probe
// finds it.
inline uint64_t NtdllBase64 = 0;

// Opens the own process, walks its 64-bit module list in load order, keeps
// the base of the first entry named "ntdll.dll" (in any case) and, when its
// headers analyse cleanly, reads its exports into the global export table.
// Closes the handle and releases everything else before it returns; reports
// nothing.
void ProbeNtdllExports();

}  // namespace btdx
