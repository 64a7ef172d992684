// --names ENCODING, which every command takes: how stored names are read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace CLI {
class App;
}  // namespace CLI

// Declared only: the commands that read through the library's interface
// take --names too, and see none of the engines' types.
namespace btdx::format {
class Archive;
}  // namespace btdx::format

namespace btdx::cli {

// Adds --names to `command`, kept in `encoding`; an unknown encoding is a
// usage error.
void AddNamesOption(CLI::App& command, std::string& encoding);

// A code page as messages name it: "code page 936 (gbk)".
std::string CodePageShown(uint32_t codePage);

// Where the system reads stored names in a code page other than UTF-8
// (`systemCodePage`, 0 where it takes the bytes as they are) and no
// --names was given: when stored names of the archive are UTF-8 beyond
// ASCII, what --names utf-8 would do, to be said once. Nothing otherwise.
std::optional<std::string> Utf8NamesNotice(const format::Archive& archive, uint32_t systemCodePage);
// The same from the count of such names.
std::optional<std::string> Utf8NamesNotice(uint64_t utf8Names, uint32_t systemCodePage);

}  // namespace btdx::cli
