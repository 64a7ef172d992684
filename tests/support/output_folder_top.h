// An output folder opened as the top of a tree for a test, and a pending
// file made in one, which fail the test when they cannot be.
#pragma once

#include <filesystem>

#include "platform/trees/output_folder.h"

namespace btdx::testing {

platform::OutputFolder OpenTopForTest(const std::filesystem::path& path);
// Not open when it cannot be made.
platform::PendingFile CreatePendingForTest(const platform::OutputFolder& folder);

}  // namespace btdx::testing
