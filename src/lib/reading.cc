// An entry's bytes, whole into the caller's buffer or piece by piece into
// the caller's callback, as the archive streams them. A whole read goes
// straight into the caller's buffer: a stored entry is read there, a packed
// one inflated there, with no piece of it copied on the way.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "format/byte_sink.h"
#include "format/inflation_check.h"
#include "lib/archive_handle.h"
#include "lib/guarded.h"

using btdx::Error;
using btdx::lib::Fail;
using btdx::lib::Guarded;
using btdx::lib::NullArgument;

namespace btdx::lib {
namespace {

// The stream is read in pieces of this size at most, into memory of its
// own; its inflated bytes need none.
constexpr size_t kStreamPiece = 256 * 1024;

// A stored entry, in bounds, gives all its bytes; fewer only when the file
// shrank after it was opened.
Status ReadStoredInto(const format::Archive& archive, const format::Entry& entry, std::span<char> into) {
  const Result<size_t> read = archive.ReadStoredAt(entry, 0, into);
  if (!read) return read.error();
  if (read.value() < entry.size) return Error::Damaged("the archive ended early");
  return Ok();
}

// Inflates the entry's stream into `into`, which holds its size, with the
// checks of every reader of a packed entry. Once the size is reached, the
// rest of the stream inflates into a few spare bytes: any that it makes
// show a stream that outgrows its size.
Status InflateInto(const format::Archive& archive, const format::Entry& entry, std::span<char> into) {
  const std::unique_ptr<format::Inflater> stream = format::NewInflater(archive.inflater());
  if (!stream) return Error::NoMemory("out of memory while inflating");
  const size_t pieceSize = std::min<size_t>(entry.packedSize, kStreamPiece);
  const std::unique_ptr<char[]> piece = std::make_unique_for_overwrite<char[]>(pieceSize);
  char spare[64];
  format::InflationCheck check(entry);
  uint64_t inputAt = 0;
  std::span<const char> pending;
  for (bool ended = false; !ended;) {
    if (pending.empty()) {
      if (inputAt == entry.packedSize) return format::InflationCheck::CutShort();
      const auto count = static_cast<size_t>(std::min<uint64_t>(entry.packedSize - inputAt, pieceSize));
      const Result<size_t> got = archive.ReadStoredAt(entry, inputAt, std::span(piece.get(), count));
      if (!got) return got.error();
      if (got.value() < count) return Error::Damaged("the archive ended early");
      pending = std::span<const char>(piece.get(), count);
      inputAt += count;
    }
    const auto made = static_cast<size_t>(check.output());
    const std::span<char> room = made < entry.size ? into.subspan(made, entry.size - made) : std::span(spare);
    const format::Inflater::Step step = stream->Inflate(pending, room);
    if (Status taken = check.Take(step); !taken) return taken;
    pending = pending.subspan(step.consumed);
    ended = step.ended;
  }
  return check.Ended();
}

// Hands each piece to the caller's callback, and remembers a stop.
class CallbackSink final : public format::ByteSink {
 public:
  CallbackSink(btdx_write_fn write, void* user) : write_(write), user_(user) {}
  bool Write(std::span<const char> bytes) override {
    if (write_(user_, bytes.data(), bytes.size()) == 0) return true;
    stopped_ = true;
    return false;
  }
  bool stopped() const { return stopped_; }

 private:
  btdx_write_fn write_;
  void* user_;
  bool stopped_ = false;
};

}  // namespace
}  // namespace btdx::lib

extern "C" {

btdx_status btdx_archive_read(const btdx_archive* archive, uint32_t position, void* buffer, size_t capacity,
                              size_t* length, btdx_error** error) {
  if (archive == nullptr) return NullArgument(error, "the archive");
  if (buffer == nullptr && capacity > 0) return NullArgument(error, "the buffer");
  if (length == nullptr) return NullArgument(error, "the place for the length");
  return Guarded(error, [&] {
    const btdx::Result<btdx::format::Entry> entry = btdx::lib::EntryAt(*archive, position);
    if (!entry) return Fail(error, entry.error());
    if (entry->size > capacity) {
      return Fail(error, Error::InvalidArgument("entry " + std::to_string(entry->number()) + " holds " +
                                                std::to_string(entry->size) + " bytes, the buffer " +
                                                std::to_string(capacity)));
    }
    const std::span<char> into(static_cast<char*>(buffer), entry->size);
    const btdx::Status read = entry->packed() ? btdx::lib::InflateInto(archive->archive, entry.value(), into)
                                              : btdx::lib::ReadStoredInto(archive->archive, entry.value(), into);
    if (!read) return Fail(error, read.error());
    *length = entry->size;
    return BTDX_OK;
  });
}

btdx_status btdx_archive_read_each(const btdx_archive* archive, uint32_t position, btdx_write_fn write, void* user,
                                   btdx_error** error) {
  if (archive == nullptr) return NullArgument(error, "the archive");
  if (write == nullptr) return NullArgument(error, "the callback");
  return Guarded(error, [&] {
    const btdx::Result<btdx::format::Entry> entry = btdx::lib::EntryAt(*archive, position);
    if (!entry) return Fail(error, entry.error());
    btdx::lib::CallbackSink sink(write, user);
    const btdx::Status read = archive->archive.Read(entry.value(), sink);
    if (sink.stopped()) {
      return Fail(error, Error::Stopped("reading entry " + std::to_string(entry->number()) + " was stopped"));
    }
    if (!read) return Fail(error, read.error());
    return BTDX_OK;
  });
}

}  // extern "C"
