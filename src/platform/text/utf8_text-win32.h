// UTF-8 to and from the system's UTF-16, for texts that cross the seam.
#pragma once

#include <string>
#include <string_view>

namespace btdx::platform {

// Unpaired surrogates become U+FFFD.
std::string Utf8FromWide(std::u16string_view wide);
// Invalid UTF-8 becomes U+FFFD.
std::u16string WideFromUtf8(std::string_view utf8);

}  // namespace btdx::platform
