#include "support/temp_folder.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace btdx::testing {

TempFolder::TempFolder() {
  static std::atomic<unsigned> serial{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate = std::filesystem::temp_directory_path() /
        ("btdx-test-" + std::to_string(stamp) + "-" + std::to_string(serial++));
    // Gives false when the folder exists already, so a folder made by someone else is not taken
    // over; the next attempt has a new serial number.
    if (std::filesystem::create_directory(candidate)) {
      path_ = std::filesystem::canonical(candidate);
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // Gives the owner's rights on the top folder back in case a test took them away, since its
  // entries could not be removed without them. The error code keeps the destructor from throwing.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteWholeFileForTest(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void CopyOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  for (const auto& item : std::filesystem::recursive_directory_iterator(from)) {
    const std::filesystem::path target = to / item.path().lexically_relative(from);
    if (item.is_directory()) {
      std::filesystem::create_directories(target);
    } else {
      WriteWholeFileForTest(target, ReadWholeFile(item.path()));
    }
  }
}

std::vector<std::filesystem::path> FilesBelow(const std::filesystem::path& top) {
  std::vector<std::filesystem::path> files;
  for (const auto& item : std::filesystem::recursive_directory_iterator(top)) {
    if (item.is_regular_file()) files.push_back(item.path());
  }
  return files;
}

}  // namespace btdx::testing
