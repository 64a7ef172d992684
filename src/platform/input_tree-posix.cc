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

// What stands at `name` in the folder `at` (AT_FDCWD: `name` is a path).
InputStat StatAt(int at, const char* name) {
  InputStat result;
  struct stat status;
  if (::fstatat(at, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    result.reason = ReasonOf(errno);
    return result;
  }
  if (S_ISLNK(status.st_mode)) {
    struct stat target;
    if (::fstatat(at, name, &target, 0) != 0) {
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

}  // namespace

InputStat StatInput(const std::filesystem::path& path) { return StatAt(AT_FDCWD, path.c_str()); }

namespace {

// Calls `take(folder, name)` for each name in the folder `path` but "." and
// "..": false, with the system's words in `reason`, when it cannot be listed.
template <typename Take>
bool ForEachName(const std::filesystem::path& path, std::string& reason, Take&& take) {
  DIR* folder = ::opendir(path.c_str());
  if (folder == nullptr) {
    reason = ReasonOf(errno);
    return false;
  }
  const int at = ::dirfd(folder);
  errno = 0;
  while (const dirent* item = ::readdir(folder)) {
    const std::string_view name = item->d_name;
    if (name != "." && name != "..") take(at, item->d_name);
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

}  // namespace

bool ListFolderItems(const std::filesystem::path& path, std::vector<InputItem>& items,
                     std::string& reason) {
  return ForEachName(path, reason, [&](int at, const char* name) {
    items.push_back({std::string(name), StatAt(at, name)});
  });
}

bool ListFolder(const std::filesystem::path& path, std::vector<std::string>& names,
                std::string& reason) {
  return ForEachName(path, reason, [&](int, const char* name) { names.emplace_back(name); });
}

InputFile::InputFile(InputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kInvalidFile)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    if (handle_ != kInvalidFile) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, kInvalidFile);
  }
  return *this;
}

InputFile::~InputFile() {
  if (handle_ != kInvalidFile) ::close(static_cast<int>(handle_));
}

InputFile InputFile::Open(const std::filesystem::path& path, std::string& reason) {
  InputFile file;
  const int fd = OpenToRead(path);
  if (fd < 0) {
    reason = ReasonOf(errno);
    return file;
  }
  file.handle_ = fd;
  return file;
}

bool InputFile::isOpen() const { return handle_ != kInvalidFile; }

int64_t InputFile::ReadAt(uint64_t offset, std::span<char> buffer) const {
  return ReadFileAt(static_cast<int>(handle_), buffer, offset);
}

int64_t InputFile::CopyInto(uint64_t offset, uint64_t count, PendingFile& target,
                            uint64_t targetOffset) const {
  const int from = static_cast<int>(handle_);
  const int to = static_cast<int>(target.handle_);
  if (ReserveRoomForCopy(to, targetOffset, count)) target.roomReserved_ = true;
  uint64_t copied = 0;
  while (copied < count) {
    auto in = static_cast<off_t>(offset + copied);
    auto out = static_cast<off_t>(targetOffset + copied);
    const ssize_t moved = ::copy_file_range(from, &in, to, &out, count - copied, 0);
    if (moved == 0) break;
    if (moved > 0) {
      copied += static_cast<uint64_t>(moved);
      continue;
    }
    if (errno == EINTR) continue;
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
