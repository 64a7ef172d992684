// Text turned into the bytes of a Windows code page (936 for GBK, 1252, ...,
// 65001 for UTF-8), or into the system code page, by the system's own
// converter; what the code page cannot hold is refused, never replaced.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace btdx::platform {

class CodePageEncoder {
 public:
  // The system's own form of names: on POSIX the bytes as they are, on
  // Windows the ANSI code page (the one the unpacker reads names in).
  static CodePageEncoder System();
  // From UTF-8 into `codePage`; nothing when the system cannot write it.
  static std::optional<CodePageEncoder> Open(uint32_t codePage);

  CodePageEncoder(CodePageEncoder&&) noexcept;
  CodePageEncoder& operator=(CodePageEncoder&&) noexcept;
  ~CodePageEncoder();

  // The bytes of `text` (UTF-8, or on POSIX without a code page the bytes
  // as they are), or nothing when the code page cannot hold it. Safe to call
  // from several threads.
  std::optional<std::string> Encode(std::string_view text) const;
  // The code page written (on Windows the ANSI code page for System()); 0
  // for the bytes as they are.
  uint32_t codePage() const;

 private:
  struct State;
  explicit CodePageEncoder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace btdx::platform
