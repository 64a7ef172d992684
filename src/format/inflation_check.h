// The checks that every reader of a packed entry makes while its stream
// inflates, in the same words wherever the entry is read (a whole read, a
// read at an offset from a restart point): the stream cut short by its
// packed size, broken, making no progress, inflating to more than the
// entry's size, or ending at another size or before its packed size does.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "base/error.h"
#include "base/result.h"
#include "format/byte_sink.h"
#include "format/entry.h"
#include "format/inflaters.h"

namespace btdx::format {

class InflationCheck {
 public:
  // `output` and `input`: the entry's bytes and the stream's bytes that come
  // before the place the inflation starts at (0 and 0 at the stream's start).
  explicit InflationCheck(const Entry& entry, uint64_t output = 0, uint64_t input = 0)
      : size_(entry.size), packedSize_(entry.packedSize), output_(output), input_(input) {}

  // The error of a stream that its packed size ends before it does.
  static Error CutShort();

  // Takes one step of the inflater: an error when the step shows the stream
  // broken, making no progress, or inflating to more than the entry's size.
  Status Take(const Inflater::Step& step);
  // Once a step ended the stream: an error unless the stream inflated to
  // exactly the entry's size and ended with its packed size.
  Status Ended() const;

  uint64_t output() const { return output_; }  // entry bytes inflated so far
  uint64_t input() const { return input_; }    // stream bytes taken so far

 private:
  uint64_t size_;
  uint64_t packedSize_;
  uint64_t output_;
  uint64_t input_;
};

// Reads exactly `buffer.size()` of the entry's stored bytes at `offset` in
// the archive.
using ReadStoredBytes = std::function<Status(uint64_t offset, std::span<char> buffer)>;

// Inflates a packed entry's whole stream into `sink` in bounded pieces, by
// an inflater of `kind`, its stream read through `read`: an error when the
// stream fails a check, reading fails or the sink refuses (it may have
// taken part of the bytes by then).
Status InflateEntry(const Entry& entry, InflaterKind kind, const ReadStoredBytes& read, ByteSink& sink);

}  // namespace btdx::format
