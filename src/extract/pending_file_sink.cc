#include "extract/pending_file_sink.h"

namespace btdx::extract {

bool PendingFileSink::Write(std::span<const char> bytes) {
  if (bytes.size() > size_ - written_) {
    refusal_ = Refusal::kTooLong;
    return false;
  }
  writeStatus_ = file_.Append(bytes);
  if (!writeStatus_) {
    refusal_ = Refusal::kWriteFailed;
    return false;
  }
  written_ += bytes.size();
  if (!pieceDone_(bytes.size())) {
    refusal_ = Refusal::kStopped;
    return false;
  }
  return true;
}

}  // namespace btdx::extract
