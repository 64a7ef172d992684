// The tree that an archive is made from, as the engine sees it: what
// stands at a path, the names in a folder, a file's bytes. Paths are
// relative to the top of the tree, their levels joined by "/" ("" is the
// top itself). The system's tree (system_input_tree.h) and the tests' fakes
// stand behind it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "format/result.h"
#include "platform/buffered_copy.h"
#include "platform/pending_file.h"

namespace btdx::create {

enum class NodeKind {
  kFile,          // a file, or a link to one (looked through)
  kFolder,
  kLinkToFolder,  // never followed
  kSpecial,       // a fifo, a socket, a device: passed over
};

struct Node {
  NodeKind kind = NodeKind::kFile;
  uint64_t size = 0;  // of a file
  // Which file it is, when the tree can tell (both 0 otherwise): the
  // archive being written is known by it and never stored in itself.
  uint64_t device = 0, index = 0;
};

class InputFile {
 public:
  virtual ~InputFile() = default;
  // Bytes read at `offset` (fewer than asked only at the end of the file),
  // or -1 when reading failed.
  virtual int64_t ReadAt(uint64_t offset, std::span<char> buffer) = 0;
  // Copies `count` bytes from `offset` into `target` at `targetOffset`: the
  // bytes copied (fewer than asked only at the end of the file), or -1 when
  // reading or writing failed. Through a buffer, unless the tree has a
  // cheaper way.
  virtual int64_t CopyInto(uint64_t offset, uint64_t count, platform::PendingFile& target,
                           uint64_t targetOffset) {
    return platform::CopyThroughBuffer(
        [this](uint64_t at, std::span<char> buffer) { return ReadAt(at, buffer); }, offset, count,
        target, targetOffset);
  }
};

class InputTree {
 public:
  virtual ~InputTree() = default;
  // Every call may come from several threads at once.
  virtual format::Result<Node> Stat(const std::string& path) const = 0;
  // The names in a folder, in any order.
  virtual format::Result<std::vector<std::string>> List(const std::string& folder) const = 0;
  virtual format::Result<std::unique_ptr<InputFile>> Open(const std::string& path) const = 0;

  // A folder's names, each with what stands there or why that cannot be
  // told: as List, then Stat of each, unless the tree has a cheaper way.
  struct Listed {
    std::string name;
    format::Result<Node> node;
  };
  virtual format::Result<std::vector<Listed>> ListNodes(const std::string& folder) const {
    format::Result<std::vector<std::string>> names = List(folder);
    if (!names) return names.error();
    std::vector<Listed> listed;
    listed.reserve(names->size());
    for (std::string& name : names.value()) {
      format::Result<Node> node = Stat(folder.empty() ? name : folder + "/" + name);
      listed.push_back({std::move(name), std::move(node)});
    }
    return listed;
  }
};

}  // namespace btdx::create
