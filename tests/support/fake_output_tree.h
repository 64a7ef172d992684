// An output tree in memory for the extraction engine's tests: folders,
// files and links by path, with faults to stage (a disk that fills up, a
// folder whose files cannot be made, a link standing at a level).
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "extract/output_tree.h"

namespace btdx::testing {

class FakeOutputTree {
 public:
  enum class Kind { kFolder, kFile, kLink };
  struct Node {
    Kind kind;
    std::string bytes;  // a file's
  };

  // The top folder, "" in paths; paths below it join levels with "/".
  std::unique_ptr<extract::OutputDir> Top();

  // What stands in the tree now, by path ("" is the top).
  std::map<std::string, Node> Nodes() const;
  // Puts a node at `path` before the extraction.
  void Put(const std::string& path, Node node);
  // Bytes that can still be written, all files together.
  void LimitSpace(uint64_t bytes);
  // Files cannot be made in this folder.
  void RefuseFilesIn(const std::string& folder);
  // How many copies of stored bytes the tree was asked for.
  size_t CopiesAsked() const;
  // Files pending now (made, neither named nor dropped).
  size_t Pending() const;

 private:
  friend class FakeDir;
  friend class FakeFile;
  mutable std::mutex mutex_;
  std::map<std::string, Node> nodes_{{"", Node{Kind::kFolder, {}}}};
  uint64_t spaceLeft_ = std::numeric_limits<uint64_t>::max();
  std::set<std::string> refusing_;
  size_t copies_ = 0;
  size_t pending_ = 0;
};

}  // namespace btdx::testing
