#include "cli/folder_table.h"

namespace btdx::cli {

FolderTable::FolderTable(const ExtractPlan& plan, platform::OutputFolder top)
    : plan_(plan), slots_(std::make_unique<Slot[]>(plan.folders.size())) {
  for (size_t i = 0; i < plan.folders.size(); ++i) slots_[i].usersLeft = plan.folders[i].users;
  slots_[0].folder = std::move(top);
  slots_[0].tried = true;
}

FolderTable::Opened FolderTable::OpenedOf(uint32_t id) const {
  const Slot& slot = slots_[id];
  if (slot.folder.isOpen()) return {&slot.folder, {}, id};
  return {nullptr, slot.status, slot.refusedAt};
}

FolderTable::Opened FolderTable::Open(uint32_t id) {
  // Most files go into a folder that is open already: no lock for them.
  if (slots_[id].tried.load(std::memory_order_acquire)) return OpenedOf(id);
  std::lock_guard lock(openMutex_);
  OpenLocked(id);
  return OpenedOf(id);
}

const FolderTable::Slot& FolderTable::OpenLocked(uint32_t id) {
  Slot& slot = slots_[id];
  if (slot.tried.load(std::memory_order_relaxed)) return slot;
  const Slot& parent = OpenLocked(plan_.folders[id].parent);
  if (parent.folder.isOpen()) {
    slot.folder = parent.folder.OpenChild(plan_.folders[id].level, slot.status);
    slot.refusedAt = id;
  } else {
    slot.status = parent.status;
    slot.refusedAt = parent.refusedAt;
  }
  slot.tried.store(true, std::memory_order_release);
  return slot;
}

void FolderTable::Release(uint32_t id) {
  // The last user closes the folder and so is done with its parent; no one
  // comes to a folder after its last user. The output folder stays open.
  while (id != 0 && slots_[id].usersLeft.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    slots_[id].folder = {};
    id = plan_.folders[id].parent;
  }
}

}  // namespace btdx::cli
