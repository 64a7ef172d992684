#include "cli/opened_archive.h"

#include "platform/process/program_arguments.h"

namespace btdx::cli {

Result<OpenedArchive> OpenArchiveArgument(const std::string& argument, const std::string& encoding,
                                          Messages& messages) {
  Result<format::NameDecoder> names =
      encoding.empty() ? format::NameDecoder() : format::NameDecoder::ForEncoding(encoding);
  if (!names) {
    messages.Say(names.error().message);
    return names.error();
  }
  Result<format::Archive> archive = format::Archive::Open(platform::PathOfArgument(argument));
  if (!archive) {
    messages.Problem(argument, archive.error().message);
    return archive.error();
  }
  return OpenedArchive{std::move(names).value(), std::move(archive).value()};
}

}  // namespace btdx::cli
