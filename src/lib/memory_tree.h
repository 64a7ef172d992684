// The caller's files as create's input tree: each named by its path
// (levels joined by "/"), its bytes in the caller's memory (borrowed) or
// read through the caller's reader, the folders above them made up from
// the names. Listing gives a folder's names in byte order, as a folder of
// the system gives them to create after its own sorting, so that the same
// files give the same archive as a folder would.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "btdx/btdx.h"
#include "create/input_tree.h"

namespace btdx::lib {

class MemoryTree final : public create::InputTree {
 public:
  MemoryTree() = default;
  MemoryTree(const MemoryTree&) = delete;
  MemoryTree& operator=(const MemoryTree&) = delete;
  ~MemoryTree() override;

  // Adds (or replaces) the file at `path`, a relative path of levels joined
  // by "/" or "\". kInvalidArgument for an empty level, "." or "..", or a
  // path where a file and a folder would meet.
  Status AddBytes(std::string_view path, std::span<const char> bytes);
  Status AddReader(std::string_view path, uint64_t size, btdx_read_at_fn readAt, btdx_release_fn release,
                   void* user);
  bool empty() const { return files_.empty(); }
  // The files' paths, levels joined by "/", in byte order.
  std::vector<std::string> Paths() const;
  // Takes the file at `path` (as Paths gives it) away, with the folders
  // that only it stood in; nothing when there is none.
  void Remove(const std::string& path);

  Result<create::Node> Stat(const std::string& path) const override;
  Result<Listing> ListNodes(const std::string& folder) const override;
  Result<std::unique_ptr<create::InputFile>> Open(const create::TreeFile& file) const override;

 private:
  struct File {
    std::span<const char> bytes;
    uint64_t size = 0;
    btdx_read_at_fn readAt = nullptr;  // null: `bytes`
    btdx_release_fn release = nullptr;
    void* user = nullptr;
  };
  class Reader;
  Result<std::string> Normal(std::string_view path) const;
  Status Add(std::string_view path, File file);
  static void Release(File& file);

  std::map<std::string, File> files_;
  std::set<std::string> folders_;
};

}  // namespace btdx::lib
