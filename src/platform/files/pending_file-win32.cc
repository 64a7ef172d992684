#include "platform/files/pending_file.h"

#include <windows.h>

#include <algorithm>
#include <memory>

#include "platform/trees/output_name-win32.h"
#include "platform/system/system_message-win32.h"

namespace btdx::platform {
namespace {

HANDLE Native(FileHandle handle) { return reinterpret_cast<HANDLE>(handle); }

constexpr uint64_t kPiece = 256 << 10;

btdx::Error LastFailure() { return FailureOf(::GetLastError()); }

OVERLAPPED At(uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

}  // namespace

void PendingFile::Discard() {
  if (handle_ != kInvalidFile) ::CloseHandle(Native(handle_));
  handle_ = kInvalidFile;
  if (!temporaryName_.empty()) ::DeleteFileW((folderPath_ / temporaryName_).c_str());
  temporaryName_.clear();
}

btdx::Status PendingFile::Append(std::span<const char> bytes) {
  while (!bytes.empty()) {
    const auto count = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1 << 30));
    DWORD written = 0;
    if (!::WriteFile(Native(handle_), bytes.data(), count, &written, nullptr)) return LastFailure();
    if (written == 0) return btdx::Error::Io("nothing could be written");
    bytes = bytes.subspan(written);
  }
  return btdx::Ok();
}

// Windows has no copy of a range of one file into another in the kernel: a
// bounded buffer carries it, read and written at explicit offsets so that
// several threads may copy at once.
btdx::Status PendingFile::CopyRange(const ReadableFile& source, uint64_t sourceOffset, uint64_t count,
                                    uint64_t targetOffset, const PieceDone& pieceDone) {
  const auto buffer = std::make_unique<char[]>(static_cast<size_t>(std::min(count, kPiece)) + 1);
  while (count > 0) {
    const auto want = static_cast<DWORD>(std::min(count, kPiece));
    OVERLAPPED from = At(sourceOffset);
    DWORD got = 0;
    if (!::ReadFile(Native(source.handle_), buffer.get(), want, &got, &from) &&
        ::GetLastError() != ERROR_HANDLE_EOF) {
      return btdx::Error::Io("cannot read the archive: " + SystemMessage(::GetLastError()));
    }
    if (got == 0) return btdx::Error::Damaged("the archive ends before the entry does");
    for (DWORD put = 0; put < got;) {
      OVERLAPPED to = At(targetOffset + put);
      DWORD written = 0;
      if (!::WriteFile(Native(handle_), buffer.get() + put, got - put, &written, &to)) {
        return LastFailure();
      }
      if (written == 0) return btdx::Error::Io("nothing could be written");
      put += written;
    }
    sourceOffset += got;
    targetOffset += got;
    count -= got;
    if (!pieceDone(got)) return btdx::Error::Stopped("the caller asked to stop");
  }
  return btdx::Ok();
}

btdx::Status PendingFile::Commit(std::string_view name, bool replace) {
  const std::filesystem::path wide = WideNameOf(name, form_);
  if (wide.empty()) {
    Discard();
    return btdx::Error::Io("the name cannot be converted to a file name");
  }
  const BOOL closed = ::CloseHandle(Native(handle_));
  handle_ = kInvalidFile;
  if (!closed) {
    const btdx::Status failure = LastFailure();
    Discard();
    return failure;
  }
  // A rename: a file or a link standing at the name is replaced itself.
  const std::filesystem::path temporary = folderPath_ / temporaryName_;
  if (::MoveFileExW(temporary.c_str(), (folderPath_ / wide).c_str(),
                    replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
    temporaryName_.clear();
    return btdx::Ok();
  }
  const DWORD error = ::GetLastError();
  Discard();
  if (!replace && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) {
    return btdx::Error::Exists("something stands at the name");
  }
  return FailureOf(error);
}

}  // namespace btdx::platform
