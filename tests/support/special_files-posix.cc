/*
 * Wraps POSIX calls for tests and reports a refusal as false. The two functions for deep files go
 * down by folder descriptors, one level a call, so that no path handed to the system grows with
 * the depth; removal needs the same top and levels as the making.
 */
#include "support/special_files.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace btdx::testing {

bool MakeFifo(const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

bool RunsAsRoot() { return ::geteuid() == 0; }

bool MakeDeepFile(const std::filesystem::path& top, const std::vector<std::string>& levels,
                  const std::string& name, const std::string& bytes) {
  int folder = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (const std::string& level : levels) {
    if (folder < 0) return false;
    // A level that exists already is entered; if it is not a folder, O_DIRECTORY makes the next
    // open fail, which the check at the top of the loop or the one after it catches.
    if (::mkdirat(folder, level.c_str(), 0755) != 0 && errno != EEXIST) {
      ::close(folder);
      return false;
    }
    const int next = ::openat(folder, level.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(folder);
    folder = next;
  }
  if (folder < 0) return false;
  const int file = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ::close(folder);
  if (file < 0) return false;
  const bool written = ::write(file, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return ::close(file) == 0 && written;
}

bool RemoveDeepFile(const std::filesystem::path& top, const std::vector<std::string>& levels,
                    const std::string& name) {
  // Every level's descriptor stays open, since a folder is removed by name from its parent. For
  // levels a and b the list is top, a, b: the file goes from b, then b from a, then a from top.
  std::vector<int> folders{::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  for (const std::string& level : levels) {
    if (folders.back() < 0) break;
    folders.push_back(::openat(folders.back(), level.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  bool removed = folders.size() == levels.size() + 1 && folders.back() >= 0 &&
                 ::unlinkat(folders.back(), name.c_str(), 0) == 0;
  // Goes on after a failure so that the descriptors still get closed. When the walk down stopped
  // early, `removed` is already false, which also keeps folders[i] from being read past the list's
  // end.
  for (size_t i = levels.size(); i-- > 0;) {
    if (i + 1 < folders.size() && folders[i + 1] >= 0) ::close(folders[i + 1]);
    removed = removed && ::unlinkat(folders[i], levels[i].c_str(), AT_REMOVEDIR) == 0;
  }
  if (folders.front() >= 0) ::close(folders.front());
  return removed;
}

bool MountSmallDisk(const std::filesystem::path& at, uint64_t bytes) {
  if (::unshare(CLONE_NEWNS) != 0) return false;
  // Mounts made from here on stay in this namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  return ::mount("small", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

}  // namespace btdx::testing
