// A file being written in an output folder that has not got its name yet.
// It takes its name only when complete (Commit): until then no one sees a
// partial file under that name, and a file that is never committed is
// removed, whatever stopped the writing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/files/file.h"
#include "base/result.h"
#include "platform/files/readable_file.h"

namespace btdx::platform {

// How the names given to an output folder are to be read: as the stored
// bytes (on Windows, in the system code page) or as UTF-8 text.
enum class NameForm { kStoredBytes, kUtf8 };

class OutputFolder;

class PendingFile {
 public:
  PendingFile() = default;  // no file
  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&& other) noexcept;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile();  // removes the file unless it was committed

  bool isOpen() const { return handle_ != kInvalidFile; }

  // Appends `bytes` at the end of what was appended before.
  btdx::Status Append(std::span<const char> bytes);

  // Called after each piece of a copy with that piece's length; false stops
  // the copy.
  using PieceDone = std::function<bool(uint64_t length)>;
  // Copies `count` bytes of `source`, from `sourceOffset`, into this file at
  // `targetOffset`, in bounded pieces; in the kernel where the system can.
  // Several threads may copy at once into ranges that do not overlap. A
  // source that ends early fails the copy (kDamaged); a false from
  // `pieceDone` ends it with kStopped.
  btdx::Status CopyRange(const ReadableFile& source, uint64_t sourceOffset, uint64_t count,
                         uint64_t targetOffset, const PieceDone& pieceDone);

  // Writes `bytes` at `offset`, leaving the position of Append as it is
  // (pending_file_at-*.cc).
  btdx::Status WriteAt(std::span<const char> bytes, uint64_t offset);
  // Makes the file `length` bytes long, cutting or extending it.
  btdx::Status SetLength(uint64_t length);

  // Gives the complete file its name in the folder it was created in. With
  // `replace`, whatever file or link stands at the name is replaced (a link
  // itself, never what it points to); otherwise anything standing there is
  // kept and the result is kExists. After any outcome the file is no longer
  // pending: on failure it is gone.
  btdx::Status Commit(std::string_view name, bool replace);

 private:
  friend class OutputFolder;
  friend class InputFile;  // copies a file of the tree in, in the kernel where it can
  friend class HeldFile;   // gives it the permissions of the file it replaces
  void Discard();

  FileHandle handle_ = kInvalidFile;
  FileHandle folder_ = kInvalidFile;  // borrowed from the OutputFolder, which outlives this
  // The temporary name in the folder; empty while the file has no name at
  // all (POSIX can create a file without one).
  std::string temporaryName_;
  // For systems that name files only by path (Windows).
  std::filesystem::path folderPath_;
  NameForm form_ = NameForm::kStoredBytes;
  // Whether a copy set room aside on the disk for the file (POSIX).
  bool roomReserved_ = false;
};

}  // namespace btdx::platform
