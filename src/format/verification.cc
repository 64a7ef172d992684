#include "format/verification.h"

#include "format/byte_sink.h"

namespace btdx::format {
namespace {

// The bytes are only checked on their way through.
class DiscardingSink final : public ByteSink {
 public:
  bool Write(std::span<const char>) override { return true; }
};

}  // namespace

Verification VerifyArchive(const Archive& archive, const NameDecoder& names, const PathRules& rules,
                           const VerifyReport& report, const std::function<bool()>& stop) {
  Verification verification;
  verification.entries = archive.entryCount();
  DiscardingSink sink;
  for (uint32_t position = 0; position < archive.entryCount(); ++position) {
    if (stop && stop()) {
      verification.stopped = true;
      break;
    }
    const Entry entry = archive.entry(position);
    // Both the stored name and the name it would be written under.
    if (const NameFault fault = CheckName(entry.name, names.Decode(entry.name), rules); fault != NameFault::kNone) {
      ++verification.unsafe;
      report(entry, Error::UnsafeName(UnsafeReason(fault)));
    }
    if (const Status read = archive.Read(entry, sink); !read) {
      ++verification.damaged;
      report(entry, read.error());
    }
  }
  return verification;
}

}  // namespace btdx::format
