// Level names of an output tree as Windows takes them: UTF-16.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/files/pending_file.h"

namespace btdx::platform {

// `level` in `form` (stored bytes are read in the system code page); empty
// when it cannot be converted.
std::filesystem::path WideNameOf(std::string_view level, NameForm form);

}  // namespace btdx::platform
