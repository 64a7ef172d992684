#include "mount/layered_tree.h"

#include <mutex>

namespace btdx::mount {

LayeredTree::LayeredTree(std::vector<SourceTree*> layers) : layers_(std::move(layers)) {
  std::vector<Part> top;
  for (uint32_t layer = 0; layer < layers_.size(); ++layer) top.push_back({layer, kTop});
  folders_.emplace(kTop, std::make_shared<const Folder>(Folder{std::move(top)}));
}

// The sources' nodes, interleaved: node n of source l is (n - 1) * L + l + 1,
// so that the first source's top folder is the tree's.
uint64_t LayeredTree::Merged(const Part& part) const {
  return (part.node - kTop) * layers_.size() + part.layer + kTop;
}

LayeredTree::Part LayeredTree::Split(uint64_t node) const {
  const uint64_t count = layers_.size();
  return {static_cast<uint32_t>((node - kTop) % count), (node - kTop) / count + kTop};
}

std::shared_ptr<const LayeredTree::Folder> LayeredTree::FolderOf(uint64_t node) const {
  const std::shared_lock lock(lock_);
  const auto found = folders_.find(node);
  return found == folders_.end() ? nullptr : found->second;
}

std::shared_ptr<const LayeredTree::Folder> LayeredTree::Remember(std::vector<Part> parts) const {
  const uint64_t node = Merged(parts.front());
  const std::unique_lock lock(lock_);
  auto& held = folders_[node];
  if (!held) held = std::make_shared<const Folder>(Folder{std::move(parts)});
  return held;
}

NodeAttributes LayeredTree::FolderAttributes(const Folder& folder) const {
  const Part& first = folder.parts.front();
  NodeAttributes attributes = layers_[first.layer]->Attributes(first.node).value_or(NodeAttributes{});
  attributes.node = Merged(first);
  attributes.folder = true;
  attributes.size = 0;
  return attributes;
}

std::optional<NodeAttributes> LayeredTree::Child(uint64_t folder, std::string_view name) const {
  const std::shared_ptr<const Folder> parent = FolderOf(folder);
  if (!parent) return std::nullopt;
  std::optional<bool> kind;  // the first source's with anything there
  std::vector<Part> folders;
  std::optional<NodeAttributes> file;
  uint32_t fileLayer = 0;
  for (const Part& part : parent->parts) {
    std::optional<NodeAttributes> child = layers_[part.layer]->Child(part.node, name);
    if (!child) continue;
    if (!kind) kind = child->folder;
    if (child->folder != *kind) continue;
    if (child->folder) {
      folders.push_back({part.layer, child->node});
    } else {
      file = std::move(child);
      fileLayer = part.layer;
    }
  }
  if (!kind) return std::nullopt;
  if (*kind) return FolderAttributes(*Remember(std::move(folders)));
  file->node = Merged({fileLayer, file->node});
  return file;
}

std::optional<NodeAttributes> LayeredTree::Attributes(uint64_t node) const {
  if (node < kTop) return std::nullopt;
  if (const std::shared_ptr<const Folder> folder = FolderOf(node)) return FolderAttributes(*folder);
  const Part part = Split(node);
  std::optional<NodeAttributes> found = layers_[part.layer]->Attributes(part.node);
  // A folder is known once it has been looked up or listed.
  if (!found || found->folder) return std::nullopt;
  found->node = node;
  return found;
}

std::shared_ptr<const LayeredTree::Listing> LayeredTree::ListingOf(uint64_t node, const Folder& folder) const {
  {
    const std::shared_lock lock(lock_);
    if (const auto found = listings_.find(node); found != listings_.end()) return found->second;
  }
  // Every source's children in order, each name where it is first met and
  // with the kind it has there; a later file of that name is the one shown.
  // The names are the sources' own, which stay valid as long as they do;
  // a table of places in the listing, open addressed, finds a name met
  // before. A child folder is merged when it is looked up.
  struct Met {
    std::string_view name;
    Listed listed;
  };
  std::vector<Met> met;
  for (const Part& part : folder.parts) {
    layers_[part.layer]->List(part.node, 0, [&](std::string_view name, const Listed& child) {
      met.push_back({name, {Merged({part.layer, child.node}), child.folder}});
      return true;
    });
  }
  size_t capacity = 16;
  while (capacity < 2 * met.size()) capacity *= 2;
  constexpr uint32_t kFree = UINT32_MAX;
  std::vector<uint32_t> places(capacity, kFree);
  auto listing = std::make_shared<Listing>();
  listing->children.reserve(met.size());
  const std::hash<std::string_view> hash;
  for (const Met& child : met) {
    size_t slot = hash(child.name) & (capacity - 1);
    while (places[slot] != kFree && listing->children[places[slot]].name != child.name) {
      slot = (slot + 1) & (capacity - 1);
    }
    if (places[slot] == kFree) {
      places[slot] = static_cast<uint32_t>(listing->children.size());
      listing->children.push_back({child.name, child.listed});
      continue;
    }
    Listing::Child& first = listing->children[places[slot]];
    if (!first.listed.folder && !child.listed.folder) first.listed.node = child.listed.node;
  }
  const std::unique_lock lock(lock_);
  auto& held = listings_[node];
  if (!held) held = std::move(listing);
  return held;
}

bool LayeredTree::List(uint64_t folder, uint64_t first, const Take& take) const {
  const std::shared_ptr<const Folder> merged = FolderOf(folder);
  if (!merged) return false;
  // A folder of one source alone is that source's listing.
  if (merged->parts.size() == 1) {
    const Part& part = merged->parts.front();
    return layers_[part.layer]->List(part.node, first, [&](std::string_view name, const Listed& child) {
      return take(name, Listed{Merged({part.layer, child.node}), child.folder});
    });
  }
  const std::shared_ptr<const Listing> listing = ListingOf(folder, *merged);
  const auto& children = listing->children;
  uint64_t at = first;
  for (; at < children.size(); ++at) {
    const Listing::Child& child = children[static_cast<size_t>(at)];
    if (!take(child.name, child.listed)) break;
  }
  if (at >= children.size()) {
    // Listed to its end: made again should it be listed again.
    const std::unique_lock lock(lock_);
    listings_.erase(folder);
  }
  return true;
}

bool LayeredTree::Read(uint64_t file, uint64_t offset, size_t size, const EntryReader::Send& send) {
  if (file < kTop) return false;
  const Part part = Split(file);
  return layers_[part.layer]->Read(part.node, offset, size, send);
}

std::optional<std::string> LayeredTree::Provider(uint64_t file) const {
  if (file < kTop) return std::nullopt;
  const Part part = Split(file);
  return layers_[part.layer]->Provider(part.node);
}

}  // namespace btdx::mount
