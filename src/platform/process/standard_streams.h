// The standard streams as btdx needs them: whether one is a terminal, and
// standard output that passes bytes through unchanged.
#pragma once

namespace btdx::platform {

enum class StandardStream { kOutput, kError };

bool IsTerminal(StandardStream stream);

// From here on standard output writes bytes as they are: no line ends are
// translated (Windows opens it in text mode), so entry bytes arrive intact.
void UseBinaryStandardOutput();

}  // namespace btdx::platform
