#include "create/system_input_tree.h"

#include "platform/input_tree.h"
#include "platform/program_arguments.h"

namespace btdx::create {
namespace {

class SystemFile final : public InputFile {
 public:
  explicit SystemFile(platform::InputFile file) : file_(std::move(file)) {}
  int64_t ReadAt(uint64_t offset, std::span<char> buffer) override {
    return file_.ReadAt(offset, buffer);
  }
  int64_t CopyInto(uint64_t offset, uint64_t count, platform::PendingFile& target,
                   uint64_t targetOffset) override {
    return file_.CopyInto(offset, count, target, targetOffset);
  }

 private:
  platform::InputFile file_;
};

Node NodeOf(const platform::InputStat& stat) {
  Node node;
  switch (stat.kind) {
    case platform::InputKind::kFile: node.kind = NodeKind::kFile; break;
    case platform::InputKind::kFolder: node.kind = NodeKind::kFolder; break;
    case platform::InputKind::kLinkToFolder: node.kind = NodeKind::kLinkToFolder; break;
    case platform::InputKind::kSpecial: node.kind = NodeKind::kSpecial; break;
  }
  node.size = stat.size;
  node.device = stat.device;
  node.index = stat.index;
  return node;
}

}  // namespace

std::filesystem::path SystemInputTree::PathOf(const std::string& path) const {
  return path.empty() ? top_ : top_ / platform::PathOfArgument(path);
}

format::Result<Node> SystemInputTree::Stat(const std::string& path) const {
  const platform::InputStat stat = platform::StatInput(PathOf(path));
  if (!stat.ok) return format::Error{stat.reason};
  return NodeOf(stat);
}

format::Result<std::vector<std::string>> SystemInputTree::List(const std::string& folder) const {
  std::vector<std::string> names;
  std::string reason;
  if (!platform::ListFolder(PathOf(folder), names, reason)) return format::Error{reason};
  return names;
}

format::Result<std::vector<InputTree::Listed>> SystemInputTree::ListNodes(
    const std::string& folder) const {
  std::vector<platform::InputItem> items;
  std::string reason;
  if (!platform::ListFolderItems(PathOf(folder), items, reason)) return format::Error{reason};
  std::vector<Listed> listed;
  listed.reserve(items.size());
  for (platform::InputItem& item : items) {
    if (item.stat.ok) {
      listed.push_back({std::move(item.name), NodeOf(item.stat)});
    } else {
      listed.push_back({std::move(item.name), format::Error{item.stat.reason}});
    }
  }
  return listed;
}

format::Result<std::unique_ptr<InputFile>> SystemInputTree::Open(const std::string& path) const {
  std::string reason;
  platform::InputFile file = platform::InputFile::Open(PathOf(path), reason);
  if (!file.isOpen()) return format::Error{reason};
  return std::unique_ptr<InputFile>(std::make_unique<SystemFile>(std::move(file)));
}

std::optional<Node> IdentifyFile(const std::filesystem::path& path) {
  const platform::InputStat stat = platform::StatInput(path);
  if (!stat.ok || stat.kind != platform::InputKind::kFile) return std::nullopt;
  return NodeOf(stat);
}

}  // namespace btdx::create
