// The names of an open archive's entries, as the path rule reads them: the
// stored bytes, and, when the user names a code page, the decoded names,
// kept back to back in one buffer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "format/archive.h"
#include "format/entry_names.h"

namespace btdx::format {

class ArchiveNames final : public EntryNames {
 public:
  using Decode = std::function<std::string(std::string_view storedName)>;

  // Written as stored, without `decode`; else under the decoded names.
  // `archive` must outlive the names.
  explicit ArchiveNames(const Archive& archive, const Decode& decode = {});

  uint32_t count() const override { return archive_.entryCount(); }
  std::string_view stored(uint32_t position) const override { return archive_.entry(position).name; }
  std::string_view output(uint32_t position) const override;

 private:
  const Archive& archive_;
  std::string decoded_;       // every decoded name, back to back
  std::vector<size_t> ends_;  // where each ends in decoded_; empty when not decoded
};

}  // namespace btdx::format
