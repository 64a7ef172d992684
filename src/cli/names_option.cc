#include "cli/names_option.h"

#include <CLI/CLI.hpp>

#include "cli/cause_tally.h"
#include "format/archive.h"
#include "format/name_decoder.h"
#include "format/utf8.h"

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
            const Result<format::NameDecoder> decoder = format::NameDecoder::ForEncoding(value);
            return decoder ? std::string() : decoder.error().message;
          },
          ""));
}

std::string CodePageShown(uint32_t codePage) {
  std::string shown = "code page " + std::to_string(codePage);
  for (const std::string& name : format::NameDecoder::KnownEncodings()) {
    const Result<uint32_t> known = format::NameDecoder::CodePageOf(name);
    if (known && known.value() == codePage) return shown + " (" + name + ")";
  }
  return shown;
}

std::optional<std::string> Utf8NamesNotice(const format::Archive& archive, uint32_t systemCodePage) {
  uint64_t utf8 = 0;
  for (uint32_t position = 0; position < archive.entryCount(); ++position) {
    if (format::IsUtf8BeyondAscii(archive.entry(position).name)) ++utf8;
  }
  return Utf8NamesNotice(utf8, systemCodePage);
}

std::optional<std::string> Utf8NamesNotice(uint64_t utf8, uint32_t systemCodePage) {
  constexpr uint32_t kUtf8CodePage = 65001;
  if (systemCodePage == 0 || systemCodePage == kUtf8CodePage) return std::nullopt;
  if (utf8 == 0) return std::nullopt;
  return Counted(utf8) + (utf8 == 1 ? " stored name is" : " stored names are") +
         " UTF-8, which this system reads as " + CodePageShown(systemCodePage) +
         ": --names utf-8 writes them as they were made";
}

}  // namespace btdx::cli
