#include "format/archive_builder.h"

#include <algorithm>
#include <utility>

#include "format/layout.h"

namespace btdx::format {
namespace {

constexpr size_t kRecordsAtOnce = 2048;    // records gathered into one write
constexpr size_t kNamesAtOnce = 1 << 20;   // bytes of the name table gathered into one write

}  // namespace

ArchiveBuilder::ArchiveBuilder(uint32_t version, uint32_t count, WriteAt write)
    : version_(version), count_(count), write_(std::move(write)) {
  records_.reserve(std::min<size_t>(count, kRecordsAtOnce) * layout::kRecordSize);
}

void ArchiveBuilder::Write(std::span<const char> bytes, uint64_t offset) {
  if (!status_) return;
  status_ = write_(bytes, offset);
}

void ArchiveBuilder::Add(uint64_t offset, uint32_t packedSize, uint32_t size, std::span<const char> kept) {
  const size_t at = records_.size();
  records_.resize(at + layout::kRecordSize, '\0');
  const std::span<char> record(records_.data() + at, layout::kRecordSize);
  if (kept.size() == layout::kRecordSize) std::copy(kept.begin(), kept.end(), record.begin());
  PutRecordFields(record, offset, packedSize, size);
  if (records_.size() >= kRecordsAtOnce * layout::kRecordSize) FlushRecords();
}

void ArchiveBuilder::FlushRecords() {
  if (records_.empty()) return;
  Write(records_, layout::kRecordsAt + uint64_t{recordsFrom_} * layout::kRecordSize);
  recordsFrom_ += static_cast<uint32_t>(records_.size() / layout::kRecordSize);
  records_.clear();
}

Result<uint64_t> ArchiveBuilder::Finish(uint64_t tableAt,
                                        const std::function<std::string_view(uint32_t)>& nameOf) {
  FlushRecords();
  uint64_t at = tableAt;
  std::string names;
  for (uint32_t i = 0; i < count_ && status_; ++i) {
    AppendName(names, nameOf(i));
    if (names.size() >= kNamesAtOnce) {
      Write(names, at);
      at += names.size();
      names.clear();
    }
  }
  if (!names.empty()) Write(names, at);
  at += names.size();
  Write(HeaderBytes(version_, count_, tableAt), 0);
  if (!status_) return status_.error();
  return at;
}

}  // namespace btdx::format
