// A private folder tree in which one archive is unpacked and afterwards
// inspected for the promises made about any archive, however damaged or
// hostile: nothing is created outside the folder that holds the archive,
// and no file written is longer than the archive itself.
//
// The archive's folder lies several levels below the sandbox's root, so that
// a stored name which climbs out of it ("..") lands inside the sandbox where
// it is seen, instead of somewhere unknown on the machine. A name cannot
// reach further in any other way: the output path always starts with the
// archive's folder, and unpacking never makes links.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace btdx::fuzzing {

// A path or name as one printable line: bytes outside printable ASCII, and
// the backslash, as \xHH.
std::string Printable(std::string_view bytes);

class UnpackSandbox {
 public:
  // Makes a fresh, uniquely named root inside `parent`.
  explicit UnpackSandbox(const std::filesystem::path& parent);
  ~UnpackSandbox();
  UnpackSandbox(const UnpackSandbox&) = delete;
  UnpackSandbox& operator=(const UnpackSandbox&) = delete;

  const std::filesystem::path& Root() const { return root_; }
  const std::filesystem::path& ArchiveFolder() const { return archiveFolder_; }
  std::filesystem::path ArchivePath() const { return archiveFolder_ / kArchiveName; }

  // Writes `bytes` as the archive, into an emptied archive folder.
  void PutArchive(std::string_view bytes);
  // One line per broken promise, empty when all were kept. `archiveSize` is
  // the size of the archive as it was put, before it was unpacked (a stored
  // name may replace the archive itself).
  std::vector<std::string> BrokenPromises(std::uintmax_t archiveSize) const;
  // Removes everything that unpacking made, wherever it lies in the sandbox.
  void Clear();

  static constexpr const char* kArchiveName = "hostile.arc";
  // How many levels a stored name could climb and still be seen.
  static constexpr int kLevelsAbove = 8;

 private:
  bool OnTheWayDown(const std::filesystem::path& path) const;

  std::filesystem::path root_;
  std::vector<std::filesystem::path> levels_;  // root_ excluded, archiveFolder_ last
  std::filesystem::path archiveFolder_;
};

}  // namespace btdx::fuzzing
