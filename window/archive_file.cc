#include "window/archive_file.h"

#include <windows.h>

#include <algorithm>
#include <utility>

namespace btdx::window {

struct ArchiveFile::Source {
  HANDLE file = INVALID_HANDLE_VALUE;
  // The held data, [heldFrom, heldTo) in the file; empty when nothing is held.
  std::atomic<uint64_t> heldFrom{0}, heldTo{0};
  HANDLE cancelEvent = nullptr;

  ~Source() {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }

  // Waits for Cancel when the read touches held data; false: fail the read.
  bool MayRead(uint64_t offset, size_t size) const {
    const uint64_t from = heldFrom.load(), to = heldTo.load();
    if (from >= to || size == 0 || offset + size <= from || offset >= to) return true;
    if (offset >= from) WaitForSingleObject(cancelEvent, INFINITE);
    return false;
  }

  static int ReadAt(void* user, uint64_t offset, void* buffer, size_t size, size_t* got) {
    const Source& self = *static_cast<const Source*>(user);
    if (!self.MayRead(offset, size)) return 1;
    size_t done = 0;
    while (done < size) {
      OVERLAPPED at{};
      const uint64_t from = offset + done;
      at.Offset = static_cast<DWORD>(from & 0xffffffffu);
      at.OffsetHigh = static_cast<DWORD>(from >> 32);
      const DWORD ask = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 30));
      DWORD read = 0;
      if (!ReadFile(self.file, static_cast<char*>(buffer) + done, ask, &read, &at)) {
        if (GetLastError() == ERROR_HANDLE_EOF) break;
        return 1;
      }
      if (read == 0) break;
      done += read;
    }
    *got = done;
    return 0;
  }
};

ArchiveFile::ArchiveFile(std::unique_ptr<Source> source, btdx_archive* archive)
    : source_(std::move(source)), archive_(archive) {}
ArchiveFile::ArchiveFile(ArchiveFile&&) noexcept = default;
ArchiveFile::~ArchiveFile() { archive_.reset(); }

ArchiveFile ArchiveFile::Open(const std::filesystem::path& path, const btdx::Options& options) {
  auto source = std::make_unique<Source>();
  source->file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (source->file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    const bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
    throw btdx::Error(missing ? BTDX_ERR_NOT_FOUND : BTDX_ERR_IO,
                      missing ? "no such file" : "the file cannot be opened (Windows error " +
                                                     std::to_string(code) + ")");
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(source->file, &size)) {
    throw btdx::Error(BTDX_ERR_IO, "the file's size cannot be read");
  }
  btdx_archive* made = nullptr;
  btdx::detail::Run([&](btdx_error** e) {
    return btdx_archive_open_reader(static_cast<uint64_t>(size.QuadPart), &Source::ReadAt, nullptr,
                                    source.get(), options.get(), &made, e);
  });
  return ArchiveFile(std::move(source), made);
}

uint32_t ArchiveFile::size() const {
  uint32_t count = 0;
  btdx::detail::Run([&](btdx_error** e) { return btdx_archive_entry_count(get(), &count, e); });
  return count;
}

btdx::Entry ArchiveFile::entry(uint32_t position) const {
  btdx_entry shown{};
  btdx::detail::Run([&](btdx_error** e) { return btdx_archive_entry(get(), position, &shown, e); });
  return btdx::Entry::From(shown);
}

void ArchiveFile::Hold(uint32_t first, void* cancelEvent) {
  const uint32_t count = size();
  uint64_t from = UINT64_MAX, to = 0;
  for (uint32_t position = first; position < count; ++position) {
    const btdx::Entry held = entry(position);
    const uint64_t length = held.packed() ? held.packedSize : held.size;
    if (length == 0) continue;
    from = std::min(from, held.offset);
    to = std::max(to, held.offset + length);
  }
  if (from >= to) return;
  source_->cancelEvent = static_cast<HANDLE>(cancelEvent);
  source_->heldFrom = from;
  source_->heldTo = to;
}

}  // namespace btdx::window
