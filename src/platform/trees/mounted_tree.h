// Showing a tree of read-only files as a folder of the system, which every
// program can read: the tree answers in its own terms (nodes, names,
// attributes, bytes at an offset), and Serve() puts it under a mount point
// until it is unmounted.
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

class IncomingBytes;  // platform/trees/write_folder.h
class WrittenFile;    // platform/trees/write_folder.h

// When a file was last changed and who owns it, shown on every node.
struct Stamp {
  int64_t modifiedSeconds = 0;
  uint32_t modifiedNanoseconds = 0;
  uint32_t owner = 0;
  uint32_t group = 0;
};

// The stamp of the file at `path`, or nothing when the system cannot tell.
std::optional<Stamp> StampOf(const std::filesystem::path& path);

struct NodeAttributes {
  uint64_t node = 0;
  bool folder = false;
  uint64_t size = 0;  // a file's bytes; 0 for a folder
  Stamp stamp;
};

// Why a change of the tree was refused, in the tree's words.
enum class Refusal {
  kNone,          // done
  kReadOnly,      // the tree takes no edits
  kNotFound,      // nothing stands at the name
  kExists,        // something stands at the name and is kept
  kNotAFolder,    // a folder was asked for
  kIsAFolder,     // a file was asked for
  kNotEmpty,      // a folder to remove or replace holds something
  kNoSpace,       // the disk that takes the edits is full
  kLink,          // a link stands in the way, never followed
  kCrossing,      // a move that the tree cannot make in one step: copy, then remove
  kInvalid,       // a name the tree cannot hold
  kIo,            // the system refused
};

class MountedTree {
 public:
  // The node of the top folder.
  static constexpr uint64_t kTop = 1;

  virtual ~MountedTree() = default;
  // The child called `name` of the folder `folder`.
  virtual std::optional<NodeAttributes> Child(uint64_t folder, std::string_view name) const = 0;
  virtual std::optional<NodeAttributes> Attributes(uint64_t node) const = 0;
  // What a listing tells of each child: as little as a program that walks
  // the tree needs, so that a folder of many files lists quickly.
  struct Listed {
    uint64_t node = 0;
    bool folder = false;
  };
  // Hands `take` the children of `folder` from the `first`-th on, in a
  // fixed order, until it returns false. False when `folder` is not one.
  using Take = std::function<bool(std::string_view name, const Listed& child)>;
  virtual bool List(uint64_t folder, uint64_t first, const Take& take) const = 0;
  // Hands `send` the bytes of the file `file` from `offset` on, `size` of
  // them or fewer at its end, in parts that stay valid while `send` runs;
  // false, with nothing sent, when they cannot be read. Called from several
  // threads at once.
  using Send = std::function<void(std::span<const std::span<const char>> parts)>;
  virtual bool Read(uint64_t file, uint64_t offset, size_t size, const Send& send) = 0;
  // Where the file `node` comes from, in words a person reads, shown as
  // the extended attribute kOriginAttribute where the system has them;
  // nothing when there is nothing to tell.
  virtual std::optional<std::string> Origin(uint64_t) const { return std::nullopt; }

  // Changing the tree, for a tree that takes edits: each says what stopped
  // it, and a tree that takes none refuses them all as kReadOnly.
  virtual bool Writable() const { return false; }
  // A new empty file or folder `name` in `folder`, its attributes in `made`.
  virtual Refusal MakeFile(uint64_t, std::string_view, NodeAttributes&) { return Refusal::kReadOnly; }
  virtual Refusal MakeFolder(uint64_t, std::string_view, NodeAttributes&) { return Refusal::kReadOnly; }
  virtual Refusal RemoveFile(uint64_t, std::string_view) { return Refusal::kReadOnly; }
  virtual Refusal RemoveFolder(uint64_t, std::string_view) { return Refusal::kReadOnly; }
  // Moves `name` of `folder` to `newName` of `newFolder`, over what is
  // there unless `keep`.
  virtual Refusal Rename(uint64_t, std::string_view, uint64_t, std::string_view, bool) {
    return Refusal::kReadOnly;
  }
  // Readies the file `file` to be written, emptied when `empty`.
  virtual Refusal OpenForWriting(uint64_t, bool) { return Refusal::kReadOnly; }
  virtual Refusal Write(uint64_t, uint64_t, std::span<const char>) { return Refusal::kReadOnly; }
  // Writes what comes in a request as Write does, without gathering it in
  // memory first where the tree keeps its files in the system's.
  virtual Refusal WriteFrom(uint64_t, uint64_t, IncomingBytes&) { return Refusal::kReadOnly; }
  virtual Refusal Resize(uint64_t, uint64_t) { return Refusal::kReadOnly; }
  // Puts what was written to `file` on the disk.
  virtual Refusal Sync(uint64_t) { return Refusal::kNone; }
  // The open file of the write folder that holds the bytes of `file`,
  // opened now if need be; nothing while its bytes are a source's.
  virtual std::shared_ptr<WrittenFile> WrittenFileOf(uint64_t) { return nullptr; }
};

// The extended attribute that tells a file's origin.
inline constexpr std::string_view kOriginAttribute = "user.btdx.source";

// Done when this system can mount trees; else why not (kUnsupported).
btdx::Status MountingAvailable();

// Whether this kind of system has a way to mount at all (Linux does, with
// /dev/fuse; Windows does not), whatever this machine offers now.
bool MountingBuiltIn();

enum class MountState {
  kNone,          // nothing is mounted on the folder
  kMounted,       // a file system is mounted on it
  kDisconnected,  // one is mounted on it, but nothing serves it any more
};

// What is mounted on the folder `path`.
MountState MountStateOf(const std::filesystem::path& path);

struct ServeSettings {
  std::filesystem::path mountPoint;  // an empty folder, absolute or relative to the current one
  std::string source;                // what the system's table of mounts shows as its origin
  bool foreground = false;           // else the process goes to the background once mounted
  // Called once the tree is mounted, before the process goes to the background.
  std::function<void()> mounted;
  // Called once in the process that serves, as early as the threads it
  // starts are kept: before mounting in the foreground, else once in the
  // background. Work the tree would do at its first request can start here,
  // on threads of its own: they start with every signal blocked.
  std::function<void()> serving;
};

// How a tree that was mounted and served ended: unmounted, or why the
// folder is left mounted. A run that served is not a failed run, whatever
// this says.
struct Served {
  btdx::Status unmounted = btdx::Ok();
};

// Mounts `tree` and answers the system's requests from several threads
// until the folder is unmounted, or until SIGINT, SIGTERM or SIGHUP comes
// (in the foreground or in the background), which unmounts it. An error
// when the tree could not be mounted and served at all: kUnsupported where
// the system cannot mount, kNoMemory, else kIo.
btdx::Result<Served> Serve(MountedTree& tree, const ServeSettings& settings);

}  // namespace btdx::platform
