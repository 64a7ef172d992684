// UTF-8 checks for texts that must be valid UTF-8 (JSON), without losing
// sight of bytes that are not.
#pragma once

#include <string>
#include <string_view>

namespace btdx::cli {

// `bytes` with every byte that is not part of a valid UTF-8 sequence (stray
// continuation, bad lead, overlong form, surrogate, beyond U+10FFFF, cut by
// the end) replaced by U+FFFD.
std::string ValidUtf8(std::string_view bytes);

// The bytes in lower-case hexadecimal, two figures each.
std::string HexOf(std::string_view bytes);

}  // namespace btdx::cli
