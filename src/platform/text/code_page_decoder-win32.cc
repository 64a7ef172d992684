#include "platform/text/code_page_decoder.h"

#include <windows.h>

#include "platform/text/utf8_text-win32.h"

namespace btdx::platform {

struct CodePageDecoder::State {
  UINT codePage;
};

CodePageDecoder::CodePageDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
CodePageDecoder::CodePageDecoder(CodePageDecoder&&) noexcept = default;
CodePageDecoder& CodePageDecoder::operator=(CodePageDecoder&&) noexcept = default;
CodePageDecoder::~CodePageDecoder() = default;

std::optional<CodePageDecoder> CodePageDecoder::Open(uint32_t codePage) {
  if (!::IsValidCodePage(codePage)) return std::nullopt;
  return CodePageDecoder(std::make_unique<State>(State{codePage}));
}

// The system puts its default character where a byte does not belong.
std::string CodePageDecoder::Decode(std::string_view bytes) const {
  if (bytes.empty() || bytes.size() > 0x7FFFFFFF) return {};
  const auto length = static_cast<int>(bytes.size());
  const int units = ::MultiByteToWideChar(state_->codePage, 0, bytes.data(), length, nullptr, 0);
  if (units <= 0) return {};
  std::u16string wide(static_cast<size_t>(units), u'\0');
  ::MultiByteToWideChar(state_->codePage, 0, bytes.data(), length,
                        reinterpret_cast<wchar_t*>(wide.data()), units);
  return Utf8FromWide(wide);
}

}  // namespace btdx::platform
