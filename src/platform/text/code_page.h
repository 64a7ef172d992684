// The system code page: how its texts are stepped through and turned into
// UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace btdx::platform {

// How a text in the system code page is walked one character at a time.
enum class CharacterStep {
  // A byte of 0x80 or above is the lead byte of a double-byte character and
  // takes the next byte with it (the Windows ANSI code pages).
  kDoubleByteLead,
  // Every byte is a step of its own. Right for UTF-8, where a byte below 0x80
  // never occurs inside a multi-byte character.
  kSingleByte,
};

CharacterStep SystemCharacterStep();

// How many bytes (1 or 2) the character at the front of `text` takes in the
// system code page: 2 for a lead byte of a double-byte code page and the
// byte after it, that byte being "\" or "/" only where the code page has
// that pair as a character. 1 on POSIX, whose names are UTF-8.
size_t SystemCharacterBytes(std::string_view text);

// UTF-16 units of `bytes` read in `codePage` (0: the system code page),
// without a terminating NUL; empty when the code page cannot convert them.
std::u16string MultiByteToWide(std::string_view bytes, uint32_t codePage);

}  // namespace btdx::platform
