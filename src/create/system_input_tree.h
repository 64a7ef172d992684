// The tree below a folder of the system (src/platform underneath).
#pragma once

#include <filesystem>
#include <optional>

#include "create/input_tree.h"

namespace btdx::create {

class SystemInputTree final : public InputTree {
 public:
  // `top` as the system takes it (platform::PathOfArgument).
  explicit SystemInputTree(std::filesystem::path top) : top_(std::move(top)) {}

  format::Result<Node> Stat(const std::string& path) const override;
  format::Result<std::vector<std::string>> List(const std::string& folder) const override;
  format::Result<std::unique_ptr<InputFile>> Open(const std::string& path) const override;
  // Each name looked at from its folder, not through the whole path again.
  format::Result<std::vector<Listed>> ListNodes(const std::string& folder) const override;

  // The system's path of `path` below the top.
  std::filesystem::path PathOf(const std::string& path) const;

 private:
  std::filesystem::path top_;
};

// Which file stands at `path`, as Node::device and Node::index tell it;
// nothing when none does.
std::optional<Node> IdentifyFile(const std::filesystem::path& path);

}  // namespace btdx::create
