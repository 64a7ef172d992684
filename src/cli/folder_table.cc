#include "cli/folder_table.h"

namespace btdx::cli {

FolderTable::FolderTable(const ExtractPlan& plan, platform::OutputFolder top)
    : plan_(plan), slots_(plan.folders.size()) {
  for (size_t i = 0; i < slots_.size(); ++i) slots_[i].usersLeft = plan.folders[i].users;
  slots_[0].folder = std::move(top);
  slots_[0].tried = true;
}

FolderTable::Opened FolderTable::Open(uint32_t id) {
  std::lock_guard lock(mutex_);
  const Slot& slot = OpenLocked(id);
  if (slot.folder.isOpen()) return {&slot.folder, {}, id};
  return {nullptr, slot.status, slot.refusedAt};
}

const FolderTable::Slot& FolderTable::OpenLocked(uint32_t id) {
  Slot& slot = slots_[id];
  if (slot.tried) return slot;
  slot.tried = true;
  const Slot& parent = OpenLocked(plan_.folders[id].parent);
  if (!parent.folder.isOpen()) {
    slot.status = parent.status;
    slot.refusedAt = parent.refusedAt;
    return slot;
  }
  slot.folder = parent.folder.OpenChild(plan_.folders[id].level, slot.status);
  slot.refusedAt = id;
  return slot;
}

void FolderTable::Release(uint32_t id) {
  std::lock_guard lock(mutex_);
  // The output folder itself stays open to the end.
  while (id != 0 && slots_[id].usersLeft > 0 && --slots_[id].usersLeft == 0) {
    slots_[id].folder = {};
    id = plan_.folders[id].parent;
  }
}

}  // namespace btdx::cli
