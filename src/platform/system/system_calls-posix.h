// What the POSIX sides of the platform share: a failed call's reason in
// words, opening and reading files in calls that a signal does not cut
// short, and setting room aside for a large copy.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

#include "base/result.h"

namespace btdx::platform {

inline std::string ReasonOf(int error) { return std::generic_category().message(error); }

// What a failed step of writing came to: a full disk (or quota) told apart,
// for a writer stops there rather than try everything that is left.
inline btdx::Error FailureOf(int error) {
  if (error == ENOSPC || error == EDQUOT) return btdx::Error::NoSpace(ReasonOf(error));
  return btdx::Error::Io(ReasonOf(error));
}

// A descriptor of `path` open for reading, or -1 with errno set.
inline int OpenToRead(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Bytes of the file `fd` read at `offset` into `buffer`: fewer than asked
// only at the end of the file, or -1 with errno set when reading failed.
inline int64_t ReadFileAt(int fd, std::span<char> buffer, uint64_t offset) {
  // One call moves at most about 2 GiB; below that, a regular file gives
  // fewer bytes than asked only at its end, and a short read ends the
  // reading without another call to see nothing more come.
  constexpr size_t kSureOfOneCall = size_t{1} << 30;
  size_t obtained = 0;
  while (obtained < buffer.size()) {
    const uint64_t at = offset + obtained;
    if (at > static_cast<uint64_t>(INT64_MAX)) break;  // no file reaches that far
    const size_t asked = buffer.size() - obtained;
    const ssize_t got = ::pread(fd, buffer.data() + obtained, asked, static_cast<off_t>(at));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    obtained += static_cast<size_t>(got);
    if (got == 0 || (static_cast<size_t>(got) < asked && asked <= kSureOfOneCall)) break;
  }
  return static_cast<int64_t>(obtained);
}

// Before `count` bytes are copied into the file `fd` at `offset`, sets their
// room aside on the disk when the copy is large. Writing into room set aside
// skips the file system's reservation at every page and takes about a tenth
// less time; below this size the allocation that it brings forward costs
// more than it saves. The length of the file stays what is written, and a
// refusal changes nothing: the copy itself says what fails. True when room
// was set aside.
inline bool ReserveRoomForCopy(int fd, uint64_t offset, uint64_t count) {
  constexpr uint64_t kReserveFrom = uint64_t{8} << 20;
  return count >= kReserveFrom &&
         ::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(count)) == 0;
}

}  // namespace btdx::platform
