#include "platform/byte_size.h"

namespace platform {

// POSIX systems have no formatter of their own for this text.
std::string FormatByteSize(int64_t size) { return ClassicByteSizeText(size); }

}  // namespace platform
