// What every command that reads an archive does first: take --names, open
// the archive that the command names, and say why not when it cannot.
#pragma once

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
// of `encoding` (empty: the stored bytes); when either cannot be had, the
// error, already told through `messages`.
Result<OpenedArchive> OpenArchiveArgument(const std::string& argument, const std::string& encoding,
                                          Messages& messages);

}  // namespace btdx::cli
