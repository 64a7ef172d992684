#include "lib/archive_handle.h"

#include <filesystem>
#include <string>
#include <string_view>

#include "extract/system_path_rules.h"
#include "lib/borrowed_source.h"
#include "lib/caller_source.h"
#include "lib/guarded.h"
#include "lib/options.h"

btdx_archive::Paths::Paths(const btdx_archive& archive)
    : names(archive.archive, btdx::lib::DecodeOf(archive)),
      paths(names, btdx::extract::SystemPathRules(archive.names.form())) {}

const btdx_archive::Paths& btdx_archive::paths() const {
  std::call_once(pathsMade_, [this] { paths_ = std::make_unique<Paths>(*this); });
  return *paths_;
}

namespace btdx::lib {

format::ArchiveNames::Decode DecodeOf(const btdx_archive& archive) {
  const format::NameDecoder& decoder = archive.names;
  if (!decoder.decodes()) return {};
  return [&decoder](std::string_view stored) { return decoder.Decode(stored); };
}

Result<format::Entry> EntryAt(const btdx_archive& archive, uint32_t position) {
  const uint32_t count = archive.archive.entryCount();
  if (position >= count) {
    return Error::InvalidArgument("no entry at position " + std::to_string(position) + ": the archive has " +
                                  std::to_string(count));
  }
  return archive.archive.entry(position);
}

btdx_entry ShownEntry(const format::Entry& entry) {
  btdx_entry shown{};
  shown.position = entry.position;
  shown.number = entry.number();
  shown.name = entry.name.data();
  shown.name_length = entry.name.size();
  shown.offset = entry.offset;
  shown.size = entry.size;
  shown.packed_size = entry.packedSize;
  return shown;
}

namespace {

// The caller's UTF-8 path as the system's, or why it is none.
Result<std::filesystem::path> PathOf(const char* path, size_t length) {
  const std::string_view text(path, length);
  if (text.empty()) return Error::InvalidArgument("the path is empty");
  if (text.find('\0') != std::string_view::npos) return Error::InvalidArgument("the path holds a NUL byte");
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// Opens the archive from `source` with the options' decoder, into `out`.
btdx_status Opened(Result<format::Archive> archive, const btdx_options* options, btdx_archive** out,
                   btdx_error** error) {
  if (!archive) return Fail(error, archive.error());
  *out = std::make_unique<btdx_archive>(std::move(archive).value(), OptionsOr(options).names).release();
  return BTDX_OK;
}

}  // namespace
}  // namespace btdx::lib

using btdx::lib::Guarded;
using btdx::lib::NullArgument;

extern "C" {

btdx_status btdx_archive_open(const char* path, size_t path_length, const btdx_options* options,
                              btdx_archive** archive, btdx_error** error) {
  if (path == nullptr) return NullArgument(error, "the path");
  if (archive == nullptr) return NullArgument(error, "the place for the archive");
  return Guarded(error, [&] {
    btdx::Result<std::filesystem::path> system = btdx::lib::PathOf(path, path_length);
    if (!system) return btdx::lib::Fail(error, system.error());
    btdx::Result<btdx::format::Archive> opened = btdx::format::Archive::Open(system.value());
    // The path in the message, as the caller gave it.
    if (!opened) return btdx::lib::Fail(error, opened.error().Within(std::string(path, path_length)));
    return btdx::lib::Opened(std::move(opened), options, archive, error);
  });
}

btdx_status btdx_archive_open_memory(const void* data, size_t size, const btdx_options* options,
                                     btdx_archive** archive, btdx_error** error) {
  if (!btdx::lib::ValidBytes(data, size)) return NullArgument(error, "the bytes");
  if (archive == nullptr) return NullArgument(error, "the place for the archive");
  return Guarded(error, [&] {
    auto source = std::make_unique<btdx::lib::BorrowedSource>(
        std::span<const char>(static_cast<const char*>(data), size));
    return btdx::lib::Opened(btdx::format::Archive::Open(std::move(source)), options, archive, error);
  });
}

btdx_status btdx_archive_open_reader(uint64_t size, btdx_read_at_fn read_at, btdx_release_fn release, void* user,
                                     const btdx_options* options, btdx_archive** archive, btdx_error** error) {
  if (read_at == nullptr || archive == nullptr) {
    if (release != nullptr) release(user);
    return NullArgument(error, read_at == nullptr ? "the reader" : "the place for the archive");
  }
  std::unique_ptr<btdx::lib::CallerSource> source;
  const btdx_status made = Guarded(error, [&] {
    source = std::make_unique<btdx::lib::CallerSource>(size, read_at, release, user);
    return BTDX_OK;
  });
  if (made != BTDX_OK) {
    if (release != nullptr) release(user);  // the source that would have told it was never made
    return made;
  }
  return Guarded(error, [&] {
    return btdx::lib::Opened(btdx::format::Archive::Open(std::move(source)), options, archive, error);
  });
}

void btdx_archive_close(btdx_archive* archive) { std::unique_ptr<btdx_archive> owned(archive); }

}  // extern "C"
