// What the commands that show an archive (list, cat, verify) do first:
// take --names, open the archive that the command names through the
// library's interface, and say why not when it cannot. These commands see
// the archive as every program that embeds the library sees it.
#pragma once

#include <optional>
#include <string>

#include "btdx/btdx.hpp"
#include "cli/messages.h"

namespace btdx::cli {

// The archive at `argument` (the path as the user gave it, UTF-8) with its
// names decoded from `encoding` (empty: the stored bytes); none when either
// cannot be had, which is then told through `messages`.
std::optional<btdx::Archive> OpenShownArchive(const std::string& argument, const std::string& encoding,
                                              Messages& messages);

}  // namespace btdx::cli
