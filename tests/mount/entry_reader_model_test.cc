// Reads at any offset of packed entries, held to a second inflation of the
// same archive (testing::ReadIndependently, zlib directly): random reads
// from a seed, at random offsets and of random sizes, with runs in order
// among them (which read ahead), through caches from the least a caller
// may set to one that holds every piece; and the reader's memory, as its
// cache counts it, never above the cache's size.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "format/archive.h"
#include "format/memory_source.h"
#include "mount/entry_reader.h"
#include "mount/packed_entry.h"
#include "mount/piece_cache.h"
#include "support/archive_writer.h"
#include "support/independent_reader.h"

namespace btdx {
namespace {

using testing::ArchiveWriter;
using testing::StoredFile;

constexpr uint64_t kMiB = uint64_t{1} << 20;

// Text-like bytes: words from a small vocabulary with numbers among them,
// so that the stream refers back across its whole window.
std::string TextLike(uint32_t seed, size_t size) {
  static const char* const kWords[] = {"archive ", "entry ",  "restart ", "piece ", "cache ", "stream ",
                                       "offset ",  "inflate ", "reader ",  "\n",      "the ",   "of "};
  std::mt19937 random(seed);
  std::string text;
  text.reserve(size + 16);
  while (text.size() < size) {
    text += kWords[random() % std::size(kWords)];
    if (random() % 7 == 0) text += std::to_string(random() % 100000) + ' ';
  }
  text.resize(size);
  return text;
}

// Bytes that hardly pack: the stream's blocks are short and far apart.
std::string Noise(uint32_t seed, size_t size) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() % 64);
  return bytes;
}

// Three packed entries of different kinds and one stored, so that reads of
// several entries share (and contend for) one cache.
struct Fixture {
  std::string archiveBytes;
  std::vector<std::string> contents;  // by position, from the second inflation
  format::Archive archive;
};

std::unique_ptr<Fixture> MakeFixture() {
  const std::vector<StoredFile> files = {
      {"big.txt", TextLike(1, 6 * kMiB + 12345), true},
      {"noise.bin", Noise(2, 1 * kMiB + 777), true},
      {"small.txt", TextLike(3, 90 * 1024 + 5), true},
      {"stored.bin", Noise(4, 300 * 1024), false},
  };
  std::string bytes = ArchiveWriter(files).Bytes();
  const testing::ReadBack back = testing::ReadIndependently(bytes);
  if (!back.archive) {
    ADD_FAILURE() << back.error;
    return nullptr;
  }
  std::vector<std::string> contents;
  for (const testing::ReadBackEntry& entry : back.archive->entries) contents.push_back(entry.bytes);
  for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(contents[i], files[i].data) << files[i].name;
  Result<format::Archive> archive = format::Archive::Open(std::make_unique<format::MemorySource>(bytes));
  if (!archive) {
    ADD_FAILURE() << archive.error().message;
    return nullptr;
  }
  return std::make_unique<Fixture>(Fixture{std::move(bytes), std::move(contents), std::move(archive).value()});
}

const Fixture& Shared() {
  static const std::unique_ptr<Fixture> fixture = MakeFixture();
  return *fixture;
}

struct Read {
  uint32_t position;
  uint64_t offset;
  size_t size;
};

// Mostly reads at random, some of them past an entry's end; now and then a
// run of reads in order from a random place.
std::vector<Read> RandomReads(uint32_t seed, const std::vector<std::string>& contents, size_t count,
                              size_t largest) {
  std::mt19937_64 random(seed);
  std::vector<Read> reads;
  while (reads.size() < count) {
    const auto position = static_cast<uint32_t>(random() % contents.size());
    const uint64_t size = contents[position].size();
    uint64_t offset = random() % (size + size / 50 + 1);
    const size_t length = 1 + static_cast<size_t>(random() % largest);
    if (random() % 8 != 0) {
      reads.push_back({position, offset, length});
      continue;
    }
    for (int step = 0; step < 12 && reads.size() < count; ++step) {
      reads.push_back({position, offset, length});
      offset += length;
    }
  }
  return reads;
}

std::string Expected(const std::string& content, const Read& read) {
  if (read.offset >= content.size()) return {};
  return content.substr(static_cast<size_t>(read.offset), read.size);
}

Result<std::string> ReadThrough(mount::EntryReader& reader, const Read& read) {
  std::string got;
  Result<size_t> count = reader.Read(read.position, read.offset, read.size, [&](mount::EntryReader::Parts parts) {
    for (const std::span<const char> part : parts) got.append(part.data(), part.size());
  });
  if (!count) return count.error();
  if (count.value() != got.size()) return Error::Damaged("the count differs from the bytes sent");
  return got;
}

struct Case {
  const char* title;
  uint64_t cacheBytes;
  uint64_t restartSpan;
  size_t largestRead;
};

// The least cache a caller may set, with the library's restart spacing;
// small caches with the closest spacing, where the restart points must be
// thinned and long pieces read in parts; a cache that holds everything.
const Case kCases[] = {
    {"the least cache, library spacing", 1 * kMiB, 128 * 1024, 16 * 1024},
    {"the least cache, closest spacing", 1 * kMiB, mount::PackedEntry::kLeastSpan, 16 * 1024},
    {"a small cache, closest spacing", 2 * kMiB, mount::PackedEntry::kLeastSpan, 64 * 1024},
    {"a cache larger than every entry", 64 * kMiB, mount::PackedEntry::kLeastSpan, 200 * 1024},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.title; }

class EntryReaderModel : public ::testing::TestWithParam<Case> {};

TEST_P(EntryReaderModel, RandomReadsGiveTheEntrysBytesWithinTheCacheSize) {
  const Fixture& fixture = Shared();
  const Case& c = GetParam();
  for (const uint32_t seed : {11u, 12u, 13u}) {
    mount::Options settings;
    settings.cacheBytes = c.cacheBytes;
    settings.restartSpan = c.restartSpan;
    // No read-ahead: its thread inflates beside the reads, and what both
    // hold at once would depend on timing (the threads' test reads ahead).
    settings.readAhead = 0;
    mount::EntryReader reader(fixture.archive, settings);
    const std::vector<Read> reads = RandomReads(seed, fixture.contents, 300, c.largestRead);
    for (size_t i = 0; i < reads.size(); ++i) {
      const Read& read = reads[i];
      const Result<std::string> got = ReadThrough(reader, read);
      ASSERT_TRUE(got) << c.title << ", seed " << seed << ", read " << i << ": " << got.error().message;
      ASSERT_EQ(got.value(), Expected(fixture.contents[read.position], read))
          << c.title << ", seed " << seed << ", read " << i << " of entry " << read.position << " at "
          << read.offset << ", " << read.size << " bytes";
      ASSERT_LE(reader.cache().usedBytes(), c.cacheBytes) << c.title << ", seed " << seed << ", read " << i;
    }
    EXPECT_LE(reader.cache().peakBytes(), c.cacheBytes) << c.title << ", seed " << seed;
    EXPECT_GT(reader.cache().peakBytes(), 0u) << c.title << ", seed " << seed;
  }
}

// Readers on several threads at once, with read-ahead: the same bytes,
// whatever the order the pieces are inflated in (each thread holds the
// pieces of its read in progress, so only the bytes are held to the model).
TEST_P(EntryReaderModel, ReadsFromSeveralThreadsGiveTheEntrysBytes) {
  const Fixture& fixture = Shared();
  const Case& c = GetParam();
  mount::Options settings;
  settings.cacheBytes = c.cacheBytes;
  settings.restartSpan = c.restartSpan;
  settings.readAhead = std::min<uint64_t>(settings.readAhead, c.cacheBytes / 4);
  mount::EntryReader reader(fixture.archive, settings);
  std::vector<std::string> failures(3);
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < failures.size(); ++t) {
    threads.emplace_back([&, t] {
      const std::vector<Read> reads = RandomReads(100 + t, fixture.contents, 150, c.largestRead);
      for (const Read& read : reads) {
        const Result<std::string> got = ReadThrough(reader, read);
        if (!got) {
          failures[t] = got.error().message;
          return;
        }
        if (got.value() != Expected(fixture.contents[read.position], read)) {
          failures[t] = "entry " + std::to_string(read.position) + " at " + std::to_string(read.offset) +
                        " differs";
          return;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (uint32_t t = 0; t < failures.size(); ++t) EXPECT_EQ(failures[t], "") << c.title << ", thread " << t;
}

INSTANTIATE_TEST_SUITE_P(Caches, EntryReaderModel, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::to_string(param.index); });

// With a small cache the restart points of the long entry outgrow their
// share: they are thinned (twice as far apart each time) and stay within
// it, bar one state, while reads anywhere still give the right bytes.
TEST(PackedEntryThinning, RestartPointsStayWithinTheirShare) {
  const Fixture& fixture = Shared();
  const uint64_t size = kMiB / 2;
  mount::PieceCache cache(size);
  const format::Entry record = fixture.archive.entry(0);
  mount::PackedEntry entry(fixture.archive, record, mount::PackedEntry::kLeastSpan, fixture.archive.inflater());
  const std::string& content = fixture.contents[0];
  std::mt19937_64 random(7);
  // In order to the end first, which finds every restart point there is.
  for (uint64_t at = 0; at < content.size();) {
    const Result<mount::PackedEntry::Located> piece = entry.PieceAt(at, mount::PackedEntry::kWholePiece, cache);
    ASSERT_TRUE(piece) << piece.error().message;
    ASSERT_LE(piece->start, at);
    const mount::PieceBytes& bytes = *piece->bytes;
    ASSERT_GT(piece->start + bytes.size(), at);
    ASSERT_EQ(std::string(bytes.data(), bytes.size()), content.substr(piece->start, bytes.size())) << at;
    at = piece->start + bytes.size();
    entry.DeflateStates();
  }
  EXPECT_GT(entry.span(), mount::PackedEntry::kLeastSpan);
  EXPECT_GT(entry.span(), cache.longestPiece()) << "long pieces are read in parts";
  EXPECT_GE(entry.restartPoints(), 2u);
  EXPECT_LE(cache.restartBytes(), cache.restartShare() + 64 * 1024);
  EXPECT_LE(cache.peakBytes(), size);
  for (int i = 0; i < 200; ++i) {
    const uint64_t at = random() % content.size();
    const Result<mount::PackedEntry::Located> piece = entry.PieceAt(at, at + 1000, cache);
    ASSERT_TRUE(piece) << piece.error().message;
    const mount::PieceBytes& bytes = *piece->bytes;
    ASSERT_LE(piece->start, at);
    ASSERT_GT(piece->start + bytes.size(), at);
    ASSERT_EQ(std::string(bytes.data(), bytes.size()), content.substr(piece->start, bytes.size())) << at;
    // A part, or a piece inflated whole before the thinning, which may go
    // a little past its span to the next place for a restart point.
    EXPECT_LE(bytes.size(), cache.longestPiece() * 5 / 4) << at;
  }
  EXPECT_LE(cache.peakBytes(), size);
}

// Bytes in memory whose next read, once armed, throws as an allocation
// that fails does.
class FailingSource final : public format::ByteSource {
 public:
  FailingSource(std::string bytes, std::atomic<bool>& armed) : bytes_(std::move(bytes)), armed_(armed) {}
  Result<uint64_t> size() const override { return bytes_.size(); }
  Result<size_t> ReadAt(uint64_t offset, std::span<char> buffer) const override {
    if (armed_.exchange(false)) throw std::bad_alloc();
    return bytes_.ReadAt(offset, buffer);
  }

 private:
  const format::MemorySource bytes_;
  std::atomic<bool>& armed_;
};

// Memory that runs out while a piece inflates ends that inflation: the
// piece is no longer one being inflated, and the next read makes it
// (reading ahead, which passes over a piece being inflated, makes it too),
// instead of waiting for it for ever.
TEST(PackedEntryFailure, APieceWhoseInflationThrewIsMadeByTheNextRead) {
  const Fixture& fixture = Shared();
  std::atomic<bool> armed{false};
  Result<format::Archive> archive =
      format::Archive::Open(std::make_unique<FailingSource>(fixture.archiveBytes, armed));
  ASSERT_TRUE(archive) << archive.error().message;
  mount::PieceCache cache(8 * kMiB);
  mount::PackedEntry entry(archive.value(), archive->entry(0), mount::PackedEntry::kLeastSpan,
                           archive->inflater());
  const std::string& content = fixture.contents[0];
  armed = true;
  EXPECT_THROW((void)entry.PieceAt(0, mount::PackedEntry::kWholePiece, cache), std::bad_alloc);
  EXPECT_FALSE(armed);
  ASSERT_TRUE(entry.Prefetch(0, cache));
  ASSERT_GT(cache.heldBytes(), 0u) << "the piece is still taken for one being inflated";
  const Result<mount::PackedEntry::Located> piece = entry.PieceAt(0, mount::PackedEntry::kWholePiece, cache);
  ASSERT_TRUE(piece) << piece.error().message;
  EXPECT_EQ(piece->start, 0u);
  const mount::PieceBytes& bytes = *piece->bytes;
  ASSERT_GT(bytes.size(), 0u);
  EXPECT_EQ(std::string(bytes.data(), bytes.size()), content.substr(0, bytes.size()));
}

}  // namespace
}  // namespace btdx
