// UTF-8 with escaped bytes: any byte string survives the trip to UTF-16 and
// back. A byte that is not part of valid UTF-8 becomes the unit U+DC80 + byte
// (such lone low surrogates never come from valid UTF-8), so every file name
// of a POSIX system has an exact UTF-16 form.
#pragma once

#include <string>
#include <string_view>

namespace btdx::platform {

std::u16string DecodeUtf8Escaped(std::string_view bytes);
std::string EncodeUtf8Escaped(std::u16string_view units);

}  // namespace btdx::platform
