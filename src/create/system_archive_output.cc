#include "create/system_archive_output.h"

#include <utility>

#include "format/file_source.h"
#include "format/source_copy.h"

namespace btdx::create {

Result<SystemArchiveOutput> SystemArchiveOutput::Create(const std::filesystem::path& folder) {
  Result<platform::OutputFolder> top = platform::OutputFolder::OpenTop(folder, platform::NameForm::kUtf8);
  if (!top) return top.error();
  Result<platform::PendingFile> file = top->CreatePending();
  if (!file) return file.error();
  return SystemArchiveOutput(std::move(top).value(), std::move(file).value());
}

Status SystemArchiveOutput::WriteAt(std::span<const char> bytes, uint64_t offset) {
  return file_.WriteAt(bytes, offset);
}

Status SystemArchiveOutput::CopyStored(const format::Archive& archive, const format::Entry& first,
                                       uint64_t count, uint64_t offset, const PieceDone& pieceDone) {
  const format::Archive::StoredRange stored = archive.StoredBytes(first);
  // The system copies from file to file itself where it can.
  if (const format::FileSource* system = stored.source.systemFile()) {
    return file_.CopyRange(system->file(), stored.offset, count, offset, pieceDone);
  }
  return format::CopyThroughBuffer(
      stored.source, stored.offset, count, offset,
      [this](std::span<const char> bytes, uint64_t at) { return file_.WriteAt(bytes, at); }, pieceDone);
}

Status SystemArchiveOutput::SetLength(uint64_t length) { return file_.SetLength(length); }

int64_t SystemArchiveOutput::CopyFrom(const platform::InputFile& file, uint64_t offset, uint64_t count,
                                      uint64_t targetOffset) {
  return file.CopyInto(offset, count, file_, targetOffset);
}

Status SystemArchiveOutput::TakeAccessOf(const platform::HeldFile& held) { return held.PassAccessTo(file_); }

Status SystemArchiveOutput::Commit(std::string_view name) { return file_.Commit(name, true); }

}  // namespace btdx::create
