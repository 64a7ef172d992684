// --names ENCODING, which every command takes: how stored names are read.
#pragma once

#include <optional>
#include <string>

#include "cli/console.h"
#include "cli/name_decoder.h"

namespace CLI {
class App;
}  // namespace CLI

namespace btdx::cli {

// Adds --names to `command`, kept in `encoding`; an unknown encoding is a
// usage error.
void AddNamesOption(CLI::App& command, std::string& encoding);

// The decoder for `encoding` (empty: the stored bytes as they are), or
// nothing after a message on standard error.
std::optional<NameDecoder> DecoderFor(const std::string& encoding, Console& console);

}  // namespace btdx::cli
