// The system's own words for an error code, in UTF-8.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The text of `code` without its closing full stop and line end; the code in
// figures when the system has no text for it.
std::string SystemMessage(uint32_t code);

}  // namespace platform
