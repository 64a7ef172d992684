#include "create/folder_listings.h"

namespace btdx::create {

FolderListings::FolderListings(const InputTree& tree, unsigned helpers) : tree_(tree) {
  for (unsigned i = 0; i < helpers; ++i) {
    helpers_.emplace_back([this] { Help(); });
  }
}

FolderListings::~FolderListings() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  helpers_.clear();
}

void FolderListings::Ask(const std::string& folder) {
  if (helpers_.empty()) return;
  {
    std::lock_guard lock(mutex_);
    if (!slots_.try_emplace(folder).second) return;
    asked_.push_back(folder);
  }
  changed_.notify_all();
}

// The walk takes folders from the newest asked, helpers from the oldest:
// they seldom want the same one.
void FolderListings::Help() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !asked_.empty(); });
    if (stopping_) return;
    const std::string folder = std::move(asked_.front());
    asked_.pop_front();
    const auto slot = slots_.find(folder);
    if (slot == slots_.end() || slot->second.begun) continue;  // the walk took it
    slot->second.begun = true;
    lock.unlock();
    Listing listing = tree_.ListNodes(folder);
    lock.lock();
    slots_[folder].listing.emplace(std::move(listing));
    changed_.notify_all();
  }
}

FolderListings::Listing FolderListings::Take(const std::string& folder) {
  {
    std::unique_lock lock(mutex_);
    const auto slot = slots_.find(folder);
    if (slot != slots_.end() && slot->second.begun) {
      changed_.wait(lock, [&] { return slot->second.listing.has_value(); });
      Listing listing = std::move(*slot->second.listing);
      slots_.erase(slot);
      return listing;
    }
    // Not begun: a helper that comes to it later passes it over.
    if (slot != slots_.end()) slots_.erase(slot);
  }
  return tree_.ListNodes(folder);
}

}  // namespace btdx::create
