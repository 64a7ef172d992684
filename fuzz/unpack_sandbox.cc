/*
 * Builds a private chain of nested folders, puts an archive at its bottom and later walks the
 * whole tree to report what unpacking left in a wrong place or at a wrong size. The constructor
 * records the chain in levels_, and both BrokenPromises and Clear use that list to tell the
 * sandbox's own folders from what was made by unpacking. PutArchive clears the tree before it
 * writes, so each archive starts from the bare chain.
 */
#include "unpack_sandbox.h"

#include <chrono>
#include <fstream>
#include <random>
#include <stdexcept>

namespace btdx::fuzzing {
namespace fs = std::filesystem;
namespace {

// Compares the paths as text, so both must be spelled from the same root. With the folder /s/a,
// the path /s/a/b gives "b" and passes, while /s/c gives "../c" and the folder itself ".", and
// both are refused.
bool IsBelow(const fs::path& path, const fs::path& folder) {
  const fs::path relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

}  // namespace

// Stored names may hold any byte; a finding must still print as one line.
std::string Printable(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
      shown += c;
    } else {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xf];
    }
  }
  return shown;
}

UnpackSandbox::UnpackSandbox(const fs::path& parent) {
  std::random_device entropy;
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  // create_directory returns false for a folder that is already there, so root_ is only set to one
  // made by this call; the destructor removes whatever root_ names.
  for (int attempt = 0; root_.empty() && attempt < 100; ++attempt) {
    const fs::path candidate =
        parent / ("btdx-sandbox-" + std::to_string(stamp) + "-" + std::to_string(entropy()));
    if (fs::create_directory(candidate)) root_ = fs::canonical(candidate);
  }
  if (root_.empty()) throw std::runtime_error("cannot make a sandbox folder");
  fs::path level = root_;
  for (int i = 1; i <= kLevelsAbove; ++i) {
    // The number is how often a name must climb from the archive's folder to land in that level:
    // above8 lies right under the root, above1 right over the archive's folder.
    level /= "above" + std::to_string(kLevelsAbove + 1 - i);
    levels_.push_back(level);
  }
  archiveFolder_ = level / "archive";
  levels_.push_back(archiveFolder_);
  fs::create_directories(archiveFolder_);
}

UnpackSandbox::~UnpackSandbox() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void UnpackSandbox::PutArchive(std::string_view bytes) {
  Clear();
  std::ofstream out(ArchivePath(), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing first brings out write errors that would otherwise wait in the buffer until the
  // stream closes.
  if (!out.flush()) throw std::runtime_error("cannot write the archive into the sandbox");
}

bool UnpackSandbox::OnTheWayDown(const fs::path& path) const {
  for (const fs::path& level : levels_) {
    if (path == level) return true;
  }
  return false;
}

std::vector<std::string> UnpackSandbox::BrokenPromises(std::uintmax_t archiveSize) const {
  std::vector<std::string> broken;
  std::error_code error;
  fs::recursive_directory_iterator walk(root_, error);
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    const fs::path& path = walk->path();
    const fs::path shown = path.lexically_relative(root_);
    if (OnTheWayDown(path)) continue;
    if (!IsBelow(path, archiveFolder_)) {
      broken.push_back("created outside the archive's folder: " + Printable(shown.string()));
      continue;
    }
    const fs::file_status status = walk->symlink_status();
    if (fs::is_directory(status)) continue;
    if (!fs::is_regular_file(status)) {
      broken.push_back("neither a file nor a folder: " + Printable(shown.string()));
      continue;
    }
    // An error code of its own, because the loop stops as soon as `error` is set.
    std::error_code sizeError;
    const std::uintmax_t size = fs::file_size(path, sizeError);
    if (!sizeError && size > archiveSize) {
      broken.push_back("longer than the archive (" + std::to_string(size) + " > " +
                       std::to_string(archiveSize) + " bytes): " + Printable(shown.string()));
    }
  }
  if (error) broken.push_back("cannot inspect the sandbox: " + error.message());
  return broken;
}

void UnpackSandbox::Clear() {
  // Everything but the chain of levels down to the archive's folder goes,
  // the contents of that folder included.
  std::vector<fs::path> doomed;
  fs::path folder = root_;
  for (const fs::path& next : levels_) {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      if (entry.path() != next) doomed.push_back(entry.path());
    }
    folder = next;
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(archiveFolder_)) {
    doomed.push_back(entry.path());
  }
  // Removal waits until the walks are over, since it is unspecified what a directory iterator
  // yields once its folder changes.
  for (const fs::path& path : doomed) fs::remove_all(path);
}

}  // namespace btdx::fuzzing
