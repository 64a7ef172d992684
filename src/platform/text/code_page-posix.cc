// On POSIX the system code page is UTF-8.
#include "platform/text/code_page.h"

#include "platform/text/utf8_escape.h"

namespace btdx::platform {

namespace {
constexpr uint32_t kSystemCodePage = 0;
constexpr uint32_t kUtf8CodePage = 65001;
}  // namespace

CharacterStep SystemCharacterStep() { return CharacterStep::kSingleByte; }

size_t SystemCharacterBytes(std::string_view) { return 1; }

std::u16string MultiByteToWide(std::string_view bytes, uint32_t codePage) {
  if (codePage != kSystemCodePage && codePage != kUtf8CodePage) return {};
  return DecodeUtf8Escaped(bytes);
}

}  // namespace btdx::platform
