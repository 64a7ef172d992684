#include "create/system_archive_output.h"

#include <utility>

namespace btdx::create {
namespace {

// The system's words as an error of the kind a caller acts on.
Status StatusOf(const platform::OutputStatus& status) {
  switch (status.kind) {
    case platform::OutputStatus::Kind::kDone: return Ok();
    case platform::OutputStatus::Kind::kNoSpace: return Error::NoSpace(status.reason);
    case platform::OutputStatus::Kind::kStopped: return Error::Stopped(status.reason);
    case platform::OutputStatus::Kind::kExists: return Error::Exists(status.reason);
    case platform::OutputStatus::Kind::kLinkInTheWay: return Error::LinkInTheWay(status.reason);
    case platform::OutputStatus::Kind::kNotAFolder: return Error::NotAFolder(status.reason);
    case platform::OutputStatus::Kind::kFailed: break;
  }
  return Error::Io(status.reason);
}

}  // namespace

Result<SystemArchiveOutput> SystemArchiveOutput::Create(const std::filesystem::path& folder) {
  platform::OutputStatus status;
  platform::OutputFolder top = platform::OutputFolder::OpenTop(folder, platform::NameForm::kUtf8, status);
  if (!top.isOpen()) {
    if (Status opened = StatusOf(status); !opened) return opened.error();
    return Error::Io("cannot be opened");
  }
  platform::PendingFile file = top.CreatePending(status);
  if (Status created = StatusOf(status); !created) return created.error();
  return SystemArchiveOutput(std::move(top), std::move(file));
}

Status SystemArchiveOutput::WriteAt(std::span<const char> bytes, uint64_t offset) {
  return StatusOf(file_.WriteAt(bytes, offset));
}

Status SystemArchiveOutput::CopyStored(const format::Archive& archive, const format::Entry& first,
                                       uint64_t count, uint64_t offset, const PieceDone& pieceDone) {
  const format::Archive::StoredRange stored = archive.StoredBytes(first);
  return StatusOf(file_.CopyRange(stored.file, stored.offset, count, offset, pieceDone));
}

Status SystemArchiveOutput::SetLength(uint64_t length) { return StatusOf(file_.SetLength(length)); }

int64_t SystemArchiveOutput::CopyFrom(const platform::InputFile& file, uint64_t offset, uint64_t count,
                                      uint64_t targetOffset) {
  return file.CopyInto(offset, count, file_, targetOffset);
}

Status SystemArchiveOutput::TakeAccessOf(const platform::HeldFile& held) {
  return StatusOf(held.PassAccessTo(file_));
}

Status SystemArchiveOutput::Commit(std::string_view name) { return StatusOf(file_.Commit(name, true)); }

}  // namespace btdx::create
