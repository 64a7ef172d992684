#include "platform/files/file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/copy_through_buffer.h"
#include "platform/text/utf8_escape.h"

namespace btdx::platform {
namespace {

constexpr uint32_t kGenericWrite = 0x40000000u;
constexpr uint32_t kCreateNew = 1;
constexpr uint32_t kCreateAlways = 2;
constexpr uint32_t kOpenAlways = 4;
constexpr uint32_t kTruncateExisting = 5;
constexpr size_t kSmallCopy = 16 * 1024;

int Descriptor(FileHandle file) { return static_cast<int>(file); }

// The files this process holds open through this layer, as a stand-in for
// the sharing rules of Windows: a file opened for writing shares with
// nobody, so an open of a file that is being read fails (the archive being
// unpacked is never overwritten by one of its own entries), and an
// exclusive open fails while any other opening of the file survives.
enum class Use { kReading, kWriting, kExclusive };

struct OpenFile {
  FileHandle file;
  dev_t device;
  ino_t inode;
  Use use;
};

std::vector<OpenFile>& OpenFiles() {
  static std::vector<OpenFile> files;
  return files;
}

FileHandle Remember(FileHandle file, Use use) {
  struct stat status;
  if (file != kInvalidFile && ::fstat(Descriptor(file), &status) == 0) {
    OpenFiles().push_back({file, status.st_dev, status.st_ino, use});
  }
  return file;
}

void Forget(FileHandle file) {
  std::erase_if(OpenFiles(), [&](const OpenFile& f) { return f.file == file; });
}

// Whether the file at `path` is open in one of the uses that `refuses`
// accepts.
template <typename Refuses>
bool IsOpenAs(const std::string& path, Refuses refuses) {
  const auto& files = OpenFiles();
  struct stat status;
  if (files.empty() || ::stat(path.c_str(), &status) != 0) return false;
  return std::any_of(files.begin(), files.end(), [&](const OpenFile& f) {
    return f.device == status.st_dev && f.inode == status.st_ino && refuses(f.use);
  });
}

FileHandle OpenPath(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? kInvalidFile : fd;
}

int OpenFlags(uint32_t access, uint32_t disposition) {
  const bool reads = access & kGenericRead;
  const bool writes = access & kGenericWrite;
  int flags = reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
  switch (disposition) {
    case kCreateNew: return flags | O_CREAT | O_EXCL;
    case kCreateAlways: return flags | O_CREAT | O_TRUNC;
    case kOpenAlways: return flags | O_CREAT;
    case kTruncateExisting: return flags | O_TRUNC;
    default: return flags;
  }
}

}  // namespace

char PathSeparator() { return '/'; }

LevelFault FaultOfPathLevel(std::string_view level) {
  return level == ".." ? LevelFault::kParent : LevelFault::kNone;
}

// POSIX has no limit on path length to lift, so the path is used as it is.
FileHandle OpenFileWide(std::u16string_view path, uint32_t access,
                        uint32_t disposition, uint32_t /*sharing*/,
                        uint32_t /*flags*/) {
  const FileHandle file = OpenPath(EncodeUtf8Escaped(path), OpenFlags(access, disposition), 0666);
  return Remember(file, access & kGenericWrite ? Use::kWriting : Use::kReading);
}

FileHandle OpenFileForReading(const std::string& path) {
  return Remember(OpenPath(path, O_RDONLY), Use::kReading);
}

FileHandle OpenFileExclusively(const std::string& path) {
  if (IsOpenAs(path, [](Use) { return true; })) return kInvalidFile;
  return Remember(OpenPath(path, O_RDONLY), Use::kExclusive);
}

FileHandle CreateFileForWriting(const std::string& path) {
  // Most output files are new, and a new file cannot be one being read: the
  // check costs a look-up only when the file exists already.
  const FileHandle created = OpenPath(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (created != kInvalidFile || errno != EEXIST) return Remember(created, Use::kWriting);
  if (IsOpenAs(path, [](Use use) { return use != Use::kWriting; })) {
    // What stands for the sharing violation that Windows reports here.
    errno = EBUSY;
    return kInvalidFile;
  }
  return Remember(OpenPath(path, O_WRONLY | O_CREAT | O_TRUNC, 0666), Use::kWriting);
}

void CloseFile(FileHandle file) {
  if (file == kInvalidFile) return;
  Forget(file);
  ::close(Descriptor(file));
}

int64_t GetFileSize(FileHandle file) {
  struct stat status;
  if (::fstat(Descriptor(file), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  return status.st_size;
}

int64_t SetFilePosition(FileHandle file, int64_t distance, uint32_t method) {
  const int whence = method == kMoveFromCurrent ? SEEK_CUR
                     : method == kMoveFromEnd   ? SEEK_END
                                                : SEEK_SET;
  return ::lseek(Descriptor(file), distance, whence);
}

// Reads until `count` bytes or the end of the file, as one system read of a
// file does; a single read() may stop short of large counts.
int64_t ReadFileInto(FileHandle file, void* buffer, uint32_t count) {
  auto* at = static_cast<char*>(buffer);
  int64_t obtained = 0;
  while (obtained < count) {
    const ssize_t got = ::read(Descriptor(file), at + obtained, count - obtained);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return obtained > 0 ? obtained : -1;
    }
    obtained += got;
  }
  return obtained;
}

int64_t WriteFileFrom(FileHandle file, const void* bytes, uint32_t count) {
  const auto* at = static_cast<const char*>(bytes);
  int64_t written = 0;
  while (written < count) {
    const ssize_t put = ::write(Descriptor(file), at + written, count - written);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return -1;
    written += put;
  }
  return written;
}

int64_t CopyFileBytes(FileHandle source, FileHandle target, int64_t count) {
  // Below one piece a plain read and write is cheaper than the in-kernel copy.
  if (count <= static_cast<int64_t>(kSmallCopy)) {
    char buffer[kSmallCopy];
    const int64_t got = ReadFileInto(source, buffer, static_cast<uint32_t>(count));
    if (got <= 0) return 0;
    return WriteFileFrom(target, buffer, static_cast<uint32_t>(got)) == got ? got : -1;
  }
  int64_t copied = 0;
  while (copied < count) {
    const auto piece = static_cast<size_t>(std::min<int64_t>(count - copied, 1 << 30));
    const ssize_t moved = ::copy_file_range(Descriptor(source), nullptr,
                                            Descriptor(target), nullptr, piece, 0);
    if (moved > 0) {
      copied += moved;
      continue;
    }
    if (moved == 0) return copied;
    if (errno == EINTR) continue;
    const bool unsupported = errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                             errno == EOPNOTSUPP || errno == ETXTBSY || errno == EBADF;
    if (!unsupported) return -1;
    // No in-kernel copy between these files: copy through a buffer.
    const int64_t rest = CopyThroughBuffer(source, target, count - copied);
    return rest < 0 ? -1 : copied + rest;
  }
  return copied;
}

bool MakeDirectory(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }

std::string LastFailureReason() { return std::generic_category().message(errno); }

}  // namespace btdx::platform
