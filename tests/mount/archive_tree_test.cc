// The mount engine through its own interface, without a file system:
// the tree that the path rule decides, and reads at any offset of stored
// and packed entries, compared with the archive's whole reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "format/archive.h"
#include "format/archive_names.h"
#include "format/inflaters.h"
#include "mount/archive_tree.h"
#include "mount/byte_count.h"
#include "support/archive_writer.h"
#include "support/collecting_sink.h"
#include "support/inflater_cases.h"
#include "support/temp_folder.h"

namespace btdx {
namespace {

using namespace btdx::testing;
using mount::ArchiveTree;
using mount::Options;
using mount::NodeAttributes;

constexpr mount::Stamp kStamp{1700000000, 5, 1234, 5678};
// Restart points every 32 KiB of output, so that small entries hold several.
constexpr uint64_t kSpan = 32 * 1024;

// Words in an order that only a long period repeats: text that deflates
// into many blocks, as real files do.
std::string Text(size_t size, uint64_t seed) {
  static const char* const kWords[] = {"archive", "entry", "stream", "name", "table", "record",
                                       "offset",  "packed", "size",  "bytes", "folder", "file"};
  std::string text;
  uint64_t state = seed;
  while (text.size() < size) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    text += kWords[(state >> 59) % 12];
    text += std::to_string((state >> 40) & 0xFFF);
    text += (state >> 38 & 1) ? '\n' : ' ';
  }
  text.resize(size);
  return text;
}

struct OpenTree {
  TempFolder folder;
  std::optional<format::Archive> archive;
  std::optional<format::ArchiveNames> names;
  std::optional<ArchiveTree> tree;
  std::vector<std::string> damage;  // "NUMBER: reason", as reported

  OpenTree(const ArchiveWriter& writer, const Options& settings) {
    writer.WriteTo(folder / "a.arc");
    Result<format::Archive> opened = format::Archive::Open(folder / "a.arc");
    if (!opened) throw std::runtime_error(opened.error().message);
    archive.emplace(std::move(opened).value());
    names.emplace(*archive);
    tree.emplace(*archive, *names, kStamp, settings, [this](const format::Entry& entry, const std::string& reason) {
      damage.push_back(std::to_string(entry.number()) + ": " + reason);
    });
  }

  // The node of a path below the top ("/" between levels).
  std::optional<NodeAttributes> Find(const std::string& path) const {
    std::optional<NodeAttributes> node = tree->Attributes(ArchiveTree::kTop);
    for (size_t start = 0; node && start <= path.size();) {
      const size_t end = std::min(path.find('/', start), path.size());
      node = tree->Child(node->node, path.substr(start, end - start));
      start = end + 1;
    }
    return node;
  }

  std::optional<std::string> Read(const std::string& path, uint64_t offset, size_t length) {
    const std::optional<NodeAttributes> node = Find(path);
    if (!node) return std::nullopt;
    return ReadNode(node->node, offset, length);
  }

  // The parts that the tree sends, joined; nothing when it fails.
  std::optional<std::string> ReadNode(uint64_t node, uint64_t offset, size_t length) {
    std::string bytes;
    size_t sends = 0;
    const bool read = tree->Read(node, offset, length, [&](std::span<const std::span<const char>> parts) {
      ++sends;
      for (const std::span<const char> part : parts) bytes.append(part.data(), part.size());
    });
    EXPECT_EQ(sends, read ? 1u : 0u) << "parts are sent once, and only for a read that succeeds";
    if (!read) return std::nullopt;
    return bytes;
  }

  std::string WholeEntry(uint32_t position) const {
    CollectingSink sink;
    EXPECT_TRUE(archive->Read(archive->entry(position), sink).ok());
    return sink.bytes();
  }
};

const std::string kPackedText = Text(300 * 1024, 7);
const std::string kStoredText = Text(100 * 1024, 9);

ArchiveWriter TwoEntries() {
  return ArchiveWriter({{"docs\\packed.txt", kPackedText, true}, {"docs\\stored.txt", kStoredText}});
}

// Reads of packed entries, with each kind of inflater built in: each finds
// its own restart points (zlib's between blocks, ISA-L's anywhere).
class PackedReadTest : public ::testing::TestWithParam<format::InflaterKind> {
 protected:
  Options Settings(uint64_t cacheBytes, uint64_t readAhead = Options{}.readAhead) const {
    Options settings{cacheBytes, kSpan, readAhead};
    settings.inflater = GetParam();
    return settings;
  }
};

struct ReadCase {
  const char* title;
  uint64_t offset;
  size_t length;
};

// Offsets for an entry of `size` bytes.
std::vector<ReadCase> ReadCases(uint64_t size) {
  return {
      {"start", 0, 4096},
      {"middle", size / 2, 4096},
      {"across several restart points", kSpan / 2, 3 * kSpan},
      {"the last byte", size - 1, 4096},
      {"ending exactly at the end", size - 1000, 1000},
      {"the whole entry", 0, size + 100},
      {"at the end", size, 10},
      {"past the end", size + 5000, 10},
  };
}

// Each table of reads three times: on a fresh tree (restart points found as
// the reads go), on a warm one (pieces from the cache), and with no cache
// (pieces inflated again from the restart points found before).
TEST_P(PackedReadTest, ReadsAtAnyOffsetMatchTheWholeEntry) {
  const struct {
    const char* path;
    uint32_t position;
  } entries[] = {{"docs/packed.txt", 0}, {"docs/stored.txt", 1}};
  for (const auto& entry : entries) {
    OpenTree warm(TwoEntries(), Settings(64 << 20));
    OpenTree uncached(TwoEntries(), Settings(0));
    uncached.Read(entry.path, 0, 1 << 20);  // finds every restart point
    const std::string whole = warm.WholeEntry(entry.position);
    for (const ReadCase& c : ReadCases(whole.size())) {
      const std::string expected = c.offset < whole.size() ? whole.substr(c.offset, c.length) : "";
      OpenTree fresh(TwoEntries(), Settings(64 << 20));
      for (OpenTree* open : {&fresh, &warm, &uncached}) {
        const std::optional<std::string> got = open->Read(entry.path, c.offset, c.length);
        ASSERT_TRUE(got) << entry.path << ", " << c.title;
        EXPECT_TRUE(*got == expected) << entry.path << ", " << c.title << ": " << got->size() << " bytes";
      }
      EXPECT_EQ(fresh.damage, std::vector<std::string>{});
    }
  }
}

// Every restart point resumes where the stream stood: with no cache, reads
// from the end backwards inflate each piece from its own point.
TEST_P(PackedReadTest, EveryRestartPointResumesTheStream) {
  OpenTree open(TwoEntries(), Settings(0));
  ASSERT_TRUE(open.Read("docs/packed.txt", 0, kPackedText.size()));
  for (uint64_t offset = kPackedText.size(); offset > 0;) {
    offset -= std::min<uint64_t>(offset, 7001);
    const std::optional<std::string> got = open.Read("docs/packed.txt", offset, 7001);
    ASSERT_TRUE(got && *got == kPackedText.substr(offset, 7001)) << "at " << offset;
  }
}

TEST(ArchiveTreeTest, TheCacheStaysWithinItsSize) {
  OpenTree open(TwoEntries(), {100 * 1024, kSpan});
  ASSERT_TRUE(open.Read("docs/packed.txt", 0, kPackedText.size()));
  EXPECT_GT(open.tree->reader().cache().heldBytes(), 0u);
  EXPECT_LE(open.tree->reader().cache().heldBytes(), 100u * 1024);
}

// A record or stream that is damaged: its reads fail and it is reported once;
// the other entries still read.
TEST_P(PackedReadTest, ADamagedEntryFailsAloneAndIsReportedOnce) {
  std::string flipped = ArchiveWriter::Deflate(kPackedText);
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x55);
  const uint32_t deflatedSize = static_cast<uint32_t>(ArchiveWriter::Deflate(kPackedText).size());
  const struct {
    const char* title;
    StoredFile damaged;
  } cases[] = {
      {"a stream with a flipped byte",
       StoredFile("bad.txt", flipped, false, RecordClaims{{}, static_cast<uint32_t>(flipped.size()),
                                                            static_cast<uint32_t>(kPackedText.size())})},
      {"a size beyond the stream's", StoredFile("bad.txt", kPackedText, true,
                                                RecordClaims{{}, {}, static_cast<uint32_t>(kPackedText.size() + 10)})},
      {"a size short of the stream's", StoredFile("bad.txt", kPackedText, true,
                                                  RecordClaims{{}, {}, static_cast<uint32_t>(kPackedText.size() - 10)})},
      {"a packed size short of the stream", StoredFile("bad.txt", kPackedText, true, RecordClaims{{}, deflatedSize - 9, {}})},
      {"a stored entry past the end", StoredFile("bad.txt", "abc", false, RecordClaims{1u << 30, {}, {}})},
  };
  for (const auto& c : cases) {
    OpenTree open(ArchiveWriter({c.damaged, {"good.txt", kStoredText}}), Settings(64 << 20));
    const std::optional<NodeAttributes> bad = open.Find("bad.txt");
    ASSERT_TRUE(bad) << c.title;
    const auto size = static_cast<size_t>(bad->size);
    EXPECT_FALSE(open.ReadNode(bad->node, 0, size)) << c.title;
    EXPECT_FALSE(open.ReadNode(bad->node, 0, size)) << c.title;
    EXPECT_EQ(open.damage.size(), 1u) << c.title;
    EXPECT_TRUE(open.Read("good.txt", 0, kStoredText.size()) == kStoredText) << c.title;
  }
}

// Readers on several threads at once, some in order (with pieces inflated
// ahead of them) and some jumping about, on a fresh tree whose cache holds
// only a few pieces: each gets the entry's bytes, whichever thread finds a
// restart point or inflates a piece first.
TEST_P(PackedReadTest, ReadersSideBySideGetTheEntrysBytes) {
  OpenTree open(TwoEntries(), Settings(3 * kSpan, 2 * kSpan));
  const std::optional<NodeAttributes> node = open.Find("docs/packed.txt");
  ASSERT_TRUE(node);
  constexpr int kReaders = 4;
  std::vector<std::string> wrong(kReaders);  // each reader's failed reads
  {
    std::vector<std::jthread> readers;
    for (int reader = 0; reader < kReaders; ++reader) {
      readers.emplace_back([&, reader] {
        std::mt19937_64 random(static_cast<uint64_t>(reader));
        const bool inOrder = reader % 2 == 0;
        uint64_t offset = 0;
        for (int read = 0; read < 150; ++read) {
          const size_t length = 1 + random() % 9000;
          if (!inOrder) offset = random() % kPackedText.size();
          const std::optional<std::string> got = open.ReadNode(node->node, offset, length);
          if (!got || *got != kPackedText.substr(static_cast<size_t>(offset), length)) {
            wrong[static_cast<size_t>(reader)] += " " + std::to_string(offset) + "+" + std::to_string(length);
          }
          if (inOrder) offset = (offset + length) % kPackedText.size();
        }
      });
    }
  }
  for (int reader = 0; reader < kReaders; ++reader) {
    EXPECT_EQ(wrong[static_cast<size_t>(reader)], "") << "reader " << reader;
  }
  EXPECT_EQ(open.damage, std::vector<std::string>{});
}

// A stream damaged three quarters in: a reader in order gets every byte
// before the damage without a report, whatever is inflated ahead of it
// meanwhile; the first read that meets the damage fails and reports it.
TEST_P(PackedReadTest, DamageAheadOfAReaderIsToldWhenTheReaderMeetsIt) {
  std::string damaged = ArchiveWriter::Deflate(kPackedText);
  damaged[damaged.size() * 3 / 4] = static_cast<char>(damaged[damaged.size() * 3 / 4] ^ 0x55);
  const StoredFile file("bad.txt", damaged, false,
                        RecordClaims{{}, static_cast<uint32_t>(damaged.size()), static_cast<uint32_t>(kPackedText.size())});
  OpenTree open(ArchiveWriter({file}), Settings(64 << 20));
  const std::optional<NodeAttributes> node = open.Find("bad.txt");
  ASSERT_TRUE(node);
  uint64_t offset = 0;
  for (; offset < kPackedText.size() / 2; offset += 4096) {
    const std::optional<std::string> got = open.ReadNode(node->node, offset, 4096);
    ASSERT_TRUE(got && *got == kPackedText.substr(static_cast<size_t>(offset), 4096)) << "at " << offset;
    ASSERT_EQ(open.damage, std::vector<std::string>{}) << "at " << offset;
  }
  while (offset < kPackedText.size() && open.ReadNode(node->node, offset, 4096)) offset += 4096;
  EXPECT_LT(offset, kPackedText.size()) << "the damage is met";
  EXPECT_EQ(open.damage.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(EachInflater, PackedReadTest, ::testing::ValuesIn(format::BuiltInflaters()),
                         InflaterCaseName);

// The names of a folder's children, "/" after each folder.
std::set<std::string> Listed(const OpenTree& open, uint64_t folder, uint64_t first = 0) {
  std::set<std::string> names;
  EXPECT_TRUE(open.tree->List(folder, first, [&](std::string_view name, const ArchiveTree::Listed& child) {
    names.insert(std::string(name) + (child.folder ? "/" : ""));
    return true;
  }));
  return names;
}

TEST(ArchiveTreeTest, TheTreeIsThePathRules) {
  const OpenTree open(ArchiveWriter({{"same.txt", "first"},
                                     {"..\\escape.txt", "no"},
                                     {"same.txt", "second"},
                                     {"clash", "a file where a folder must be"},
                                     {"clash\\inner.txt", "inner"},
                                     {"a\\\\b\\.\\c.txt", "deep", true}}),
                      {64 << 20, kSpan});
  EXPECT_EQ(Listed(open, ArchiveTree::kTop), (std::set<std::string>{"same.txt", "clash/", "a/"}));
  EXPECT_EQ(Listed(open, open.Find("a")->node), (std::set<std::string>{"b/"}));
  EXPECT_EQ(Listed(open, open.Find("clash")->node), (std::set<std::string>{"inner.txt"}));
  EXPECT_FALSE(open.Find("escape.txt"));
  EXPECT_FALSE(open.Find("..").has_value());
  EXPECT_FALSE(open.tree->List(open.Find("same.txt")->node, 0, [](auto, auto&) { return true; }));

  const std::optional<NodeAttributes> same = open.Find("same.txt");
  ASSERT_TRUE(same);
  EXPECT_EQ(same->size, 6u);
  EXPECT_FALSE(same->folder);
  const std::optional<NodeAttributes> deep = open.Find("a/b/c.txt");
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->size, 4u);
  for (const NodeAttributes& node : {*same, *deep, *open.Find("a")}) {
    EXPECT_EQ(node.stamp.modifiedSeconds, kStamp.modifiedSeconds);
    EXPECT_EQ(node.stamp.owner, kStamp.owner);
    EXPECT_EQ(node.stamp.group, kStamp.group);
    EXPECT_EQ(open.tree->Attributes(node.node)->size, node.size);
  }
}

// A listing resumes at any child, as the system asks for one page at a time.
TEST(ArchiveTreeTest, AListingResumesAtAnyChild) {
  std::vector<StoredFile> files;
  for (int i = 0; i < 40; ++i) files.emplace_back("f\\" + std::to_string(i), "x");
  const OpenTree open(ArchiveWriter(files), {64 << 20, kSpan});
  const uint64_t folder = open.Find("f")->node;
  std::vector<std::string> inOnePass;
  open.tree->List(folder, 0, [&](std::string_view name, const ArchiveTree::Listed&) {
    inOnePass.emplace_back(name);
    return true;
  });
  ASSERT_EQ(inOnePass.size(), 40u);
  std::vector<std::string> inPages;
  while (inPages.size() < 40) {
    size_t taken = 0;
    open.tree->List(folder, inPages.size(), [&](std::string_view name, const ArchiveTree::Listed&) {
      inPages.emplace_back(name);
      return ++taken < 7;
    });
  }
  EXPECT_EQ(inPages, inOnePass);
}

TEST(MountOptionsTest, CacheSizes) {
  const struct {
    const char* text;
    std::optional<uint64_t> bytes;
  } cases[] = {
      {"0", 0},           {"4096", 4096},      {"512K", 512u << 10}, {"64m", 64u << 20},
      {"2G", 2ull << 30}, {"", std::nullopt},  {"M", std::nullopt},  {"12T", std::nullopt},
      {"-1", std::nullopt}, {"1.5G", std::nullopt}, {"99999999999999999999", std::nullopt},
      {"17179869184G", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(mount::ParseByteCount(c.text), c.bytes) << c.text;
}

}  // namespace
}  // namespace btdx
