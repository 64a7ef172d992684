#include "extract/folder_table.h"

#include <vector>

namespace btdx::extract {

FolderTable::FolderTable(const format::EntryPaths& paths, std::unique_ptr<OutputDir> top)
    : paths_(paths), slots_(std::make_unique<Slot[]>(paths.folders().size())) {
  for (size_t i = 0; i < paths.folders().size(); ++i) slots_[i].usersLeft = paths.folders()[i].users;
  slots_[0].folder = std::move(top);
  slots_[0].state = kOpen;
}

FolderTable::Opened FolderTable::OpenedOf(uint32_t id) const {
  const Slot& slot = slots_[id];
  const uint32_t state = slot.state.load(std::memory_order_acquire);
  if (state == kOpen) return {slot.folder.get(), {}, id};
  const uint32_t refusedAt = state - RefusedBy(0);
  std::lock_guard lock(mutex_);
  return {nullptr, refusals_.at(refusedAt), refusedAt};
}

FolderTable::Opened FolderTable::Open(uint32_t id) {
  // Most files go into a folder that is open already: no lock for them.
  if (slots_[id].state.load(std::memory_order_acquire) == kUntried) {
    std::lock_guard lock(mutex_);
    OpenLocked(id);
  }
  return OpenedOf(id);
}

void FolderTable::OpenLocked(uint32_t id) {
  // The levels not tried yet, from `id` up to the first that was: opened
  // from the top down, one after the other, however deep the name.
  std::vector<uint32_t> chain;
  for (uint32_t at = id; slots_[at].state.load(std::memory_order_relaxed) == kUntried;
       at = paths_.folders()[at].parent) {
    chain.push_back(at);
  }
  for (auto at = chain.rbegin(); at != chain.rend(); ++at) {
    Slot& slot = slots_[*at];
    const Slot& parent = slots_[paths_.folders()[*at].parent];
    const uint32_t parentState = parent.state.load(std::memory_order_relaxed);
    uint32_t state = parentState;  // below a refused folder: refused by the same
    if (parentState == kOpen) {
      Result<std::unique_ptr<OutputDir>> child = parent.folder->OpenChild(paths_.FolderLevel(*at));
      if (child) {
        slot.folder = std::move(child).value();
        state = kOpen;
      } else {
        refusals_.emplace(*at, child.error());
        state = RefusedBy(*at);
      }
    }
    slot.state.store(state, std::memory_order_release);
  }
}

void FolderTable::Release(uint32_t id) {
  // The last user closes the folder and so is done with its parent; no one
  // comes to a folder after its last user. The output folder stays open.
  while (id != 0 && slots_[id].usersLeft.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    slots_[id].folder.reset();
    id = paths_.folders()[id].parent;
  }
}

}  // namespace btdx::extract
