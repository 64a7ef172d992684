// How stored names become text for people and for the disk: the stored
// bytes as they are, or decoded from a code page that the user names
// (--names gbk).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "format/name_rules.h"
#include "platform/text/code_page_decoder.h"

namespace btdx::format {

class NameDecoder {
 public:
  // Keeps the stored bytes as they are.
  NameDecoder() = default;
  // Decodes from the named encoding (see KnownEncodings; case does not
  // matter); an error that lists the known ones otherwise.
  static Result<NameDecoder> ForEncoding(std::string_view encoding);
  // The Windows code page of a known encoding, or an error that lists them.
  static Result<uint32_t> CodePageOf(std::string_view encoding);
  // The encodings that --names accepts.
  static std::vector<std::string> KnownEncodings();

  bool decodes() const { return decoder_ != nullptr; }
  // The form of the names it gives: UTF-8 when it decodes.
  NameForm form() const { return decodes() ? NameForm::kUtf8 : NameForm::kStoredBytes; }
  // The name as UTF-8 text, levels still as stored; or the stored bytes when
  // no encoding was named.
  std::string Decode(std::string_view storedName) const;
  // The name as shown in listings and messages: decoded, its levels
  // separated by the platform's separator.
  std::string Display(std::string_view storedName) const;
  // The same into `shown`, as much of it as fits; the whole name's length.
  // Names kept as stored are copied without a string of their own, as a
  // long listing wants.
  size_t Display(std::string_view storedName, std::span<char> shown) const;

 private:
  explicit NameDecoder(std::shared_ptr<const platform::CodePageDecoder> decoder)
      : decoder_(std::move(decoder)) {}
  std::shared_ptr<const platform::CodePageDecoder> decoder_;
};

}  // namespace btdx::format
