/*
 * Decodes all names once, at construction, into one buffer that output() cuts into views by the
 * recorded end offsets.
 */
#include "format/archive_names.h"

namespace btdx::format {

ArchiveNames::ArchiveNames(const Archive& archive, const Decode& decode) : archive_(archive) {
  if (!decode) return;
  ends_.reserve(archive.entryCount());
  for (uint32_t position = 0; position < archive.entryCount(); ++position) {
    decoded_ += decode(archive.entry(position).name);
    ends_.push_back(decoded_.size());
  }
  decoded_.shrink_to_fit();
}

std::string_view ArchiveNames::output(uint32_t position) const {
  if (ends_.empty()) return stored(position);
  // With ends 3, 3 and 8, position 1 gives an empty name and position 2 bytes 3 to 7.
  const size_t begin = position == 0 ? 0 : ends_[position - 1];
  return std::string_view(decoded_).substr(begin, ends_[position] - begin);
}

}  // namespace btdx::format
