// The size text of a listing line.
#pragma once

#include <cstdint>

#include "runtime/values.h"

namespace btdx {

// The system formatter's short text for a byte count ("5 bytes", "1.30 KB").
Text FormatSizeText(int64_t size);

}  // namespace btdx
