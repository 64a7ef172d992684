// An entry's bytes, whole into the caller's buffer or piece by piece into
// the caller's callback, as the archive streams them.
#include <cstring>
#include <string>

#include "format/byte_sink.h"
#include "lib/archive_handle.h"
#include "lib/guarded.h"

using btdx::Error;
using btdx::lib::Fail;
using btdx::lib::Guarded;
using btdx::lib::NullArgument;

namespace btdx::lib {
namespace {

// Fills the caller's buffer, which holds the entry's size (checked first).
class BufferSink final : public format::ByteSink {
 public:
  explicit BufferSink(std::span<char> buffer) : buffer_(buffer) {}
  bool Write(std::span<const char> bytes) override {
    if (bytes.size() > buffer_.size() - filled_) return false;
    std::memcpy(buffer_.data() + filled_, bytes.data(), bytes.size());
    filled_ += bytes.size();
    return true;
  }
  size_t filled() const { return filled_; }

 private:
  std::span<char> buffer_;
  size_t filled_ = 0;
};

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
    btdx::lib::BufferSink sink(std::span(static_cast<char*>(buffer), capacity));
    const btdx::Status read = archive->archive.Read(entry.value(), sink);
    if (!read) return Fail(error, read.error());
    *length = sink.filled();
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
