// The file that a new one is to take the place of, held from before it is
// read until the new one has its name: another run of this program that
// would replace the same file waits meanwhile, so that neither builds on a
// file that the other is about to replace. The new file can take over the
// held one's permissions, owner and group.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "platform/files/file.h"
#include "base/result.h"
#include "platform/files/pending_file.h"

namespace btdx::platform {

// The file that `path` leads to through symbolic links, so that a new file
// written beside it and given its name replaces it and leaves the links as
// they were. `path` itself when it is no link or when nothing stands there;
// an error (kIo) when it is a link that leads nowhere (or goes round in a
// circle). Windows: `path` as it is (a link there is replaced itself).
btdx::Result<std::filesystem::path> FileBehindLinks(const std::filesystem::path& path);

class HeldFile {
 public:
  HeldFile() = default;  // holds nothing
  HeldFile(HeldFile&& other) noexcept;
  HeldFile& operator=(HeldFile&& other) noexcept;
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  ~HeldFile();  // lets go

  // Asked each time the file is found held by another, before the next try
  // a moment later: false gives up.
  using KeepWaiting = std::function<bool()>;

  // Holds the file at `path`, waiting while another holds it. Holds
  // nothing, and is no error, when nothing stands at `path` or no regular
  // file does; kStopped when `keepWaiting` gave up; kIo when the system
  // refused. Where the file cannot be opened to be held (no right to read
  // it) or the file system keeps no holds, what it is and its permissions
  // are still known, and no other run is kept waiting.
  static btdx::Result<HeldFile> Hold(const std::filesystem::path& path, const KeepWaiting& keepWaiting);

  bool holds() const { return known_; }
  // The names the file has in its file system (hard links).
  uint64_t names() const { return names_; }
  // Whether `path` still leads to the held file, unchanged since it was held.
  bool StillAt(const std::filesystem::path& path) const;
  // Gives `file` the held file's permissions (read, write, run, for its
  // owner, group and others), and its owner and group where the system
  // allows: as the superuser, or when they are the writer's already. When
  // the group cannot be given, the group's permissions are left out, so
  // that no one gains access. Windows: nothing (the folder's rules apply).
  btdx::Status PassAccessTo(PendingFile& file) const;

 private:
  void LetGo();

  // What keeps the hold: the file itself on POSIX (a lock on it); on
  // Windows, which replaces no file that is open, a lock of the system's
  // named after the file.
  FileHandle handle_ = kInvalidFile;
  bool known_ = false;
  // Which file it is and what it looked like when held.
  uint64_t device_ = 0, index_ = 0, size_ = 0, names_ = 1;
  int64_t modified_ = 0;  // in the system's finest unit
  uint32_t mode_ = 0, owner_ = 0, group_ = 0;
};

}  // namespace btdx::platform
