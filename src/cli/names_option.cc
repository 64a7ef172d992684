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
                  "Read stored names in this code page (" + known +
                      ") wherever a name is shown, matched or written; default: the stored bytes")
      ->type_name("ENCODING")
      ->check(CLI::Validator(
          [](const std::string& value) -> std::string {
            const format::Result<format::NameDecoder> decoder = format::NameDecoder::ForEncoding(value);
            return decoder ? std::string() : decoder.error().message;
          },
          ""));
}

}  // namespace btdx::cli
