#include "frame/console_wait.h"

#include "platform/process/console.h"
#include "runtime/text_operations.h"

namespace btdx {

namespace {
constexpr uint32_t kConsoleBufferSize = 2048;
}  // namespace

Text ConsoleLineFromRead(std::string_view bytesRead) {
  if (bytesRead.size() > 2) {
    // The explicit 3 keeps the leading NUL in the set; "ab\r\n" becomes "ab", and without a match
    // everything stays.
    bytesRead = bytesRead.substr(0, bytesRead.find_first_of(std::string_view("\0\r\n", 3)));
  }
  return TextFromBytes(bytesRead.data(), static_cast<int32_t>(bytesRead.size()));
}

Text ReadConsoleLine() {
  const auto bytesRead = platform::ReadConsoleBytes(kConsoleBufferSize);
  return bytesRead ? ConsoleLineFromRead(*bytesRead) : Text();
}

}  // namespace btdx
