// The files that go into an archive, as the system shows them. The tree is
// walked by handle: each folder is opened from its parent's handle, never
// through a link, and what stands in it is looked at and opened from it, so
// that no level is looked up again through a path from the top, where a
// link swapped in meanwhile would lead elsewhere. Links to files are looked
// through at the last level only; a link to a folder is reported as such,
// never followed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/file.h"
#include "platform/pending_file.h"

namespace platform {

enum class InputKind {
  kFile,
  kFolder,
  kLinkToFolder,  // a symbolic link (or, on Windows, a reparse point) to a folder
  kSpecial,       // a fifo, a socket, a device: nothing to read as a file
};

// What stands at a name.
struct InputStat {
  InputKind kind = InputKind::kFile;
  uint64_t size = 0;   // of a file
  // Which file it is: two paths to one file give the same pair. Both 0
  // when the system cannot tell.
  uint64_t device = 0, index = 0;
};

// What stands at `path`, links followed (the archive being written); the
// system's words when it cannot tell.
btdx::Result<InputStat> StatInput(const std::filesystem::path& path);

struct InputItem {
  std::string name;  // the bytes on POSIX, UTF-8 on Windows
  btdx::Result<InputStat> stat;
};

class InputFile;

// A folder of the tree, open.
class InputFolder {
 public:
  InputFolder() = default;  // not open
  InputFolder(InputFolder&& other) noexcept;
  InputFolder& operator=(InputFolder&& other) noexcept;
  InputFolder(const InputFolder&) = delete;
  InputFolder& operator=(const InputFolder&) = delete;
  ~InputFolder();

  // The folder at `path`, as the user names it: a link there is followed.
  // The system's words when it cannot be opened.
  static btdx::Result<InputFolder> OpenTop(const std::filesystem::path& path);

  bool isOpen() const;

  // The folder `name` in this one, never through a link: a link there (or,
  // on Windows, a reparse point) is kLinkInTheWay.
  btdx::Result<InputFolder> OpenFolder(const std::string& name) const;

  // What stands at `name` in this folder.
  btdx::Result<InputStat> Stat(const std::string& name) const;

  // The names in this folder, without "." and "..", in the system's order,
  // each with what stands there; the system's words when the folder cannot
  // be listed.
  btdx::Result<std::vector<InputItem>> List() const;

  // The file `name` in this folder for reading, which must be the regular
  // file `seen` tells (its device and index, when known): a link there is
  // followed, since the walk looked through it too. kRefused, saying so,
  // when no regular file stands there now or another file than the one
  // seen. Opening never waits for a writer (a fifo swapped in is refused at
  // once), and is not tried again when a signal cuts it short.
  btdx::Result<InputFile> OpenFile(const std::string& name, const InputStat& seen) const;

 private:
  FileHandle handle_ = kInvalidFile;
#ifdef _WIN32
  std::filesystem::path path_;  // its long form, which the held handle keeps in place
#endif
};

// The words of OpenFile's refusals.
inline constexpr const char* kNoLongerAFile =
    "no longer a regular file: a fifo, a socket, a device or a folder stands there now";
inline constexpr const char* kNotTheFileSeen = "another file stands there now than the one listed";

// A file of the tree open for reading its bytes: the walk has already told
// what it is and its size, so a small file is read with one request.
class InputFile {
 public:
  InputFile() = default;  // not open
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  bool isOpen() const;
  // Bytes obtained at `offset`, fewer than asked only at the end of the
  // file, or -1 when the read failed.
  int64_t ReadAt(uint64_t offset, std::span<char> buffer) const;
  // Copies `count` bytes from `offset` into `target` at `targetOffset`, in
  // the kernel where the system can: the bytes copied, fewer than asked
  // only at the end of the file, or -1 when reading or writing failed.
  int64_t CopyInto(uint64_t offset, uint64_t count, PendingFile& target, uint64_t targetOffset) const;

 private:
  friend class InputFolder;
  FileHandle handle_ = kInvalidFile;
};

}  // namespace platform
