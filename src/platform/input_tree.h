// The files that go into an archive, as the system shows them: what stands
// at a path, the names in a folder. Links to files are looked through; a
// link to a folder is reported as such, never followed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/pending_file.h"
#include "platform/readable_file.h"

namespace platform {

enum class InputKind {
  kFile,
  kFolder,
  kLinkToFolder,  // a symbolic link (or, on Windows, a reparse point) to a folder
  kSpecial,       // a fifo, a socket, a device: nothing to read as a file
};

struct InputStat {
  bool ok = false;
  std::string reason;  // when not ok: the system's words
  InputKind kind = InputKind::kFile;
  uint64_t size = 0;   // of a file
  // Which file it is: two paths to one file give the same pair. Both 0
  // when the system cannot tell.
  uint64_t device = 0, index = 0;
};

// What stands at `path`.
InputStat StatInput(const std::filesystem::path& path);

// The names of what stands in the folder `path`, without "." and "..", in
// the system's order: the bytes on POSIX, UTF-8 on Windows. False, with the
// system's words in `reason`, when the folder cannot be listed.
bool ListFolder(const std::filesystem::path& path, std::vector<std::string>& names,
                std::string& reason);

struct InputItem {
  std::string name;  // as ListFolder gives it
  InputStat stat;    // as StatInput tells it
};

// ListFolder with what stands at each name, looked at from the folder
// rather than through the whole path once more for each.
bool ListFolderItems(const std::filesystem::path& path, std::vector<InputItem>& items,
                     std::string& reason);

// A file of the tree opened for reading its bytes: the walk has already
// told what it is and its size, so opening asks nothing more, and a small
// file is read with one request.
class InputFile {
 public:
  InputFile() = default;  // not open
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // When the file cannot be opened, `reason` holds the system's words and
  // the result is not open.
  static InputFile Open(const std::filesystem::path& path, std::string& reason);

  bool isOpen() const;
  // Bytes obtained at `offset`, fewer than asked only at the end of the
  // file, or -1 when the read failed.
  int64_t ReadAt(uint64_t offset, std::span<char> buffer) const;
  // Copies `count` bytes from `offset` into `target` at `targetOffset`, in
  // the kernel where the system can: the bytes copied, fewer than asked
  // only at the end of the file, or -1 when reading or writing failed.
  int64_t CopyInto(uint64_t offset, uint64_t count, PendingFile& target, uint64_t targetOffset) const;

 private:
  FileHandle handle_ = kInvalidFile;
  ReadableFile readable_;  // where the system offers no cheaper way
};

}  // namespace platform
