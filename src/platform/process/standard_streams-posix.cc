#include "platform/process/standard_streams.h"

#include <unistd.h>

namespace btdx::platform {

bool IsTerminal(StandardStream stream) {
  return ::isatty(stream == StandardStream::kOutput ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

// POSIX streams never translate bytes.
void UseBinaryStandardOutput() {}

}  // namespace btdx::platform
