/*
 * Works out once, in the constructor, where each output name goes on after its dropped levels;
 * output then cuts there on each call. Only offsets are stored, so they hold only while `names`
 * keeps returning the same names.
 */
#include "format/stripped_names.h"

#include "format/entry_paths.h"

namespace btdx::format {

StrippedNames::StrippedNames(const EntryNames& names, uint32_t levels) : names_(names) {
  starts_.reserve(names.count());
  for (uint32_t position = 0; position < names.count(); ++position) {
    const std::string_view name = names.output(position);
    uint32_t seen = 0;
    uint32_t start = kNothingLeft;
    // Levels as the path rule counts them: empty and "." levels are none.
    ForEachPathLevel(name, [&](std::string_view level) {
      // With levels = 2, "a/b/c" passes a and b and stops at c, so start is 4.
      if (seen++ < levels) return true;
      start = static_cast<uint32_t>(level.data() - name.data());
      return false;
    });
    starts_.push_back(start);
  }
}

std::string_view StrippedNames::output(uint32_t position) const {
  if (!kept(position)) return {};
  return names_.output(position).substr(starts_[position]);
}

}  // namespace btdx::format
