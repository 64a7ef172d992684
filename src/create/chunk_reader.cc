#include "create/chunk_reader.h"

#include <algorithm>

#include "format/byte_sink.h"

namespace btdx::create {

Result<std::unique_ptr<InputFile>> ChunkReader::Open(const TreeFile& path) const {
  if (!tree_) return Error::InvalidArgument("no tree of files to read from");
  return tree_->Open(path);
}

void ChunkReader::Run(const Job& job, Slot& slot, std::unique_ptr<format::ChunkDeflater>& deflater) const {
  if (!plan_.entries[job.entry].carried && !options_.store && !deflater) {
    deflater = std::make_unique<format::ChunkDeflater>(options_.level);
  }
  slot.parts.clear();
  slot.output.clear();
  slot.carriedFault.reset();
  if (plan_.entries[job.entry].carried) {
    slot.parts.emplace_back();
    slot.carriedFault = CarriedFault(job.entry);
    return;
  }
  if (signals_.stopped()) return;
  slot.parts.resize(job.entries);
  if (job.inPlace) {  // a job of its own
    Part& part = slot.parts.front();
    Result<std::unique_ptr<InputFile>> file = Open(plan_.entries[job.entry].path);
    if (!file) {
      part = Part{};
      part.failure = "cannot open: " + file.error().message;
    } else {
      CopyPart(job.entry, job.at, *file.value(), part);
    }
    return;
  }
  size_t inputAt = 0;
  for (uint32_t i = 0; i < job.entries; ++i) {
    Part& part = slot.parts[i];
    part.inputAt = inputAt;
    RunPart(job.entry + i, job.chunk, job.chunks, slot, part, deflater.get());
    // The next file's bytes follow on: its read takes the place of the
    // byte that showed this one did not grow.
    inputAt += part.dictionary + part.length;
  }
}

void ChunkReader::CopyPart(uint32_t e, uint64_t at, InputFile& file, Part& part) const {
  const PlanEntry& entry = plan_.entries[e];
  part = Part{};
  for (uint64_t done = 0; done < entry.size;) {
    if (signals_.stopped()) return;
    const uint64_t length = std::min<uint64_t>(options_.copyPiece, entry.size - done);
    int64_t copied = file.CopyInto(done, length, output_, at + done);
    if (copied < 0) {
      // The copy does not tell which side failed: the piece once more
      // through a buffer, which does. A write that fails (a full disk)
      // ends the run.
      const BufferedCopy again = CopyThroughBuffer(file, done, length, output_, at + done);
      if (!again.written) {
        signals_.WriteFailed(again.written.error());
        return;
      }
      copied = again.copied;
    }
    if (copied < 0) {
      part.failure = "cannot read";
      return;
    }
    if (static_cast<uint64_t>(copied) != length) {
      part.failure = "changed size while it was read";
      return;
    }
    done += length;
  }
  char beyond;
  if (file.ReadAt(entry.size, {&beyond, 1}) != 0) {
    part.failure = "changed size while it was read";
    return;
  }
  part.length = static_cast<size_t>(entry.size);
  part.copied = true;
}

std::optional<Error> ChunkReader::CarriedFault(uint32_t e) const {
  const format::Entry entry = old_->entry(*plan_.entries[e].oldRecord);
  if (!entry.packed()) return std::nullopt;
  // The inflated bytes are only looked at on their way; a stop asked
  // meanwhile ends the inflating.
  class Discard final : public format::ByteSink {
   public:
    explicit Discard(RunSignals& signals) : signals_(signals) {}
    bool Write(std::span<const char>) override { return !signals_.stopped(); }

   private:
    RunSignals& signals_;
  } discard(signals_);
  const Status read = old_->Read(entry, discard);
  if (read) return std::nullopt;
  return read.error().Within("entry " + std::to_string(entry.number()) + " " + std::string(entry.name) +
                             " is damaged");
}

void ChunkReader::RunPart(uint32_t e, uint32_t chunk, uint32_t chunks, Slot& slot, Part& part,
                          format::ChunkDeflater* deflater) const {
  const PlanEntry& entry = plan_.entries[e];
  const size_t inputAt = part.inputAt;
  part = Part{};
  part.inputAt = inputAt;
  part.outputAt = slot.output.size();
  const uint64_t begin = uint64_t{chunk} * options_.chunkSize;
  const auto length = static_cast<size_t>(std::min<uint64_t>(options_.chunkSize, entry.size - begin));
  const bool last = chunk + 1 == chunks;
  const bool deflate = !StoredAsIs(entry, options_) && !signals_.refused();
  const size_t dictionary =
      deflate && chunk > 0 ? static_cast<size_t>(std::min<uint64_t>(format::kDeflateWindow, begin)) : 0;
  Result<std::unique_ptr<InputFile>> file = Open(entry.path);
  if (!file) {
    part.failure = "cannot open: " + file.error().message;
    return;
  }
  const size_t want = dictionary + length + (last ? 1 : 0);
  // The input keeps its room: only what it never held before is cleared.
  if (slot.input.size() < part.inputAt + want + 1) slot.input.resize(part.inputAt + want + 1);
  const std::span<char> into(slot.input.data() + part.inputAt, want);
  const int64_t got = file.value()->ReadAt(begin - dictionary, into);
  if (got < 0) {
    part.failure = "cannot read";
    return;
  }
  if (static_cast<size_t>(got) != dictionary + length) {
    part.failure = "changed size while it was read";
    return;
  }
  part.dictionary = dictionary;
  part.length = length;
  if (!deflate) return;
  const std::span<const char> bytes(into.data() + dictionary, length);
  const std::span<const char> before(into.data(), dictionary);
  if (!deflater || !deflater->ready()) {
    part.failure = "out of memory while deflating";
    return;
  }
  part.adler = format::Adler32(bytes);
  if (chunk == 0) {
    const auto header = format::ZlibHeader(options_.level);
    slot.output.insert(slot.output.end(), header.begin(), header.end());
  }
  if (!deflater->Deflate(before, bytes, last, slot.output)) {
    part.failure = "cannot deflate";
    return;
  }
  if (chunks == 1) {
    const auto trailer = format::ZlibTrailer(part.adler);
    slot.output.insert(slot.output.end(), trailer.begin(), trailer.end());
  }
  part.outputLength = slot.output.size() - part.outputAt;
  part.packed = chunks > 1 || part.outputLength < length;
  if (!part.packed) slot.output.resize(part.outputAt);  // stored: the room goes to the next
}

}  // namespace btdx::create
