// btdx extract run on any archive inside an unpack sandbox, and the promises
// it makes for every archive, however damaged or hostile, checked after it:
// nothing is created outside the output folder, no link is made, no file
// is left that no entry names (a temporary, say), and every file written is
// exactly as long as the last entry for its path says (never longer than
// its entry's size).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "unpack_sandbox.h"

namespace btdx::fuzzing {

// The folder beside the archive that btdx extract writes into.
inline constexpr const char* kExtractOutput = "out";

// Extracts the archive that the sandbox holds with `workers` workers into
// the folder kExtractOutput beside it. Archives whose entries would write
// more than `byteLimit` bytes in all are passed over (an empty result), so
// that a tiny input cannot fill the disk. One line per broken promise.
std::vector<std::string> BrokenExtractPromises(const UnpackSandbox& sandbox, unsigned workers,
                                               uint64_t byteLimit);

}  // namespace btdx::fuzzing
