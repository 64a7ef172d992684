// An output folder opened as the top of a tree for a test, which fails the
// test when the folder cannot be opened.
#pragma once

#include <filesystem>

#include "platform/output_folder.h"

namespace btdx::testing {

platform::OutputFolder OpenTopForTest(const std::filesystem::path& path);

}  // namespace btdx::testing
