// The short size text of a byte count, as the system words it.
#pragma once

#include <cstdint>
#include <string>

namespace btdx::platform {

// The system formatter's text for `size` bytes ("532 bytes", "1.30 KB").
std::string FormatByteSize(int64_t size);

// The classic wording, for systems without such a formatter: below 1024
// "N bytes"; otherwise three significant digits, truncated, in KB, MB, GB,
// TB, PB or EB of 1024, moving to the next unit from 1000 units on.
std::string ClassicByteSizeText(int64_t size);

}  // namespace btdx::platform
