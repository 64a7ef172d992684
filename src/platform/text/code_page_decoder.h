// Text in a Windows code page (936 for GBK, 1252, ..., 65001 for UTF-8)
// turned into UTF-8, by the system's own converter.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace btdx::platform {

class CodePageDecoder {
 public:
  // Nothing when the system cannot read this code page.
  static std::optional<CodePageDecoder> Open(uint32_t codePage);

  CodePageDecoder(CodePageDecoder&&) noexcept;
  CodePageDecoder& operator=(CodePageDecoder&&) noexcept;
  ~CodePageDecoder();

  // The UTF-8 text of `bytes`; what the code page cannot read becomes U+FFFD
  // (or the system's own stand-in). Safe to call from several threads.
  std::string Decode(std::string_view bytes) const;

 private:
  struct State;
  explicit CodePageDecoder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace btdx::platform
