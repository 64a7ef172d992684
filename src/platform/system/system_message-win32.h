// The system's own words for an error code, in UTF-8.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"

namespace btdx::platform {

// The text of `code` without its closing full stop and line end; the code in
// figures when the system has no text for it.
std::string SystemMessage(uint32_t code);

// What a failed step of writing came to: a full disk (or quota) told apart,
// for a writer stops there rather than try everything that is left.
btdx::Error FailureOf(uint32_t code);

}  // namespace btdx::platform
