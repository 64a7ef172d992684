// The bytes of an entry, as the archive streams them, appended to the file
// that is being written for it, never beyond the entry's size.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "format/byte_sink.h"
#include "extract/output_tree.h"

namespace btdx::extract {

class PendingFileSink final : public format::ByteSink {
 public:
  // `pieceDone` hears the length of each piece written; false stops.
  PendingFileSink(OutputFile& file, uint64_t size,
                  std::function<bool(uint64_t)> pieceDone)
      : file_(file), size_(size), pieceDone_(std::move(pieceDone)) {}

  bool Write(std::span<const char> bytes) override;

  // Why the sink refused a piece, if it did.
  enum class Refusal { kNone, kTooLong, kStopped, kWriteFailed };
  Refusal refusal() const { return refusal_; }
  const Status& writeStatus() const { return writeStatus_; }

 private:
  OutputFile& file_;
  uint64_t size_;
  uint64_t written_ = 0;
  std::function<bool(uint64_t)> pieceDone_;
  Refusal refusal_ = Refusal::kNone;
  Status writeStatus_ = Ok();
};

}  // namespace btdx::extract
