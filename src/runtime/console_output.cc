#include "runtime/console_output.h"

#include <algorithm>
#include <string>

#include "platform/process/console.h"

namespace btdx {

void WriteConsoleValues(std::initializer_list<Text> texts) {
  // Joined first, so that a listing line reaches the console in one write
  // where it fits: the bytes are the same as text by text.
  std::string bytes;
  for (const Text& text : texts) bytes += text.View();
  size_t done = 0;
  while (done < bytes.size()) {
    const auto piece = static_cast<uint32_t>(
        std::min<size_t>(bytes.size() - done, kConsoleWritePiece));
    const int64_t written = platform::WriteStandardOutput(bytes.data() + done, piece);
    if (written <= 0) return;
    done += static_cast<size_t>(written);
  }
}

}  // namespace btdx
