// WideCharToMultiByte, told to refuse what the code page cannot hold rather
// than write a look-alike or a question mark.
#include "platform/text/code_page_encoder.h"

#include <windows.h>

#include "platform/text/utf8_text-win32.h"

namespace btdx::platform {
namespace {
constexpr uint32_t kUtf8CodePage = 65001;
}  // namespace

struct CodePageEncoder::State {
  UINT codePage;
};

CodePageEncoder::CodePageEncoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
CodePageEncoder::CodePageEncoder(CodePageEncoder&&) noexcept = default;
CodePageEncoder& CodePageEncoder::operator=(CodePageEncoder&&) noexcept = default;
CodePageEncoder::~CodePageEncoder() = default;

CodePageEncoder CodePageEncoder::System() {
  return CodePageEncoder(std::make_unique<State>(State{CP_ACP}));
}

std::optional<CodePageEncoder> CodePageEncoder::Open(uint32_t codePage) {
  CPINFO information;
  if (codePage != kUtf8CodePage && !::GetCPInfo(codePage, &information)) return std::nullopt;
  return CodePageEncoder(std::make_unique<State>(State{codePage}));
}

uint32_t CodePageEncoder::codePage() const {
  return state_->codePage == CP_ACP ? ::GetACP() : state_->codePage;
}

std::optional<std::string> CodePageEncoder::Encode(std::string_view text) const {
  if (text.empty()) return std::string();
  const std::u16string wide = WideFromUtf8(text);
  if (Utf8FromWide(wide) != text) return std::nullopt;  // not valid UTF-8
  if (wide.size() > 0x7FFFFFFF) return std::nullopt;
  const auto* units = reinterpret_cast<const wchar_t*>(wide.data());
  const auto length = static_cast<int>(wide.size());
  const bool utf8 = state_->codePage == kUtf8CodePage;
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* defaultUsed = utf8 ? nullptr : &usedDefault;
  const int size = ::WideCharToMultiByte(state_->codePage, flags, units, length, nullptr, 0,
                                         nullptr, defaultUsed);
  if (size <= 0 || usedDefault) return std::nullopt;
  std::string bytes(static_cast<size_t>(size), '\0');
  const int written = ::WideCharToMultiByte(state_->codePage, flags, units, length, bytes.data(),
                                            size, nullptr, defaultUsed);
  if (written != size || usedDefault) return std::nullopt;
  return bytes;
}

}  // namespace btdx::platform
