// The output tree on the system's disk: folders and pending files of
// src/platform behind the extraction's seam.
#pragma once

#include <filesystem>
#include <memory>

#include "extract/output_tree.h"
#include "platform/output_folder.h"

namespace btdx::extract {

// Opens (and makes) the folder at `path` as the top of the tree; names below
// it are read in `form`. Null, with `status` saying why, when it cannot.
std::unique_ptr<OutputDir> OpenSystemTree(const std::filesystem::path& path,
                                          platform::NameForm form, OutputStatus& status);

}  // namespace btdx::extract
