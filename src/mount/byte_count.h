// Sizes as people write them on a command line, such as --cache 64M.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace btdx::mount {

// Digits, then K, M or G (powers of 1024, either case) or nothing; nothing
// when `text` is not such a count or it does not fit in 64 bits.
std::optional<uint64_t> ParseByteCount(std::string_view text);

}  // namespace btdx::mount
