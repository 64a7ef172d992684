#include "platform/text/byte_size.h"

namespace btdx::platform {

// POSIX systems have no formatter of their own for this text.
std::string FormatByteSize(int64_t size) { return ClassicByteSizeText(size); }

}  // namespace btdx::platform
