// What some POSIX tests need of the system beyond files and folders: a
// fifo to pass over, and whether the tests run as root (who reads every
// file, whatever its permissions say).
#pragma once

#include <filesystem>

namespace btdx::testing {

// Makes a fifo at `path`; false when the system refuses.
bool MakeFifo(const std::filesystem::path& path);

bool RunsAsRoot();

}  // namespace btdx::testing
