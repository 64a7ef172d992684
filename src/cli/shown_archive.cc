#include "cli/shown_archive.h"

#include <filesystem>
#include <string>

namespace btdx::cli {

std::optional<btdx::Archive> OpenShownArchive(const std::string& argument, const std::string& encoding,
                                              Messages& messages) {
  btdx::Options options;
  try {
    if (!encoding.empty()) options.names(encoding);
  } catch (const btdx::Error& refused) {
    messages.Say(refused.what());
    return std::nullopt;
  }
  try {
    // The library's message names the archive as it was given.
    return btdx::Archive::Open(std::filesystem::path(std::u8string(argument.begin(), argument.end())), &options);
  } catch (const btdx::Error& failed) {
    messages.Say(failed.what());
    return std::nullopt;
  }
}

}  // namespace btdx::cli
