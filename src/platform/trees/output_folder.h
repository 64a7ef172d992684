// A folder of an output tree, held open while files are written into it.
// Every level below the top is opened from its parent's handle and never
// through a symbolic link (or, on Windows, a reparse point), so that no
// write below the top can be led elsewhere by a link standing in the tree,
// whenever it appears there.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/files/file.h"
#include "base/result.h"
#include "platform/files/pending_file.h"

namespace btdx::platform {

class OutputFolder {
 public:
  OutputFolder() = default;  // not open
  OutputFolder(OutputFolder&& other) noexcept;
  OutputFolder& operator=(OutputFolder&& other) noexcept;
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;
  ~OutputFolder();

  // Opens `path` as the top of an output tree, creating it and its missing
  // parents. The top may itself be a link: the user named it.
  static btdx::Result<OutputFolder> OpenTop(const std::filesystem::path& path, NameForm form);

  // The folder `level` inside this one, created when missing. A link
  // standing there gives kLinkInTheWay, a file kNotAFolder.
  btdx::Result<OutputFolder> OpenChild(std::string_view level) const;

  // Whether anything (a file, a folder, a link, even a broken one) stands at
  // `name` in this folder.
  bool Holds(std::string_view name) const;

  // A new, empty file in this folder, without its name yet. The folder must
  // stay open while the file is pending.
  btdx::Result<PendingFile> CreatePending() const;

  bool isOpen() const { return handle_ != kInvalidFile; }

  // The key of a level name: two level names that the system takes for the
  // same file give the same key (on Windows, where names ignore case, by
  // the system's own rule, and trailing dots and blanks). Returns `level`
  // itself where the system compares names as they are, else a key made in
  // `scratch`.
  using LevelKey = std::string_view (*)(std::string_view level, std::string& scratch);
  static LevelKey SameNameKey(NameForm form);

 private:
  void Close();

  FileHandle handle_ = kInvalidFile;
  NameForm form_ = NameForm::kStoredBytes;
  std::filesystem::path path_;  // for systems that name files only by path (Windows)
};

}  // namespace btdx::platform
