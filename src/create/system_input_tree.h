// The tree below a folder of the system (src/platform underneath), walked
// by handle: every path is followed level by level from the top, each
// folder opened from its parent without following a link, so that a link
// swapped in for a folder at any moment leads nowhere. The folders last
// used stay open, so that the files of one folder cost one open each.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "create/input_tree.h"
#include "platform/input_tree.h"

namespace btdx::create {

class SystemInputTree final : public InputTree {
 public:
  // `top` as the system takes it (platform::PathOfArgument); a link there
  // is followed.
  explicit SystemInputTree(const std::filesystem::path& top);

  Result<Node> Stat(const std::string& path) const override;
  Result<Listing> ListNodes(const std::string& folder) const override;
  Result<std::unique_ptr<InputFile>> Open(const TreeFile& file) const override;

 private:
  using Folder = std::shared_ptr<const platform::InputFolder>;
  // The folder at `path` (levels joined by "/" or "\"), or how reaching it
  // failed: kLinkInTheWay when a level on the way is a link.
  Result<Folder> FolderAt(std::string_view path) const;
  // The nearest folder held open at `path` or above it, and how much of
  // `path` it stands for.
  Folder NearestHeld(std::string_view path, size_t& reached) const;
  void Hold(std::string_view path, const Folder& folder) const;

  Folder top_;  // null when the top cannot be opened
  Error topFailure_;  // then why

  struct Held {
    std::string path;
    Folder folder;
    uint64_t used = 0;
  };
  mutable std::mutex mutex_;
  mutable std::vector<Held> held_;  // the folders last used, a few
  mutable uint64_t uses_ = 0;
};

// Which file stands at `path`, as Node::device and Node::index tell it;
// nothing when none does.
std::optional<Node> IdentifyFile(const std::filesystem::path& path);

}  // namespace btdx::create
