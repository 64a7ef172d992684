// An archive's names with their first levels dropped, as extracting with
// --strip-components writes them: the path rule then reads what is left.
// An entry with no more levels than are dropped has nothing left and is
// passed over. The stored name stays whole, so that a name that leads out
// of the folder in the levels dropped is still found unsafe.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "format/entry_names.h"

namespace btdx::format {

class StrippedNames final : public EntryNames {
 public:
  // `names` must outlive these.
  StrippedNames(const EntryNames& names, uint32_t levels);

  uint32_t count() const override { return names_.count(); }
  std::string_view stored(uint32_t position) const override { return names_.stored(position); }
  // What is left of the name it is written under: empty when nothing is.
  std::string_view output(uint32_t position) const override;
  // Whether the entry has a level left.
  bool kept(uint32_t position) const { return starts_[position] != kNothingLeft; }

 private:
  static constexpr uint32_t kNothingLeft = UINT32_MAX;
  const EntryNames& names_;
  std::vector<uint32_t> starts_;  // where what is left begins in each name
};

}  // namespace btdx::format
