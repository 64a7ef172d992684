// iconv, under the name it gives each Windows code page.
#include "platform/text/code_page_decoder.h"

#include <cerrno>
#include <iconv.h>
#include <mutex>

namespace btdx::platform {
namespace {

constexpr uint32_t kUtf8CodePage = 65001;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

std::string IconvName(uint32_t codePage) {
  return codePage == kUtf8CodePage ? "UTF-8" : "CP" + std::to_string(codePage);
}

}  // namespace

struct CodePageDecoder::State {
  explicit State(iconv_t open) : converter(open) {}
  ~State() { iconv_close(converter); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  iconv_t converter;
  std::mutex busy;  // a converter keeps state between calls
};

CodePageDecoder::CodePageDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
CodePageDecoder::CodePageDecoder(CodePageDecoder&&) noexcept = default;
CodePageDecoder& CodePageDecoder::operator=(CodePageDecoder&&) noexcept = default;
CodePageDecoder::~CodePageDecoder() = default;

std::optional<CodePageDecoder> CodePageDecoder::Open(uint32_t codePage) {
  const iconv_t converter = iconv_open("UTF-8", IconvName(codePage).c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  return CodePageDecoder(std::make_unique<State>(converter));
}

std::string CodePageDecoder::Decode(std::string_view bytes) const {
  const std::lock_guard<std::mutex> lock(state_->busy);
  iconv(state_->converter, nullptr, nullptr, nullptr, nullptr);
  std::string text;
  char piece[1024];
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  while (inLeft > 0) {
    char* out = piece;
    size_t outLeft = sizeof piece;
    const size_t done = iconv(state_->converter, &in, &inLeft, &out, &outLeft);
    text.append(piece, static_cast<size_t>(out - piece));
    if (done != static_cast<size_t>(-1) || errno == E2BIG) continue;
    // A byte that does not belong (EILSEQ), or a character cut by the end
    // (EINVAL): one stand-in for the byte, and on with the next.
    text += kReplacement;
    ++in;
    --inLeft;
    iconv(state_->converter, nullptr, nullptr, nullptr, nullptr);
  }
  return text;
}

}  // namespace btdx::platform
