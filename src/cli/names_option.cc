#include "cli/names_option.h"

#include <CLI/CLI.hpp>

#include "format/name_decoder.h"

namespace btdx::cli {

void AddNamesOption(CLI::App& command, std::string& encoding) {
  std::string known;
  for (const std::string& name : format::NameDecoder::KnownEncodings()) {
    known += (known.empty() ? "" : ", ") + name;
  }
  command
      .add_option("--names", encoding,
                  "Decode stored names from this code page for display (" + known +
                      "); default: the stored bytes")
      ->type_name("ENCODING")
      ->check(CLI::Validator(
          [](const std::string& value) -> std::string {
            const format::Result<format::NameDecoder> decoder = format::NameDecoder::ForEncoding(value);
            return decoder ? std::string() : decoder.error().message;
          },
          ""));
}

}  // namespace btdx::cli
