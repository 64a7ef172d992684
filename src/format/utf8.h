// UTF-8 for texts that must be valid UTF-8 (JSON) or safe to show on a
// terminal, without losing sight of bytes that are not.
#pragma once

#include <string>
#include <string_view>

namespace btdx::format {

// `bytes` with every byte that is not part of a valid UTF-8 sequence (stray
// continuation, bad lead, overlong form, surrogate, beyond U+10FFFF, cut by
// the end) replaced by U+FFFD.
std::string ValidUtf8(std::string_view bytes);

// `bytes` as a terminal may show them without acting on them: every
// control character (C0, DEL and C1) and every byte that is not part of
// valid UTF-8 is written as "\x" and two hexadecimal figures; the rest
// stays as it is.
std::string EscapedForTerminal(std::string_view bytes);

// Whether `bytes` are valid UTF-8 with at least one character beyond ASCII:
// a name made where names are UTF-8, which a code page reads otherwise.
bool IsUtf8BeyondAscii(std::string_view bytes);

// The bytes in lower-case hexadecimal, two figures each.
std::string HexOf(std::string_view bytes);

}  // namespace btdx::format
