// The tree that an archive is made from, as the engine sees it: what
// stands at a path, the names in a folder, a file's bytes. Paths are
// relative to the top of the tree, their levels joined by "/" ("" is the
// top itself). The system's tree (system_input_tree.h) and the tests' fakes
// stand behind it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "format/result.h"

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
};

class InputTree {
 public:
  virtual ~InputTree() = default;
  // Every call may come from several threads at once.
  virtual format::Result<Node> Stat(const std::string& path) const = 0;
  // The names in a folder, in any order.
  virtual format::Result<std::vector<std::string>> List(const std::string& folder) const = 0;
  virtual format::Result<std::unique_ptr<InputFile>> Open(const std::string& path) const = 0;
};

}  // namespace btdx::create
