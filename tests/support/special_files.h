// What some POSIX tests need of the system beyond files and folders: a
// fifo to pass over, whether the tests run as root (who reads every file,
// whatever its permissions say), a disk small enough to fill.
#pragma once

#include <cstdint>
#include <filesystem>

namespace btdx::testing {

// Makes a fifo at `path`; false when the system refuses.
bool MakeFifo(const std::filesystem::path& path);

bool RunsAsRoot();

// Mounts a memory file system of `bytes` over the folder `at`, in a mount
// namespace of the calling process's own: no other process sees it, and it
// goes with the process. For a forked child of the test (RunInChild) that
// fills a disk. Only root can; false when the system refuses.
bool MountSmallDisk(const std::filesystem::path& at, uint64_t bytes);

}  // namespace btdx::testing
