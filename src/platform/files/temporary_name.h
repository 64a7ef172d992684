// Names for files that are still being written.
#pragma once

#include <string>

namespace btdx::platform {

// A fresh name, different on each call and unlikely in any archive:
// ".btdx-" and sixteen hexadecimal digits, then ".part".
std::string TemporaryName();

}  // namespace btdx::platform
