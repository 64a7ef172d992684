// What every command that reads an archive does first: take --names, open
// the archive that the command names, and say why not when it cannot.
#pragma once

#include <optional>
#include <string>

#include "cli/messages.h"
#include "format/archive.h"
#include "format/name_decoder.h"

namespace btdx::cli {

struct OpenedArchive {
  format::NameDecoder names;
  format::Archive archive;
};

// The archive at `argument` (the path as the user gave it) with the decoder
// of `encoding` (empty: the stored bytes); nothing after a message when
// either cannot be had.
std::optional<OpenedArchive> OpenArchiveArgument(const std::string& argument,
                                                 const std::string& encoding, Messages& messages);

}  // namespace btdx::cli
