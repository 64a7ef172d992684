// A hash of bytes keyed once per process with a random key, for every table
// keyed by names that an archive or a tree supplies. Whoever chooses the
// names cannot tell which of them will share a slot, so no choice of names
// makes such a table slow; a fixed function (std::hash) lets anyone compute
// a million names that all land together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace btdx::format {

// SipHash-1-3 of `bytes` under this process's key, with `salt` mixed into
// the key so that one table can hash (parent, name) pairs without a second
// pass. Safe from several threads at once.
uint64_t KeyedHash(std::string_view bytes, uint64_t salt = 0);

// For std::unordered_map and std::unordered_set keyed by std::string; it
// also takes a std::string_view, so lookups need no copy of the key.
struct KeyedStringHash {
  using is_transparent = void;
  size_t operator()(std::string_view bytes) const { return static_cast<size_t>(KeyedHash(bytes)); }
  size_t operator()(const std::string& bytes) const { return (*this)(std::string_view(bytes)); }
};

}  // namespace btdx::format
