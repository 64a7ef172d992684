#include "platform/files/pending_file.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <system_error>
#include <unistd.h>

#include "platform/system/system_calls-posix.h"
#include "platform/files/temporary_name.h"

namespace btdx::platform {
namespace {

int Descriptor(FileHandle handle) { return static_cast<int>(handle); }

// One in-kernel copy moves at most this much, so that a stop request and the
// progress are seen often enough.
constexpr uint64_t kKernelPiece = 8 << 20;
// Below this, one read and one write cost less than an in-kernel copy.
constexpr uint64_t kSmallCopy = 16 << 10;
constexpr size_t kBufferPiece = 256 << 10;

btdx::Status WriteAllAt(int fd, const char* bytes, size_t count, uint64_t offset) {
  while (count > 0) {
    const ssize_t put = ::pwrite(fd, bytes, count, static_cast<off_t>(offset));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return FailureOf(put < 0 ? errno : EIO);
    bytes += put;
    count -= static_cast<size_t>(put);
    offset += static_cast<uint64_t>(put);
  }
  return btdx::Ok();
}

const btdx::Status kSourceEnded = btdx::Error::Damaged("the archive ends before the entry does");
const btdx::Status kStopped = btdx::Error::Stopped("the caller asked to stop");

btdx::Status CopyThroughBuffer(int source, uint64_t sourceOffset, uint64_t count, int target,
                               uint64_t targetOffset, const PendingFile::PieceDone& pieceDone,
                               std::span<char> buffer) {
  while (count > 0) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(count, buffer.size()));
    const int64_t got = ReadFileAt(source, {buffer.data(), want}, sourceOffset);
    if (got < 0) return btdx::Error::Io("cannot read the archive: " + ReasonOf(errno));
    if (got == 0) return kSourceEnded;
    const auto length = static_cast<size_t>(got);
    if (btdx::Status written = WriteAllAt(target, buffer.data(), length, targetOffset); !written.ok()) {
      return written;
    }
    sourceOffset += length;
    targetOffset += length;
    count -= length;
    if (!pieceDone(length)) return kStopped;
  }
  return btdx::Ok();
}

// Gives the open file `fd` the name `name` in `folder`: 0, or the error.
int LinkDescriptor(int fd, int folder, const std::string& name) {
  // Linking from a descriptor alone needs a privilege on older systems;
  // /proc needs none. Once refused, it is not asked for again.
  static std::atomic<bool> descriptorLinksRefused{false};
  if (!descriptorLinksRefused.load(std::memory_order_relaxed)) {
    if (::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT) return errno;
    descriptorLinksRefused.store(true, std::memory_order_relaxed);
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// Renames `from` to `to` in `folder`, replacing what stands there or, without
// `replace`, failing with EEXIST: 0, or the error.
int Rename(int folder, const std::string& from, const std::string& to, bool replace) {
  if (::renameat2(folder, from.c_str(), folder, to.c_str(), replace ? 0 : RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (replace || errno != EINVAL) return errno;
  // A file system without the no-replace rename: a link never replaces.
  if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0) return errno;
  ::unlinkat(folder, from.c_str(), 0);
  return 0;
}

}  // namespace

void PendingFile::Discard() {
  if (handle_ != kInvalidFile) ::close(Descriptor(handle_));
  handle_ = kInvalidFile;
  if (!temporaryName_.empty()) ::unlinkat(Descriptor(folder_), temporaryName_.c_str(), 0);
  temporaryName_.clear();
}

btdx::Status PendingFile::Append(std::span<const char> bytes) {
  const char* at = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t put = ::write(Descriptor(handle_), at, left);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return FailureOf(put < 0 ? errno : EIO);
    at += put;
    left -= static_cast<size_t>(put);
  }
  return btdx::Ok();
}

btdx::Status PendingFile::CopyRange(const ReadableFile& source, uint64_t sourceOffset, uint64_t count,
                                    uint64_t targetOffset, const PieceDone& pieceDone) {
  const int from = Descriptor(source.handle_);
  const int to = Descriptor(handle_);
  if (count <= kSmallCopy) {
    std::array<char, kSmallCopy> buffer;
    return CopyThroughBuffer(from, sourceOffset, count, to, targetOffset, pieceDone, buffer);
  }
  if (ReserveRoomForCopy(to, targetOffset, count)) roomReserved_ = true;
  while (count > 0) {
    auto in = static_cast<off_t>(sourceOffset);
    auto out = static_cast<off_t>(targetOffset);
    const auto want = static_cast<size_t>(std::min(count, kKernelPiece));
    const ssize_t moved = ::copy_file_range(from, &in, to, &out, want, 0);
    if (moved == 0) return kSourceEnded;
    if (moved < 0) {
      if (errno == EINTR) continue;
      const bool noKernelCopy = errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                                errno == EOPNOTSUPP || errno == ETXTBSY || errno == EBADF;
      if (!noKernelCopy) return FailureOf(errno);
      const auto buffer = std::make_unique<char[]>(kBufferPiece);
      return CopyThroughBuffer(from, sourceOffset, count, to, targetOffset, pieceDone,
                               {buffer.get(), kBufferPiece});
    }
    const auto length = static_cast<uint64_t>(moved);
    sourceOffset += length;
    targetOffset += length;
    count -= length;
    if (!pieceDone(length)) return kStopped;
  }
  return btdx::Ok();
}

btdx::Status PendingFile::Commit(std::string_view name, bool replace) {
  const std::string target(name);
  const int folder = Descriptor(folder_);
  if (temporaryName_.empty()) {
    // A file without a name gets one by a link, which never replaces: it
    // lands directly only where nothing stands yet.
    const int error = LinkDescriptor(Descriptor(handle_), folder, target);
    if (error == 0 || error != EEXIST || !replace) {
      Discard();
      if (error == 0) return btdx::Ok();
      if (error == EEXIST) return btdx::Error::Exists("something stands at the name");
      return FailureOf(error);
    }
    // Something stands there: the file gets a temporary name first, then
    // takes the place in one step.
    for (;;) {
      std::string temporary = TemporaryName();
      const int linkError = LinkDescriptor(Descriptor(handle_), folder, temporary);
      if (linkError == 0) {
        temporaryName_ = std::move(temporary);
        break;
      }
      if (linkError != EEXIST) {
        Discard();
        return FailureOf(linkError);
      }
    }
  }
  if (replace && roomReserved_) {
    // A file system may start a file's bytes on their way to the disk when
    // it takes another's place, but not bytes written into room set aside:
    // they are started here, so that a power cut soon after finds them
    // rather than room never written.
    (void)::sync_file_range(Descriptor(handle_), 0, 0, SYNC_FILE_RANGE_WRITE);
  }
  const int closed = ::close(Descriptor(handle_));
  handle_ = kInvalidFile;
  if (closed != 0) {
    const int error = errno;
    Discard();
    return FailureOf(error);
  }
  const int error = Rename(folder, temporaryName_, target, replace);
  if (error == 0) {
    temporaryName_.clear();
    return btdx::Ok();
  }
  Discard();
  if (error == EEXIST) return btdx::Error::Exists("something stands at the name");
  return FailureOf(error);
}

}  // namespace btdx::platform
