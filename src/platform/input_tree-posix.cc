#include "platform/input_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "platform/buffered_copy.h"
#include "platform/system_calls-posix.h"

namespace platform {
namespace {

int Descriptor(FileHandle handle) { return static_cast<int>(handle); }

// Resetting the handle makes a second call harmless, and a moved-from object has nothing to close.
void Close(FileHandle& handle) {
  if (handle != kInvalidFile) ::close(Descriptor(handle));
  handle = kInvalidFile;
}

btdx::Error Failed(int error) { return btdx::Error::Io(ReasonOf(error)); }

// What stands at `name` in the folder `at` (AT_FDCWD: `name` is a path).
btdx::Result<InputStat> StatAt(int at, const char* name) {
  struct stat status;
  if (::fstatat(at, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return Failed(errno);
  if (S_ISLNK(status.st_mode)) {
    struct stat target;
    if (::fstatat(at, name, &target, 0) != 0) return Failed(errno);
    if (S_ISDIR(target.st_mode)) return InputStat{InputKind::kLinkToFolder};
    status = target;
  }
  InputStat result;
  result.kind = S_ISREG(status.st_mode)   ? InputKind::kFile
                : S_ISDIR(status.st_mode) ? InputKind::kFolder
                                          : InputKind::kSpecial;
  result.size = S_ISREG(status.st_mode) ? static_cast<uint64_t>(status.st_size) : 0;
  result.device = static_cast<uint64_t>(status.st_dev);
  result.index = static_cast<uint64_t>(status.st_ino);
  return result;
}

// Overwrites errno when the look fails, so a caller keeps its own error first. A failed look
// counts as no link.
bool IsLinkAt(int at, const char* name) {
  struct stat status;
  return ::fstatat(at, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
}

}  // namespace

btdx::Result<InputStat> StatInput(const std::filesystem::path& path) { return StatAt(AT_FDCWD, path.c_str()); }

InputFolder::InputFolder(InputFolder&& other) noexcept
    : handle_(std::exchange(other.handle_, kInvalidFile)) {}

InputFolder& InputFolder::operator=(InputFolder&& other) noexcept {
  if (this != &other) {
    Close(handle_);
    handle_ = std::exchange(other.handle_, kInvalidFile);
  }
  return *this;
}

InputFolder::~InputFolder() { Close(handle_); }

bool InputFolder::isOpen() const { return handle_ != kInvalidFile; }

btdx::Result<InputFolder> InputFolder::OpenTop(const std::filesystem::path& path) {
  InputFolder top;
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Failed(errno);
  top.handle_ = fd;
  return top;
}

btdx::Result<InputFolder> InputFolder::OpenFolder(const std::string& name) const {
  InputFolder child;
  // O_NONBLOCK: a fifo at the name is refused by O_DIRECTORY before it
  // could wait for a writer; the flag only makes sure.
  const int fd = ::openat(Descriptor(handle_), name.c_str(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    const bool link = error == ELOOP || (error == ENOTDIR && IsLinkAt(Descriptor(handle_), name.c_str()));
    if (link) return btdx::Error::LinkInTheWay("a link stands there: not followed");
    return Failed(error);
  }
  child.handle_ = fd;
  return child;
}

btdx::Result<InputStat> InputFolder::Stat(const std::string& name) const {
  return StatAt(Descriptor(handle_), name.c_str());
}

btdx::Result<std::vector<InputItem>> InputFolder::List() const {
  // A description of its own, so that listings of one folder from several
  // threads do not share a position.
  const int fd = ::openat(Descriptor(handle_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Failed(errno);
  DIR* folder = ::fdopendir(fd);
  if (folder == nullptr) {
    const int error = errno;
    ::close(fd);
    return Failed(error);
  }
  std::vector<InputItem> items;
  const int at = ::dirfd(folder);
  errno = 0;
  while (const dirent* item = ::readdir(folder)) {
    const std::string_view name = item->d_name;
    if (name != "." && name != "..") items.push_back({std::string(name), StatAt(at, item->d_name)});
    errno = 0;
  }
  const int error = errno;
  ::closedir(folder);
  if (error != 0) return Failed(error);
  return items;
}

btdx::Result<InputFile> InputFolder::OpenFile(const std::string& name, const InputStat& seen) const {
  InputFile file;
  // Without waiting: a fifo opens at once for reading and is refused below,
  // where a plain open would wait for a writer that never comes. Tried once:
  // a signal that cuts it short asks to stop.
  constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
  int fd = ::openat(Descriptor(handle_), name.c_str(), kFlags | O_NOFOLLOW);
  if (fd < 0 && errno == ELOOP) {
    // A link at the file's own place: looked through, as the walk did; the
    // file it leads to must be the one the walk saw.
    fd = ::openat(Descriptor(handle_), name.c_str(), kFlags);
  }
  if (fd < 0) return Failed(errno);
  file.handle_ = fd;  // closed with `file` on every way out
  struct stat status;
  if (::fstat(fd, &status) != 0) return Failed(errno);
  if (!S_ISREG(status.st_mode)) return btdx::Error::Refused(kNoLongerAFile);
  if ((seen.device != 0 || seen.index != 0) &&
      (static_cast<uint64_t>(status.st_dev) != seen.device || static_cast<uint64_t>(status.st_ino) != seen.index)) {
    return btdx::Error::Refused(kNotTheFileSeen);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return Failed(errno);
  return file;
}

InputFile::InputFile(InputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kInvalidFile)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    Close(handle_);
    handle_ = std::exchange(other.handle_, kInvalidFile);
  }
  return *this;
}

InputFile::~InputFile() { Close(handle_); }

bool InputFile::isOpen() const { return handle_ != kInvalidFile; }

int64_t InputFile::ReadAt(uint64_t offset, std::span<char> buffer) const {
  return ReadFileAt(Descriptor(handle_), buffer, offset);
}

int64_t InputFile::CopyInto(uint64_t offset, uint64_t count, PendingFile& target,
                            uint64_t targetOffset) const {
  const int from = Descriptor(handle_);
  const int to = static_cast<int>(target.handle_);
  // Noted in the target only when the reservation succeeds; the copy goes on either way.
  if (ReserveRoomForCopy(to, targetOffset, count)) target.roomReserved_ = true;
  uint64_t copied = 0;
  while (copied < count) {
    // Given offsets of its own, the call leaves the positions of both descriptors alone. They are
    // worked out anew each round: with `offset` 100, `targetOffset` 0 and 4096 bytes moved, the
    // next round goes from 4196 to 4096.
    auto in = static_cast<off_t>(offset + copied);
    auto out = static_cast<off_t>(targetOffset + copied);
    const ssize_t moved = ::copy_file_range(from, &in, to, &out, count - copied, 0);
    // The source ended early: the result is then less than `count`, not an error.
    if (moved == 0) break;
    if (moved > 0) {
      copied += static_cast<uint64_t>(moved);
      continue;
    }
    if (errno == EINTR) continue;
    // These errors say that the kernel cannot copy between the two files; others end the copy with
    // -1, even after some bytes have moved. The buffer takes over where the kernel stopped: with
    // 600 of 1000 bytes moved, it copies the last 400.
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return -1;
    // No copy in the kernel between these two: through a buffer.
    const int64_t rest = CopyThroughBuffer(
        [this](uint64_t at, std::span<char> buffer) { return ReadAt(at, buffer); }, offset + copied,
        count - copied, target, targetOffset + copied);
    if (rest < 0) return -1;
    copied += static_cast<uint64_t>(rest);
    break;
  }
  return static_cast<int64_t>(copied);
}

}  // namespace platform
