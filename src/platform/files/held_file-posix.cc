#include "platform/files/held_file.h"

#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/system/system_calls-posix.h"

namespace btdx::platform {
namespace {

// How long a run waits before it tries again to hold a file that another
// holds: short beside any rewrite, long beside a system call.
constexpr auto kRetryAfter = std::chrono::milliseconds(100);

int64_t ModifiedOf(const struct stat& status) {
  return static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int OpenToHold(const std::filesystem::path& path) {
  int fd;
  do {
    // Not blocking: a fifo standing at the name is not waited on.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Takes the hold of `fd`, waiting while another has it. False when the
// waiting gave up.
bool TakeHold(int fd, const HeldFile::KeepWaiting& keepWaiting) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    // A file system that keeps no holds: nothing to wait for.
    if (errno != EWOULDBLOCK) return true;
    if (keepWaiting && !keepWaiting()) return false;
    std::this_thread::sleep_for(kRetryAfter);
  }
}

}  // namespace

btdx::Result<std::filesystem::path> FileBehindLinks(const std::filesystem::path& path) {
  struct stat link;
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) {
    return btdx::Error::Io(errno == ENOENT ? "a symbolic link that leads to nothing"
                                           : "a symbolic link that cannot be followed: " + ReasonOf(errno));
  }
  return std::filesystem::path(resolved.get());
}

btdx::Result<HeldFile> HeldFile::Hold(const std::filesystem::path& path, const KeepWaiting& keepWaiting) {
  for (;;) {
    HeldFile held;
    struct stat opened;
    // Only a regular file is opened: opening a device may act on it.
    if (::stat(path.c_str(), &opened) != 0) {
      if (errno != ENOENT) return btdx::Error::Io(ReasonOf(errno));
      return held;
    }
    if (!S_ISREG(opened.st_mode)) return held;
    const int fd = OpenToHold(path);
    if (fd < 0) {
      // Known without being held (no right to read it), or gone meanwhile.
      if (errno == ENOENT) return held;
    } else {
      held.handle_ = fd;
      if (::fstat(fd, &opened) != 0) {
        return btdx::Error::Io(ReasonOf(errno));
      }
      if (!S_ISREG(opened.st_mode)) return HeldFile();
      if (!TakeHold(fd, keepWaiting)) {
        return btdx::Error::Stopped("the caller asked to stop");
      }
      // The run that held the file before may have put a new one in its
      // place meanwhile: that one is held instead.
      struct stat named;
      if (::stat(path.c_str(), &named) != 0) {
        if (errno == ENOENT) return HeldFile();
        return btdx::Error::Io(ReasonOf(errno));
      }
      if (!SameFile(named, opened)) continue;
      if (::fstat(fd, &opened) != 0) {
        return btdx::Error::Io(ReasonOf(errno));
      }
    }
    if (!S_ISREG(opened.st_mode)) return HeldFile();
    held.known_ = true;
    held.device_ = opened.st_dev;
    held.index_ = opened.st_ino;
    held.size_ = static_cast<uint64_t>(opened.st_size);
    held.names_ = opened.st_nlink;
    held.modified_ = ModifiedOf(opened);
    held.mode_ = opened.st_mode;
    held.owner_ = opened.st_uid;
    held.group_ = opened.st_gid;
    return held;
  }
}

bool HeldFile::StillAt(const std::filesystem::path& path) const {
  struct stat now;
  if (!known_ || ::stat(path.c_str(), &now) != 0) return false;
  return now.st_dev == device_ && now.st_ino == index_ && static_cast<uint64_t>(now.st_size) == size_ &&
         ModifiedOf(now) == modified_;
}

btdx::Status HeldFile::PassAccessTo(PendingFile& file) const {
  if (!known_) return btdx::Ok();
  const int fd = static_cast<int>(file.handle_);
  struct stat now;
  if (::fstat(fd, &now) != 0) return btdx::Error::Io(ReasonOf(errno));
  bool groupKept = now.st_gid == group_;
  if (now.st_uid != owner_ || !groupKept) {
    if (::fchown(fd, owner_, group_) == 0) {
      groupKept = true;
    } else if (!groupKept && ::fchown(fd, static_cast<uid_t>(-1), group_) == 0) {
      groupKept = true;
    }
  }
  mode_t wanted = mode_ & 0777;
  if (!groupKept) wanted &= ~mode_t{070};
  if (::fchmod(fd, wanted) != 0 && (now.st_mode & 0777 & ~wanted) != 0) {
    return btdx::Error::Io("cannot give it the permissions of the file it replaces: " + ReasonOf(errno));
  }
  return btdx::Ok();
}

void HeldFile::LetGo() {
  if (handle_ != kInvalidFile) ::close(static_cast<int>(handle_));
  handle_ = kInvalidFile;
  known_ = false;
}

}  // namespace btdx::platform
