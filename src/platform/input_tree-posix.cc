#include "platform/input_tree.h"

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <system_error>

namespace platform {
namespace {

std::string ReasonOf(int error) { return std::generic_category().message(error); }

}  // namespace

InputStat StatInput(const std::filesystem::path& path) {
  InputStat result;
  struct stat status;
  if (::lstat(path.c_str(), &status) != 0) {
    result.reason = ReasonOf(errno);
    return result;
  }
  if (S_ISLNK(status.st_mode)) {
    struct stat target;
    if (::stat(path.c_str(), &target) != 0) {
      result.reason = ReasonOf(errno);
      return result;
    }
    if (S_ISDIR(target.st_mode)) {
      result.ok = true;
      result.kind = InputKind::kLinkToFolder;
      return result;
    }
    status = target;
  }
  result.ok = true;
  result.kind = S_ISREG(status.st_mode)   ? InputKind::kFile
                : S_ISDIR(status.st_mode) ? InputKind::kFolder
                                          : InputKind::kSpecial;
  result.size = S_ISREG(status.st_mode) ? static_cast<uint64_t>(status.st_size) : 0;
  result.device = static_cast<uint64_t>(status.st_dev);
  result.index = static_cast<uint64_t>(status.st_ino);
  return result;
}

bool ListFolder(const std::filesystem::path& path, std::vector<std::string>& names,
                std::string& reason) {
  DIR* folder = ::opendir(path.c_str());
  if (folder == nullptr) {
    reason = ReasonOf(errno);
    return false;
  }
  errno = 0;
  while (const dirent* item = ::readdir(folder)) {
    const std::string name = item->d_name;
    if (name != "." && name != "..") names.push_back(name);
    errno = 0;
  }
  const int error = errno;
  ::closedir(folder);
  if (error != 0) {
    reason = ReasonOf(error);
    return false;
  }
  return true;
}

}  // namespace platform
