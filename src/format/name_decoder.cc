#include "format/name_decoder.h"

#include <algorithm>
#include <cstdint>

#include "format/name_rules.h"
#include "platform/files/file.h"

namespace btdx::format {
namespace {

// Names here must be lower case, since a lookup lowers only the wanted name. Several may share a
// page: "gbk" and "cp936" both give 936.
struct Encoding {
  std::string_view name;
  uint32_t codePage;  // the Windows number, which the platform maps to its converter
};

// The code pages in which such archives are commonly written.
constexpr Encoding kEncodings[] = {
    {"gbk", 936},     {"cp936", 936},   {"cp932", 932},   {"shift_jis", 932},
    {"cp949", 949},   {"cp950", 950},   {"big5", 950},    {"cp1250", 1250},
    {"cp1251", 1251}, {"cp1252", 1252}, {"windows-1252", 1252}, {"utf-8", 65001},
};

}  // namespace

std::vector<std::string> NameDecoder::KnownEncodings() {
  std::vector<std::string> names;
  for (const Encoding& encoding : kEncodings) names.emplace_back(encoding.name);
  return names;
}

Result<uint32_t> NameDecoder::CodePageOf(std::string_view encoding) {
  const std::string wanted = LowerAscii(encoding);
  const auto* known = std::find_if(std::begin(kEncodings), std::end(kEncodings),
                                   [&](const Encoding& e) { return e.name == wanted; });
  if (known != std::end(kEncodings)) return known->codePage;
  std::string list;
  for (const Encoding& e : kEncodings) list += (list.empty() ? "" : ", ") + std::string(e.name);
  return Error::InvalidArgument("unknown encoding '" + std::string(encoding) + "' (known: " + list + ")");
}

Result<NameDecoder> NameDecoder::ForEncoding(std::string_view encoding) {
  const std::string wanted = LowerAscii(encoding);
  const auto* known = std::find_if(std::begin(kEncodings), std::end(kEncodings),
                                   [&](const Encoding& e) { return e.name == wanted; });
  std::string list;
  for (const Encoding& e : kEncodings) list += (list.empty() ? "" : ", ") + std::string(e.name);
  if (known == std::end(kEncodings)) {
    return Error::InvalidArgument("unknown encoding '" + std::string(encoding) + "' (known: " + list + ")");
  }
  std::optional<platform::CodePageDecoder> decoder = platform::CodePageDecoder::Open(known->codePage);
  if (!decoder) {
    return Error::Unsupported("this system cannot decode " + std::string(known->name));
  }
  return NameDecoder(std::make_shared<const platform::CodePageDecoder>(std::move(*decoder)));
}

std::string NameDecoder::Decode(std::string_view storedName) const {
  return decoder_ ? decoder_->Decode(storedName) : std::string(storedName);
}

namespace {

// Decoded text holds "\" only as a separator; undecoded bytes are taken
// as they are, as the name rules take them.
void SeparatorsShown(std::span<char> name) {
  std::replace_if(name.begin(), name.end(), [](char c) { return c == '\\' || c == '/'; },
                  platform::PathSeparator());
}

}  // namespace

std::string NameDecoder::Display(std::string_view storedName) const {
  std::string shown = Decode(storedName);
  SeparatorsShown(shown);
  return shown;
}

size_t NameDecoder::Display(std::string_view storedName, std::span<char> shown) const {
  const std::string decoded = decoder_ ? decoder_->Decode(storedName) : std::string();
  const std::string_view name = decoder_ ? std::string_view(decoded) : storedName;
  const size_t filled = std::min(name.size(), shown.size());
  std::copy_n(name.data(), filled, shown.data());
  SeparatorsShown(shown.first(filled));
  return name.size();
}

}  // namespace btdx::format
