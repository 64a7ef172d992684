// The system code page: how its texts are stepped through and turned into
// UTF-16.
#pragma once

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

// UTF-16 units of `bytes` read in `codePage` (0: the system code page),
// without a terminating NUL; empty when the code page cannot convert them.
std::u16string MultiByteToWide(std::string_view bytes, uint32_t codePage);

}  // namespace btdx::platform
