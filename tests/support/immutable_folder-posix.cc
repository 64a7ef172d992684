/*
 * Sets and clears the immutable attribute through the folder's descriptor; the destructor clears
 * it only when the constructor managed to set it.
 */
#include "support/immutable_folder.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace btdx::testing {
namespace {

bool SetImmutable(const std::filesystem::path& folder, bool immutable) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    // The flags read above are kept, since the second call replaces them all and would otherwise
    // drop the folder's other attributes.
    flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

}  // namespace

ImmutableFolder::ImmutableFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
  applied_ = SetImmutable(folder_, true);
}

ImmutableFolder::~ImmutableFolder() {
  if (applied_) SetImmutable(folder_, false);
}

}  // namespace btdx::testing
