// What the POSIX sides of the platform share: a failed call's reason in
// words, and opening a file to read that a signal does not interrupt.
#pragma once

#include <fcntl.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

namespace platform {

inline std::string ReasonOf(int error) { return std::generic_category().message(error); }

// A descriptor of `path` open for reading, or -1 with errno set.
inline int OpenToRead(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace platform
