// --names ENCODING, which every command takes: how stored names are read.
#pragma once

#include <string>


namespace CLI {
class App;
}  // namespace CLI

namespace btdx::cli {

// Adds --names to `command`, kept in `encoding`; an unknown encoding is a
// usage error.
void AddNamesOption(CLI::App& command, std::string& encoding);

}  // namespace btdx::cli
