// What some POSIX tests need of the system beyond files and folders: a
// fifo to pass over, whether the tests run as root (who reads every file,
// whatever its permissions say), files deeper than the system's limit on a
// path, and a disk small enough to fill.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace btdx::testing {

// Makes a fifo at `path`; false when the system refuses.
bool MakeFifo(const std::filesystem::path& path);

bool RunsAsRoot();

// Makes the folders `levels` below `top`, each in the one before, and the
// file `name` with `bytes` in the last: however long the whole path, since
// no call is given more than one level. False when the system refuses.
bool MakeDeepFile(const std::filesystem::path& top, const std::vector<std::string>& levels,
                  const std::string& name, const std::string& bytes);
// Removes what MakeDeepFile made, from the file up.
bool RemoveDeepFile(const std::filesystem::path& top, const std::vector<std::string>& levels,
                    const std::string& name);

// Mounts a memory file system of `bytes` over the folder `at`, in a mount
// namespace of the calling process's own: no other process sees it, and it
// goes with the process. For a forked child of the test (RunInChild) that
// fills a disk. Only root can; false when the system refuses.
bool MountSmallDisk(const std::filesystem::path& at, uint64_t bytes);

}  // namespace btdx::testing
