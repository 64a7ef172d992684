#include "mount/overrides.h"

#include <algorithm>
#include <deque>
#include <unordered_map>

#include "mount/source_tree.h"

namespace btdx::mount {
namespace {

enum class Kind : uint8_t { kNone, kFile, kFolder };

// A path of the merged tree: what the first source there made it, the
// spelling it is shown by, and everything provided at it.
struct PathNode {
  uint32_t parent = 0;
  Kind kind = Kind::kNone;
  std::string name;
  std::vector<Override::Provider> providers;
};

constexpr uint32_t kHidden = UINT32_MAX;

std::string PathOfNode(const std::vector<PathNode>& nodes, uint32_t node, char separator) {
  std::vector<uint32_t> levels;
  for (uint32_t at = node; at != 0; at = nodes[at].parent) levels.push_back(at);
  std::string path;
  for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
    if (!path.empty()) path += separator;
    path += nodes[*level].name;
  }
  return path;
}

}  // namespace

std::string SourceListing::PathOf(uint32_t item, char separator) const {
  std::vector<uint32_t> levels;
  for (uint32_t at = item; at != kTopFolder; at = items[at].parent) levels.push_back(at);
  std::string path;
  for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
    if (!path.empty()) path += separator;
    path += items[*level].name;
  }
  return path;
}

SourceListing ListingOf(const format::EntryPaths& paths, format::NameForm form) {
  SourceListing listing;
  listing.form = form;
  const auto& folders = paths.folders();
  // Folder f (from 1) is item f - 1; folder 0 is the top.
  const auto itemOf = [](uint32_t folder) { return folder == 0 ? SourceListing::kTopFolder : folder - 1; };
  for (uint32_t f = 1; f < folders.size(); ++f) {
    listing.items.push_back({itemOf(folders[f].parent), paths.FolderLevel(f), true, 0});
  }
  for (const format::EntryPaths::File& file : paths.files()) {
    listing.items.push_back({itemOf(file.folder), paths.LeafOf(file.entry), false, file.entry});
  }
  return listing;
}

SourceListing ListingOf(const SourceTree& tree) {
  SourceListing listing;
  listing.form = format::NameForm::kUtf8;
  // Breadth first: a folder's item comes before its children's.
  std::deque<std::pair<uint64_t, uint32_t>> folders = {{SourceTree::kTop, SourceListing::kTopFolder}};
  while (!folders.empty()) {
    const auto [node, item] = folders.front();
    folders.pop_front();
    const uint32_t parent = item;
    tree.List(node, 0, [&](std::string_view name, const SourceTree::Listed& child) {
      listing.items.push_back({parent, name, child.folder, 0});
      if (child.folder) folders.emplace_back(child.node, static_cast<uint32_t>(listing.items.size() - 1));
      return true;
    });
  }
  return listing;
}

std::vector<Override> FindOverrides(const std::vector<SourceListing>& sources, const format::PathRules& rules) {
  return FindOverrides(sources, [&rules](format::NameForm) { return rules; });
}

std::vector<Override> FindOverrides(const std::vector<SourceListing>& sources, const RulesOf& rulesOf,
                                    const Spelling& spelling) {
  const char separator =
      rulesOf(sources.empty() ? format::NameForm::kUtf8 : sources.front().form).separator;
  std::vector<PathNode> nodes(1);
  nodes[0].kind = Kind::kFolder;
  // Children by (parent, the level's key).
  std::unordered_map<std::string, uint32_t> children;
  std::string key, scratch;
  for (uint32_t source = 0; source < sources.size(); ++source) {
    const auto& items = sources[source].items;
    const format::PathRules rules = rulesOf(sources[source].form);
    std::vector<uint32_t> placed(items.size(), kHidden);  // each folder item's node
    for (uint32_t at = 0; at < items.size(); ++at) {
      const SourceListing::Item& item = items[at];
      const uint32_t parent = item.parent == SourceListing::kTopFolder ? 0 : placed[item.parent];
      // Below a path where this source's folder was passed over.
      if (parent == kHidden) continue;
      key.assign(reinterpret_cast<const char*>(&parent), sizeof parent);
      key += rules.levelKey(item.name, scratch);
      auto [found, added] = children.try_emplace(key, static_cast<uint32_t>(nodes.size()));
      if (added) {
        std::string shown = spelling ? spelling(item.name, sources[source].form) : std::string(item.name);
        nodes.push_back({parent, Kind::kNone, std::move(shown), {}});
      }
      PathNode& node = nodes[found->second];
      const Kind kind = item.folder ? Kind::kFolder : Kind::kFile;
      if (node.kind == Kind::kNone) node.kind = kind;
      node.providers.push_back({source, at, item.folder});
      if (item.folder && node.kind == kind) placed[at] = found->second;
    }
  }
  std::vector<Override> found;
  for (uint32_t at = 1; at < nodes.size(); ++at) {
    const PathNode& node = nodes[at];
    if (node.providers.size() < 2) continue;
    const bool someFile = std::any_of(node.providers.begin(), node.providers.end(),
                                      [](const Override::Provider& provider) { return !provider.folder; });
    if (!someFile) continue;  // folders merge
    Override one{PathOfNode(nodes, at, separator), node.providers, 0};
    if (node.kind == Kind::kFile) {
      for (size_t p = 0; p < one.providers.size(); ++p) {
        if (!one.providers[p].folder) one.shown = p;
      }
    }
    found.push_back(std::move(one));
  }
  std::sort(found.begin(), found.end(), [](const Override& a, const Override& b) { return a.path < b.path; });
  return found;
}

}  // namespace btdx::mount
