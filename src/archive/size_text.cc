#include "archive/size_text.h"

#include "platform/text/byte_size.h"

namespace btdx {

Text FormatSizeText(int64_t size) { return Text(platform::FormatByteSize(size)); }

}  // namespace btdx
