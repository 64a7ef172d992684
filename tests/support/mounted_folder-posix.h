// `btdx mount` run in the background on a fresh folder for a test, which
// is unmounted whatever the test found, before the folder is removed.
// Mounting needs /dev/fuse and root: WhyMountingCannotBeTested tells a
// test to skip where either is missing.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace btdx::testing {

// Whether the system's table of mounts lists `folder`.
bool IsMountedFolder(const std::filesystem::path& folder);

// Empty when mounting can be tested here; else why not.
std::string WhyMountingCannotBeTested();

class MountedFolder {
 public:
  // `btdx mount OPTIONS... SOURCES... FOLDER`.
  MountedFolder(const std::vector<std::filesystem::path>& sources, std::filesystem::path folder,
                std::vector<std::string> options = {});
  ~MountedFolder() { Unmount(); }
  MountedFolder(const MountedFolder&) = delete;
  MountedFolder& operator=(const MountedFolder&) = delete;

  const ChildResult& result() const { return result_; }
  std::filesystem::path operator/(const std::string& relative) const { return folder_ / relative; }
  // True once the folder is no longer mounted.
  bool Unmount();

 private:
  std::filesystem::path folder_;
  ChildResult result_;
};

}  // namespace btdx::testing
