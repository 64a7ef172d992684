// The folder that takes a writable mount's edits (btdx mount -w DIR): a
// plain folder that a person can read, and that outlives the mount.
//
//   DIR/files/     the bytes of every file changed or made through the
//                  mount, and every folder made, at its path in the tree
//   DIR/removed    the paths removed from the sources below, one a line
//   DIR/archives   each archive's size, time and path when the edits began
//   DIR/work/      copies on their way into files/ (left over by a crash,
//                  never shown)
//   DIR/lock       held by the one mount that uses DIR
//
// Every path is relative to DIR/files, levels joined by "/", and is opened
// level by level without following a link: a link in DIR, wherever it
// points, is shown as nothing and written through never (kLinkInTheWay).
// Safe from several threads at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace btdx::platform {

// What stands at a path of the folder.
struct WrittenStat {
  bool folder = false;
  uint64_t size = 0;
  int64_t modifiedSeconds = 0;
  uint32_t modifiedNanoseconds = 0;
};

// Bytes on their way into a file of the folder, which the system may move
// straight into it without passing them through this process's memory.
class IncomingBytes {
 public:
  virtual ~IncomingBytes() = default;
  virtual size_t size() const = 0;
  // Puts all of them into the system's open file `descriptor` at `offset`;
  // kNoSpace when the disk is full.
  virtual btdx::Status PutInto(int descriptor, uint64_t offset) = 0;
  // Copies all of them into `buffer`, size() bytes long.
  virtual btdx::Status CopyInto(std::span<char> buffer) = 0;
};

// A file of the folder, open for reading and writing at any offset.
class WrittenFile {
 public:
  virtual ~WrittenFile() = default;
  // Bytes read at `offset`, fewer only at the end.
  virtual btdx::Result<size_t> ReadAt(uint64_t offset, std::span<char> buffer) const = 0;
  // Writes all of `bytes` at `offset`; kNoSpace when the disk is full.
  virtual btdx::Status WriteAt(uint64_t offset, std::span<const char> bytes) = 0;
  // Writes all of `bytes` at `offset` as WriteAt does, by the shortest way
  // the file allows.
  virtual btdx::Status WriteFrom(uint64_t offset, IncomingBytes& bytes) {
    std::string buffer(bytes.size(), '\0');
    if (btdx::Status copied = bytes.CopyInto(buffer); !copied) return copied;
    return WriteAt(offset, buffer);
  }
  virtual btdx::Status Resize(uint64_t size) = 0;
  // Puts what was written on the disk.
  virtual btdx::Status Sync() = 0;
  // The system's descriptor of the open file, for the kernel to read and
  // write it itself; -1 where there is none to hand over.
  virtual int SystemDescriptor() const { return -1; }
};

class WriteFolder {
 public:
  virtual ~WriteFolder() = default;

  // Opens DIR, making it and its parts when missing, and holds its lock:
  // kExists when another mount holds it; kUnsupported where this system
  // cannot.
  static btdx::Result<std::unique_ptr<WriteFolder>> Open(const std::filesystem::path& dir);

  // Nothing when nothing, a link, or neither file nor folder is there.
  virtual std::optional<WrittenStat> Stat(std::string_view path) const = 0;
  // Hands `take` the name and kind of each file and folder in the folder
  // `path` (links and others left out), in no fixed order.
  virtual btdx::Status List(std::string_view path,
                            const std::function<void(std::string_view name, bool folder)>& take) const = 0;
  // Makes the folder `path` and every missing level above it.
  virtual btdx::Status MakeFolders(std::string_view path) = 0;
  // Makes an empty file (kExists when something is there).
  virtual btdx::Status MakeFile(std::string_view path) = 0;
  virtual btdx::Result<std::unique_ptr<WrittenFile>> OpenFile(std::string_view path) = 0;
  // Puts a file at `path` whose bytes `fill` writes, whole or not at all:
  // it is written below DIR/work and renamed into place once on the disk.
  virtual btdx::Status PlaceFile(std::string_view path,
                                 const std::function<btdx::Status(WrittenFile&)>& fill) = 0;
  virtual btdx::Status RemoveFile(std::string_view path) = 0;
  virtual btdx::Status RemoveFolder(std::string_view path) = 0;
  // Moves what stands at `from` to `to`, over a file or an empty folder there.
  virtual btdx::Status Rename(std::string_view from, std::string_view to) = 0;

  // DIR/NAME (NAME "removed" or "archives") read whole; empty when missing.
  virtual btdx::Result<std::string> ReadRecord(std::string_view name) const = 0;
  // Adds `line` to DIR/NAME and puts it on the disk before returning.
  virtual btdx::Status AppendRecord(std::string_view name, std::string_view line) = 0;
  // Replaces DIR/NAME with `text`, whole or not at all.
  virtual btdx::Status WriteRecord(std::string_view name, std::string_view text) = 0;
};

}  // namespace btdx::platform
