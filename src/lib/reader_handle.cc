// Reads at any offset of an archive's entries, through the engine that
// mount reads with: restart points in packed entries and a cache of
// inflated pieces, bounded by the caller's cache size.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "lib/archive_handle.h"
#include "lib/guarded.h"
#include "lib/options.h"
#include "mount/entry_reader.h"

struct btdx_reader {
  btdx_reader(const btdx_archive& opened, const btdx::mount::Options& settings)
      : archive(opened), reader(opened.archive, settings) {}
  const btdx_archive& archive;
  btdx::mount::EntryReader reader;
};

using btdx::Error;
using btdx::lib::Fail;
using btdx::lib::Guarded;
using btdx::lib::NullArgument;

namespace btdx::lib {
namespace {

// Callers read small pieces at random more often than a mounted tree's
// readers do, so restart points stand closer together than mount's: each
// such read inflates less. Closer still means more states to keep and to
// deflate: each restart point keeps its inflater's state, deflated (about
// 20 KiB for text), beside the cache. 256 KiB apart, 1,000 reads of 4 KiB
// at random offsets of an entry of 256 MiB took the least time of the
// spans tried (128 KiB to 1 MiB), and the states of the whole entry about
// 20 MiB.
constexpr uint64_t kRestartSpan = uint64_t{256} << 10;

mount::Options ReaderSettings(const btdx_archive& archive, const btdx_options& options) {
  mount::Options settings;
  settings.cacheBytes = options.cacheBytes;
  // Pieces and read-ahead stay within a quarter of the cache each, so that
  // the least cache (1 MiB) still holds the pieces a read spans.
  settings.restartSpan = std::min<uint64_t>(kRestartSpan, options.cacheBytes / 4);
  settings.readAhead = std::min<uint64_t>(settings.readAhead, options.cacheBytes / 4);
  settings.inflater = archive.archive.inflater();
  return settings;
}

}  // namespace
}  // namespace btdx::lib

extern "C" {

btdx_status btdx_reader_open(const btdx_archive* archive, const btdx_options* options, btdx_reader** reader,
                             btdx_error** error) {
  if (archive == nullptr) return NullArgument(error, "the archive");
  if (reader == nullptr) return NullArgument(error, "the place for the reader");
  return Guarded(error, [&] {
    const btdx::mount::Options settings = btdx::lib::ReaderSettings(*archive, btdx::lib::OptionsOr(options));
    *reader = std::make_unique<btdx_reader>(*archive, settings).release();  // freed by btdx_reader_close
    return BTDX_OK;
  });
}

btdx_status btdx_reader_read_at(btdx_reader* reader, uint32_t position, uint64_t offset, void* buffer, size_t size,
                                size_t* got, btdx_error** error) {
  if (reader == nullptr) return NullArgument(error, "the reader");
  if (buffer == nullptr && size > 0) return NullArgument(error, "the buffer");
  if (got == nullptr) return NullArgument(error, "the place for the count");
  return Guarded(error, [&] {
    const btdx::Result<btdx::format::Entry> entry = btdx::lib::EntryAt(reader->archive, position);
    if (!entry) return Fail(error, entry.error());
    if (offset >= entry->size || size == 0) {
      *got = 0;
      return BTDX_OK;
    }
    char* into = static_cast<char*>(buffer);
    size_t copied = 0;
    const btdx::Result<size_t> read =
        reader->reader.Read(position, offset, size, [&](btdx::mount::EntryReader::Parts parts) {
          for (const std::span<const char> part : parts) {
            std::memcpy(into + copied, part.data(), part.size());
            copied += part.size();
          }
        });
    if (!read) return Fail(error, read.error());
    *got = copied;
    return BTDX_OK;
  });
}

void btdx_reader_close(btdx_reader* reader) { std::unique_ptr<btdx_reader> owned(reader); }

}  // extern "C"
