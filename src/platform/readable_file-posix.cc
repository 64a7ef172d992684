/*
 * Opens a file, refuses folders, and reads at explicit offsets through the descriptor that the
 * object owns.
 */
#include "platform/readable_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "platform/system_calls-posix.h"

namespace platform {
namespace {

int Descriptor(FileHandle handle) { return static_cast<int>(handle); }

}  // namespace

ReadableFile ReadableFile::Open(const std::filesystem::path& path, std::string& reason) {
  const int fd = OpenToRead(path);
  if (fd < 0) {
    reason = ReasonOf(errno);
    return {};
  }
  // The descriptor gets its owner before the checks, so the early returns below close it.
  ReadableFile file(fd);
  // A folder opens for reading here, unlike on Windows; it is no file to read.
  struct stat status;
  if (::fstat(fd, &status) != 0) {
    reason = ReasonOf(errno);
    return {};
  }
  if (S_ISDIR(status.st_mode)) {
    reason = ReasonOf(EISDIR);
    return {};
  }
  return file;
}

int64_t ReadableFile::size() const {
  struct stat status;
  // Only a regular file has a length to report here; a pipe or a device gives -1, just as a failed
  // fstat does.
  if (::fstat(Descriptor(handle_), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  return status.st_size;
}

int64_t ReadableFile::ReadAt(uint64_t offset, std::span<char> buffer) const {
  return ReadFileAt(Descriptor(handle_), buffer, offset);
}

}  // namespace platform
