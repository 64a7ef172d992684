// What the mount engine tells of a node of its tree, in its own words: the
// system's side (system_tree.h) passes it on to whatever shows the tree.
#pragma once

#include <cstdint>

namespace btdx::mount {

// When the archive was last changed and who owns it, shown on every node.
struct Stamp {
  int64_t modifiedSeconds = 0;
  uint32_t modifiedNanoseconds = 0;
  uint32_t owner = 0;
  uint32_t group = 0;
};

struct NodeAttributes {
  uint64_t node = 0;
  bool folder = false;
  uint64_t size = 0;  // a file's bytes; 0 for a folder
  Stamp stamp;
};

}  // namespace btdx::mount
