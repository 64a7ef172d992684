// The tree that an archive is made from, as the engine sees it: what
// stands at a path, the names in a folder, a file's bytes. Paths are
// relative to the top of the tree, their levels joined by "/" ("" is the
// top itself); a file's path in a plan may join them by "\" as stored
// names do, since no level holds either. The system's tree
// (system_input_tree.h) and the tests' fakes stand behind it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "create/archive_output.h"

namespace btdx::create {

enum class NodeKind {
  kFile,          // a file, or a link to one (looked through)
  kFolder,
  kLinkToFolder,  // never followed
  kSpecial,       // a fifo, a socket, a device: passed over
  kBehindLink,    // a level on the way to it is a link: not followed
};

struct Node {
  NodeKind kind = NodeKind::kFile;
  uint64_t size = 0;  // of a file
  // Which file it is, when the tree can tell (both 0 otherwise): the
  // archive being written is known by it and never stored in itself, and
  // a file is read only while it is still the one the walk saw.
  uint64_t device = 0, index = 0;
};

// A file as the walk found it: where it stands and which file it was. The
// path is a view of names that the plan holds.
struct TreeFile {
  std::string_view path;
  uint64_t device = 0, index = 0;  // as Node tells them

  // The path with its levels joined by "/", for messages.
  operator std::string() const {  // NOLINT: implicit, where a path is told
    std::string text(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
  }
};

class InputFile {
 public:
  virtual ~InputFile() = default;
  // Bytes read at `offset` (fewer than asked only at the end of the file),
  // or -1 when reading failed.
  virtual int64_t ReadAt(uint64_t offset, std::span<char> buffer) = 0;
  // Copies `count` bytes from `offset` into `target` at `targetOffset`: the
  // bytes copied (fewer than asked only at the end of the file), or -1 when
  // reading or writing failed (CopyThroughBuffer tells which). Through a
  // buffer, unless the tree has a cheaper way into that output.
  virtual int64_t CopyInto(uint64_t offset, uint64_t count, ArchiveOutput& target, uint64_t targetOffset);
};

// What a copy through a buffer of this process came to.
struct BufferedCopy {
  int64_t copied = 0;      // as CopyInto says: -1 when reading or writing failed
  Status written = Ok();   // an error: a write failed, and why (a full disk)
};

// Copies `count` bytes of `file` from `offset` into `target` at
// `targetOffset` through a buffer, saying which side failed.
BufferedCopy CopyThroughBuffer(InputFile& file, uint64_t offset, uint64_t count, ArchiveOutput& target,
                               uint64_t targetOffset);

class InputTree {
 public:
  virtual ~InputTree() = default;
  // Every call may come from several threads at once.

  // What stands at `path`: kBehindLink when a level on the way is a link.
  virtual Result<Node> Stat(const std::string& path) const = 0;

  struct Listed {
    std::string name;
    Result<Node> node;  // or why it cannot be told
  };
  struct Listing {
    std::vector<Listed> items;  // in any order
    // The folder, or a level on the way to it, is a link now (it was none
    // when its parent was listed): nothing listed, nothing followed.
    bool behindLink = false;
  };
  // A folder's names, each with what stands there.
  virtual Result<Listing> ListNodes(const std::string& folder) const = 0;

  // The file for reading, while it is still the file the walk saw (when
  // `file` tells which) and a regular file.
  virtual Result<std::unique_ptr<InputFile>> Open(const TreeFile& file) const = 0;
};

}  // namespace btdx::create
