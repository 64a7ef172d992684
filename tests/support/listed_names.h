// Entry names given as lists, for the path rule's tests: each entry's
// stored bytes and, where it differs, the name it is written under.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "format/entry_names.h"

namespace btdx::testing {

class ListedNames final : public format::EntryNames {
 public:
  // Written as stored.
  explicit ListedNames(std::vector<std::string> stored)
      : stored_(std::move(stored)), output_(stored_) {}
  // Written under the second name of each pair.
  explicit ListedNames(const std::vector<std::pair<std::string, std::string>>& pairs) {
    for (const auto& [stored, output] : pairs) {
      stored_.push_back(stored);
      output_.push_back(output);
    }
  }

  uint32_t count() const override { return static_cast<uint32_t>(stored_.size()); }
  std::string_view stored(uint32_t position) const override { return stored_[position]; }
  std::string_view output(uint32_t position) const override { return output_[position]; }

 private:
  std::vector<std::string> stored_;
  std::vector<std::string> output_;
};

}  // namespace btdx::testing
