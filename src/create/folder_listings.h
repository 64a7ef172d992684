// The listings of folders that a walk will come to, made ahead by helper
// threads while the walk takes them in its own order: the walk sees the
// same listings in the same order whatever the helpers do, and each folder
// is listed once, by a helper or, when no helper has begun it yet, by the
// walk itself. Listing (a name and a look at what stands there, for each
// file) is most of a walk's time on a tree of many small files.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "create/input_tree.h"
#include "format/keyed_hash.h"

namespace btdx::create {

class FolderListings {
 public:
  using Listing = Result<InputTree::Listing>;

  // With no helper, each folder is listed when it is taken.
  FolderListings(const InputTree& tree, unsigned helpers);
  ~FolderListings();
  FolderListings(const FolderListings&) = delete;
  FolderListings& operator=(const FolderListings&) = delete;

  // A folder that the walk will take: a helper may list it meanwhile.
  void Ask(const std::string& folder);
  // The folder's listing, which a helper made or is making, or made now.
  Listing Take(const std::string& folder);

 private:
  struct Slot {
    bool begun = false;              // a helper lists it
    std::optional<Listing> listing;  // once listed
  };

  void Help();

  const InputTree& tree_;
  std::mutex mutex_;
  // A flag under the mutex ends the helpers, not a stop_token wait: MinGW's
  // C++ library can lose the wake-up that such a wait's end waits for (a
  // semaphore without a futex beneath it), and the helper never ends.
  bool stopping_ = false;
  std::condition_variable changed_;
  std::deque<std::string> asked_;  // taken by helpers from the front
  // Keyed by names that the tree supplies: a hash that they cannot steer.
  std::unordered_map<std::string, Slot, format::KeyedStringHash, std::equal_to<>> slots_;
  std::vector<std::jthread> helpers_;  // last: stopped and joined first
};

}  // namespace btdx::create
