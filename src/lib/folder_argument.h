// The folder that an extraction writes below, as the caller names it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace btdx::lib {

// The caller's UTF-8 folder as the system's path; empty is the current
// folder.
inline Result<std::filesystem::path> FolderOf(const char* folder, size_t length) {
  const std::string_view text(folder, length);
  if (text.find('\0') != std::string_view::npos) return Error::InvalidArgument("the folder holds a NUL byte");
  if (text.empty()) return std::filesystem::path(".");
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace btdx::lib
