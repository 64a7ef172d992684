#include "platform/files/readable_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "platform/system/system_calls-posix.h"

namespace btdx::platform {
namespace {

int Descriptor(FileHandle handle) { return static_cast<int>(handle); }

}  // namespace

btdx::Result<ReadableFile> ReadableFile::Open(const std::filesystem::path& path) {
  const int fd = OpenToRead(path);
  // Nothing at the path is told apart from a file that refuses to open.
  if (fd < 0 && errno == ENOENT) return btdx::Error::NotFound(ReasonOf(errno));
  if (fd < 0) return btdx::Error::Io(ReasonOf(errno));
  ReadableFile file(fd);
  // A folder opens for reading here, unlike on Windows; it is no file to read.
  struct stat status;
  if (::fstat(fd, &status) != 0) return btdx::Error::Io(ReasonOf(errno));
  if (S_ISDIR(status.st_mode)) return btdx::Error::Io(ReasonOf(EISDIR));
  return file;
}

btdx::Result<uint64_t> ReadableFile::size() const {
  struct stat status;
  if (::fstat(Descriptor(handle_), &status) != 0) return btdx::Error::Io(ReasonOf(errno));
  if (!S_ISREG(status.st_mode)) return btdx::Error::Io("its size is unknown: it is no regular file");
  return static_cast<uint64_t>(status.st_size);
}

btdx::Result<size_t> ReadableFile::ReadAt(uint64_t offset, std::span<char> buffer) const {
  const int64_t got = ReadFileAt(Descriptor(handle_), buffer, offset);
  if (got < 0) return btdx::Error::Io(ReasonOf(errno));
  return static_cast<size_t>(got);
}

}  // namespace btdx::platform
