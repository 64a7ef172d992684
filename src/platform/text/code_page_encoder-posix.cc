// iconv, under the name it gives each Windows code page.
#include "platform/text/code_page_encoder.h"

#include <cerrno>
#include <iconv.h>
#include <mutex>

namespace btdx::platform {
namespace {

constexpr uint32_t kUtf8CodePage = 65001;

std::string IconvName(uint32_t codePage) {
  return codePage == kUtf8CodePage ? "UTF-8" : "CP" + std::to_string(codePage);
}

}  // namespace

struct CodePageEncoder::State {
  explicit State(iconv_t open) : converter(open) {}
  ~State() {
    if (converter != reinterpret_cast<iconv_t>(-1)) iconv_close(converter);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  iconv_t converter;  // -1: the bytes as they are
  uint32_t codePage = 0;
  std::mutex busy;    // a converter keeps state between calls
};

CodePageEncoder::CodePageEncoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
CodePageEncoder::CodePageEncoder(CodePageEncoder&&) noexcept = default;
CodePageEncoder& CodePageEncoder::operator=(CodePageEncoder&&) noexcept = default;
CodePageEncoder::~CodePageEncoder() = default;

CodePageEncoder CodePageEncoder::System() {
  return CodePageEncoder(std::make_unique<State>(reinterpret_cast<iconv_t>(-1)));
}

std::optional<CodePageEncoder> CodePageEncoder::Open(uint32_t codePage) {
  const iconv_t converter = iconv_open(IconvName(codePage).c_str(), "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  auto state = std::make_unique<State>(converter);
  state->codePage = codePage;
  return CodePageEncoder(std::move(state));
}

uint32_t CodePageEncoder::codePage() const { return state_->codePage; }

std::optional<std::string> CodePageEncoder::Encode(std::string_view text) const {
  if (state_->converter == reinterpret_cast<iconv_t>(-1)) return std::string(text);
  const std::lock_guard<std::mutex> lock(state_->busy);
  iconv(state_->converter, nullptr, nullptr, nullptr, nullptr);
  std::string bytes;
  char piece[1024];
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  for (bool flushed = false; !flushed;) {
    char* out = piece;
    size_t outLeft = sizeof piece;
    size_t done;
    if (inLeft > 0) {
      done = iconv(state_->converter, &in, &inLeft, &out, &outLeft);
    } else {
      done = iconv(state_->converter, nullptr, nullptr, &out, &outLeft);
      flushed = done != static_cast<size_t>(-1);
    }
    bytes.append(piece, static_cast<size_t>(out - piece));
    if (done == static_cast<size_t>(-1) && errno != E2BIG) return std::nullopt;
    // glibc counts characters it could only approximate; none is taken.
    if (done != static_cast<size_t>(-1) && done > 0) return std::nullopt;
  }
  return bytes;
}

}  // namespace btdx::platform
