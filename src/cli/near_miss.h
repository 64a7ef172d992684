// The word that the user most likely meant, for "did you mean" hints.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace btdx::cli {

// Of `known`, the one closest to `typed` when it is close enough to be a
// slip of the fingers: a letter missed, doubled, swapped or wrong (two in a
// longer word), or the start of it typed alone. The first in `known` of
// those equally close; nothing when none is close.
std::optional<std::string> NearMiss(std::string_view typed, const std::vector<std::string>& known);

}  // namespace btdx::cli
