// The output tree on the system's disk: folders and pending files of
// src/platform behind the extraction's seam. A copy from an archive opened
// from a file is made by the system (in the kernel where it can); from any
// other source, through a buffer.
#pragma once

#include <filesystem>
#include <memory>

#include "extract/output_tree.h"
#include "format/name_rules.h"

namespace btdx::extract {

// Opens (and makes) the folder at `path` as the top of the tree; names below
// it are read in `form`. Or why it cannot.
Result<std::unique_ptr<OutputDir>> OpenSystemTree(const std::filesystem::path& path,
                                                  format::NameForm form);

}  // namespace btdx::extract
