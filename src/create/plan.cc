#include "create/plan.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "create/folder_listings.h"
#include "format/layout.h"

namespace btdx::create {
namespace {

constexpr uint64_t kLargestSize = 0xFFFFFFFFu;  // the record's size is 32 bits

// The levels of a path given relative to the top, "." and ".." resolved;
// nothing when it leaves the top.
std::optional<std::vector<std::string>> LevelsOf(std::string_view path, bool backslash) {
  std::vector<std::string> levels;
  if (!path.empty() && (path.front() == '/' || (backslash && path.front() == '\\'))) {
    return std::nullopt;  // rooted: not below the top
  }
  if (backslash && path.size() >= 2 && path[1] == ':') return std::nullopt;  // a drive
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && path[end] != '/' && !(backslash && path[end] == '\\')) ++end;
    const std::string_view level = path.substr(start, end - start);
    if (level == "..") {
      if (levels.empty()) return std::nullopt;
      levels.pop_back();
    } else if (!level.empty() && level != ".") {
      levels.emplace_back(level);
    }
    start = end + 1;
  }
  return levels;
}

std::string Joined(const std::vector<std::string>& levels, char separator) {
  std::string joined;
  for (const std::string& level : levels) {
    if (!joined.empty()) joined += separator;
    joined += level;
  }
  return joined;
}

std::vector<std::string> Split(std::string_view path) {
  std::vector<std::string> levels;
  size_t start = 0;
  for (size_t at; (at = path.find('/', start)) != std::string_view::npos; start = at + 1) {
    levels.emplace_back(path.substr(start, at - start));
  }
  levels.emplace_back(path.substr(start));
  return levels;
}

struct Found {
  std::string path;
  uint64_t size;
};

class Collector {
 public:
  Collector(const InputTree& tree, const CollectOptions& options, Observer& observer)
      : tree_(tree), options_(options), observer_(observer) {}

  void Add(const std::string& given) {
    const auto levels = LevelsOf(given, options_.backslashSeparates);
    if (!levels) return Refuse(given, "leaves the folder the paths are relative to");
    const std::string path = Joined(*levels, '/');
    const format::Result<Node> node = tree_.Stat(path);
    if (!node) return Refuse(given, node.error().message);
    switch (node->kind) {
      case NodeKind::kFile:
        if (IsArchive(node.value())) return;
        Keep(path, node->size, given);
        return;
      case NodeKind::kLinkToFolder:
        observer_.PassedOver(given, "a link to a folder, not followed");
        return;
      case NodeKind::kSpecial:
        observer_.PassedOver(given, "not a file: passed over");
        return;
      case NodeKind::kFolder: break;
    }
    // Everything below the folder, then in the order of the stored names.
    std::vector<std::pair<std::string, Found>> found;
    std::vector<std::string> folders{path};
    while (!folders.empty()) {
      const std::string folder = std::move(folders.back());
      folders.pop_back();
      FolderListings::Listing listed = Listings().Take(folder);
      if (!listed) {
        Refuse(folder.empty() ? given : folder, "cannot list the folder: " + listed.error().message);
        continue;
      }
      for (const auto& [name, childNode] : listed.value()) {
        const std::string child = folder.empty() ? name : folder + "/" + name;
        if (!childNode) {
          Refuse(child, childNode.error().message);
          continue;
        }
        switch (childNode->kind) {
          case NodeKind::kFolder:
            folders.push_back(child);
            Listings().Ask(child);
            break;
          case NodeKind::kLinkToFolder:
            observer_.PassedOver(child, "a link to a folder, not followed");
            break;
          case NodeKind::kSpecial: observer_.PassedOver(child, "not a file: passed over"); break;
          case NodeKind::kFile:
            if (IsArchive(childNode.value())) break;
            if (std::optional<std::string> stored = Stored(child, childNode->size, child)) {
              found.push_back({std::move(*stored), {child, childNode->size}});
            }
            break;
        }
      }
    }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [stored, file] : found) Keep(file.path, file.size, file.path, std::move(stored));
  }

  FileList Take() { return {std::move(files_), refused_}; }

 private:
  // Helpers start with the first folder to walk.
  FolderListings& Listings() {
    if (!listings_) listings_.emplace(tree_, options_.listingHelpers);
    return *listings_;
  }

  bool IsArchive(const Node& node) const {
    return options_.archive && (node.device != 0 || node.index != 0) &&
           node.device == options_.archive->device && node.index == options_.archive->index;
  }

  void Refuse(const std::string& shown, const std::string& reason) {
    refused_ = true;
    observer_.FileRefused(shown, reason);
  }

  // The stored name of the file at `path`, or nothing after a refusal.
  std::optional<std::string> Stored(const std::string& path, uint64_t size,
                                    const std::string& shown) {
    if (size > kLargestSize) {
      Refuse(shown, "4 GiB or more: a record holds sizes below 4 GiB only");
      return std::nullopt;
    }
    std::string stored;
    for (const std::string& level : Split(path)) {
      std::optional<std::string> encoded = options_.encode(level);
      if (!encoded || encoded->empty()) {
        Refuse(shown, "the name cannot be written in the code page of stored names");
        return std::nullopt;
      }
      if (!stored.empty()) stored += '\\';
      stored += *encoded;
    }
    if (stored.size() > format::layout::kLongestName) {
      Refuse(shown, "the stored name is longer than 65,535 bytes");
      return std::nullopt;
    }
    return stored;
  }

  void Keep(const std::string& path, uint64_t size, const std::string& shown,
            std::optional<std::string> stored = std::nullopt) {
    if (!stored) stored = Stored(path, size, shown);
    if (!stored) return;
    if (!paths_.insert(path).second) return;  // named before: stored where first met
    const auto [at, fresh] = keys_.emplace(SameEntryKey(*stored), files_.size());
    if (!fresh) {
      const std::string& other = files_[at->second].path;
      Refuse(shown, "its stored name is that of " + other +
                        " without regard to case: one would replace the other when extracted");
      return;
    }
    files_.push_back(PlanEntry{path, std::move(*stored), size, std::nullopt, false});
  }

  const InputTree& tree_;
  const CollectOptions& options_;
  Observer& observer_;
  std::vector<PlanEntry> files_;
  std::unordered_set<std::string> paths_;
  std::unordered_map<std::string, size_t> keys_;
  bool refused_ = false;
  std::optional<FolderListings> listings_;
};

format::Status CarriedIsSound(const format::Archive& archive, const format::Entry& entry) {
  if (archive.InBounds(entry)) return format::Ok();
  return format::Error{"entry " + std::to_string(entry.number()) + " " + std::string(entry.name) +
                       " is damaged: its data lies outside the archive"};
}

PlanEntry Carried(const format::Entry& entry) {
  return PlanEntry{{}, std::string(entry.name), entry.size, entry.position, true};
}

}  // namespace

std::string SameEntryKey(std::string_view storedName) {
  std::string key(storedName);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '/') c = '\\';
  }
  return key;
}

FileList CollectFiles(const std::vector<std::string>& paths, const InputTree& tree,
                      const CollectOptions& options, Observer& observer) {
  Collector collector(tree, options, observer);
  for (const std::string& path : paths) collector.Add(path);
  return collector.Take();
}

Plan PlanCreate(FileList files) {
  Plan plan;
  plan.entries = std::move(files.files);
  return plan;
}

format::Result<Plan> PlanUpdate(const format::Archive& archive, FileList files) {
  std::unordered_map<std::string, size_t> byKey;
  for (size_t i = 0; i < files.files.size(); ++i) byKey.emplace(SameEntryKey(files.files[i].storedName), i);
  std::vector<bool> placed(files.files.size(), false);
  Plan plan;
  plan.version = archive.version();
  plan.entries.reserve(archive.entryCount() + files.files.size());
  for (uint32_t i = 0; i < archive.entryCount(); ++i) {
    const format::Entry entry = archive.entry(i);
    const auto found = byKey.find(SameEntryKey(entry.name));
    if (found == byKey.end()) {
      if (format::Status sound = CarriedIsSound(archive, entry); !sound) return sound.error();
      plan.entries.push_back(Carried(entry));
      continue;
    }
    PlanEntry replaced = files.files[found->second];
    replaced.storedName = std::string(entry.name);  // the record keeps its name
    replaced.oldRecord = i;
    plan.entries.push_back(std::move(replaced));
    placed[found->second] = true;
  }
  for (size_t i = 0; i < files.files.size(); ++i) {
    if (!placed[i]) plan.entries.push_back(std::move(files.files[i]));
  }
  return plan;
}

format::Result<Plan> PlanDelete(const format::Archive& archive,
                                const std::function<bool(const format::Entry&)>& remove) {
  Plan plan;
  plan.version = archive.version();
  for (uint32_t i = 0; i < archive.entryCount(); ++i) {
    const format::Entry entry = archive.entry(i);
    if (remove(entry)) continue;
    if (format::Status sound = CarriedIsSound(archive, entry); !sound) return sound.error();
    plan.entries.push_back(Carried(entry));
  }
  return plan;
}

}  // namespace btdx::create
