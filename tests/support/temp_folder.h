// A fresh folder for one test, removed with everything in it afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace btdx::testing {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& relative) const { return path_ / relative; }

 private:
  std::filesystem::path path_;
};

std::string ReadWholeFile(const std::filesystem::path& path);
void WriteWholeFileForTest(const std::filesystem::path& path, const std::string& bytes);

// Each file below `from` copied to its place below `to`, over what stands
// there under a name the system takes for the same (the Windows build's
// library neither copies a tree into a folder that exists nor overwrites a
// file in place, so file by file).
void CopyOver(const std::filesystem::path& from, const std::filesystem::path& to);
// The regular files below `top`, in the order the system lists them.
std::vector<std::filesystem::path> FilesBelow(const std::filesystem::path& top);

}  // namespace btdx::testing
