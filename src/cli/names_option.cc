#include "cli/names_option.h"

#include <CLI/CLI.hpp>

namespace btdx::cli {

void AddNamesOption(CLI::App& command, std::string& encoding) {
  std::string known;
  for (const std::string& name : NameDecoder::KnownEncodings()) {
    known += (known.empty() ? "" : ", ") + name;
  }
  command
      .add_option("--names", encoding,
                  "Decode stored names from this code page for display (" + known +
                      "); default: the stored bytes")
      ->type_name("ENCODING")
      ->check(CLI::Validator(
          [](const std::string& value) -> std::string {
            const format::Result<NameDecoder> decoder = NameDecoder::ForEncoding(value);
            return decoder ? std::string() : decoder.error().message;
          },
          ""));
}

std::optional<NameDecoder> DecoderFor(const std::string& encoding, Console& console) {
  if (encoding.empty()) return NameDecoder();
  format::Result<NameDecoder> decoder = NameDecoder::ForEncoding(encoding);
  if (!decoder) {
    console.err << "btdx: " << decoder.error().message << '\n';
    return std::nullopt;
  }
  return std::move(decoder).value();
}

}  // namespace btdx::cli
