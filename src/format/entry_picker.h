// The entries that shell wildcards (name_pattern.h) pick, as every command
// that takes patterns picks them (extract, list, delete, cat): an entry is
// picked when any pattern matches its name, and a pattern that matches no
// name is told to the user.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/name_pattern.h"

namespace btdx::format {

class EntryPicker {
 public:
  explicit EntryPicker(std::span<const std::string> patterns);
  explicit EntryPicker(std::span<const NamePattern> patterns);

  bool empty() const { return patterns_.empty(); }
  // Whether any pattern matches `name`; every pattern that does counts as
  // used, not only the first.
  bool Picks(std::string_view name);
  // The patterns that have matched no name so far, in the order given.
  std::vector<std::string> Unmatched() const;

 private:
  std::vector<NamePattern> patterns_;
  std::vector<bool> used_;
};

}  // namespace btdx::format
