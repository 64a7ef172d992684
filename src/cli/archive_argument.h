// The archive that a command names: opened, or the reason reported.
#pragma once

#include <optional>
#include <string>

#include "cli/console.h"
#include "format/archive.h"

namespace btdx::cli {

// Opens the archive at `argument` (the path as the user gave it); when it
// cannot be read as one, writes "btdx: ARGUMENT: REASON" to standard error.
std::optional<format::Archive> OpenArchiveArgument(const std::string& argument, Console& console);

// Writes "btdx: ARCHIVE: entry I NAME: REASON" to standard error.
void ReportEntryProblem(Console& console, const std::string& archive, uint32_t index,
                        const std::string& shownName, const std::string& reason);

}  // namespace btdx::cli
