/*
 * Opens the archive a command names and words problems with it as single lines on standard error.
 * When OpenArchiveArgument returns nothing, the reason is already printed, so a caller has no
 * message left to write.
 */
#include "cli/archive_argument.h"

#include "platform/program_arguments.h"

namespace btdx::cli {

std::optional<format::Archive> OpenArchiveArgument(const std::string& argument, Console& console) {
  format::Result<format::Archive> archive =
      format::Archive::Open(platform::PathOfArgument(argument));
  if (!archive) {
    console.err << "btdx: " << argument << ": " << archive.error().message << '\n';
    return std::nullopt;
  }
  return std::move(archive).value();
}

void ReportEntryProblem(Console& console, const std::string& archive, uint32_t index,
                        const std::string& shownName, const std::string& reason) {
  console.err << "btdx: " << archive << ": entry " << index << ' ' << shownName << ": " << reason
              << '\n';
}

}  // namespace btdx::cli
