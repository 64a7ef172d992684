#include "support/mounted_folder-posix.h"

#include <fstream>

namespace btdx::testing {

namespace fs = std::filesystem;

bool IsMountedFolder(const fs::path& folder) {
  std::ifstream table("/proc/self/mountinfo");
  std::string line;
  const std::string field = " " + folder.string() + " ";
  while (std::getline(table, line)) {
    if (line.find(field) != std::string::npos) return true;
  }
  return false;
}

std::string WhyMountingCannotBeTested() {
  if (!fs::exists("/dev/fuse")) return "no /dev/fuse";
  const ChildResult id = RunChild({"/usr/bin/id", "-u"});
  if (id.out != "0\n") return "not root";
  return {};
}

MountedFolder::MountedFolder(const std::vector<fs::path>& sources, fs::path folder, std::vector<std::string> options)
    : folder_(std::move(folder)) {
  fs::create_directories(folder_);
  std::vector<std::string> arguments = {"mount"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  for (const fs::path& source : sources) arguments.push_back(source.string());
  arguments.push_back(folder_.string());
  result_ = RunBtdx(arguments);
}

bool MountedFolder::Unmount() {
  if (!IsMountedFolder(folder_)) return true;
  const ChildResult done = RunChild({"/bin/fusermount3", "-u", folder_.string()});
  if (done.exitCode != 0) RunChild({"/bin/fusermount3", "-uz", folder_.string()});
  return done.exitCode == 0;
}

}  // namespace btdx::testing
