#include "format/inflater.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "format/inflaters.h"
#include "support/archive_writer.h"
#include "support/inflater_cases.h"

namespace btdx::format {
namespace {

using testing::ArchiveWriter;
using testing::InflaterCaseName;
using testing::Varied;

// A stream can stop in three ways: `ended` set, `broken` filled, or neither, which means that it
// ran out of input. Tests of cut streams therefore check both fields.
struct Outcome {
  std::string bytes;
  size_t consumed = 0;
  bool ended = false;
  std::string broken;
};

// Feeds `stream` in pieces of `inputPiece` bytes and drains the inflater
// into pieces of `outputPiece`, as a reader does, until the stream ends, is
// broken, or can go no further with what there is.
Outcome InflateAll(InflaterKind kind, std::string_view stream, size_t inputPiece, size_t outputPiece) {
  const std::unique_ptr<Inflater> inflater = NewInflater(kind);
  if (!inflater) throw std::runtime_error("no inflater");
  std::vector<char> output(outputPiece);
  Outcome outcome;
  for (;;) {
    // Bytes the inflater did not take are offered again in the next round. At the end of the
    // stream substr gives an empty view, so output still held back can drain; a count beyond the
    // end would make it throw.
    const std::string_view input = stream.substr(outcome.consumed, inputPiece);
    const Inflater::Step step = inflater->Inflate(input, output);
    outcome.consumed += step.consumed;
    outcome.bytes.append(output.data(), step.produced);
    outcome.broken = step.broken;
    outcome.ended = step.ended;
    // A step that neither takes nor gives anything would repeat for ever, so it ends the loop. The
    // bytes of the last step are already appended by then, also when that step reports the stream
    // broken.
    if (step.ended || !step.broken.empty() || (step.consumed == 0 && step.produced == 0)) return outcome;
  }
}

// A zlib header with these first byte and flags, its check bits made right.
std::string Header(unsigned first, unsigned flags) {
  // Both header bytes, read as one big-endian number, must divide by 31. For 0x78 and 0x80 that
  // number is 30848, which leaves 3, so the check is 28 (0x1c) and the flags become 0x9c. The
  // outer % 31 turns 31 into 0 when nothing is missing. The low five bits of `flags` must be
  // clear, as the check is or-ed into them.
  const unsigned check = (31 - (first << 8 | flags) % 31) % 31;
  return {static_cast<char>(first), static_cast<char>(flags | check)};
}

class InflaterTest : public ::testing::TestWithParam<InflaterKind> {};

TEST_P(InflaterTest, InflatesInAnyPiecesAndTakesNothingAfterTheChecksum) {
  const std::string data = Varied(40000) + std::string(70000, 'z') + Varied(40000, 7);
  const std::string stream = ArchiveWriter::Deflate(data);
  const struct {
    // One byte of output room makes the inflater stop in the middle of copies and resume; the last
    // pair offers all the input at once, "after" included, with room for all 150,000 bytes.
    size_t input, output;
  } pieces[] = {{1, 1}, {1, 65536}, {7, 13}, {4096, 1}, {65536, 4096}, {stream.size() + 9, 1 << 20}};
  for (const auto& p : pieces) {
    const Outcome outcome = InflateAll(GetParam(), stream + "after", p.input, p.output);
    const std::string title = std::to_string(p.input) + " in, " + std::to_string(p.output) + " out";
    EXPECT_EQ(outcome.broken, "") << title;
    EXPECT_TRUE(outcome.ended) << title;
    EXPECT_TRUE(outcome.bytes == data) << title;
    // The five bytes of "after" must not be counted, even when they came in the same piece as the
    // checksum.
    EXPECT_EQ(outcome.consumed, stream.size()) << title;
  }
}

TEST_P(InflaterTest, AStreamCutShortAnywhereWantsMore) {
  const std::string data = Varied(3000);
  const std::string stream = ArchiveWriter::Deflate(data);
  // Covers the empty stream as well as cuts inside the header, the data and the checksum. A cut in
  // the checksum must leave `ended` false although all the data may be out.
  for (size_t length = 0; length < stream.size(); ++length) {
    const Outcome outcome = InflateAll(GetParam(), std::string_view(stream).substr(0, length), 64, 512);
    EXPECT_FALSE(outcome.ended) << length;
    EXPECT_EQ(outcome.broken, "") << length;
    EXPECT_TRUE(data.starts_with(outcome.bytes)) << length;
  }
}

TEST_P(InflaterTest, RefusesWhatZlibRefusesInItsWords) {
  // Without its two header bytes, the rest can follow any header a case needs.
  const std::string body = ArchiveWriter::Deflate("hello, hello").substr(2);
  std::string wrongCheck = ArchiveWriter::Deflate("hello, hello");
  wrongCheck.back() = static_cast<char>(wrongCheck.back() ^ 1);
  const struct {
    const char* title;
    std::string stream;
    std::string broken;
  } cases[] = {
      {"header check bits wrong", "\x78\x9d" + body, "incorrect header check"},
      {"method other than deflate", Header(0x79, 0x80) + body, "unknown compression method"},
      {"window beyond 32 KiB", Header(0x88, 0x80) + body, "invalid window size"},
      {"a preset dictionary", Header(0x78, 0xa0) + "\x01\x02\x03\x04" + body,
       "the stream asks for a preset dictionary"},
      {"checksum wrong", wrongCheck, "incorrect data check"},
  };
  // In the first header byte the low four bits are the method and the high four the window size,
  // as a power of two less 8: 0x79 asks for method 9, 0x88 for 2^16 bytes. Bit 0x20 of the flags,
  // set in 0xa0, announces a dictionary.
  for (const auto& c : cases) {
    for (const size_t piece : {size_t{1}, size_t{4096}}) {
      const Outcome outcome = InflateAll(GetParam(), c.stream, piece, 4096);
      EXPECT_EQ(outcome.broken, c.broken) << c.title << ", pieces of " << piece;
      EXPECT_FALSE(outcome.ended) << c.title;
    }
  }
  // The dictionary's id cut short is a stream cut short.
  const Outcome cut = InflateAll(GetParam(), Header(0x78, 0xa0) + "\x01\x02", 1, 4096);
  EXPECT_EQ(cut.broken, "");
  EXPECT_FALSE(cut.ended);
}

TEST_P(InflaterTest, ASmallWindowInTheHeaderStillKeepsAWholeWindow) {
  // Copies 20,000 bytes back, across output pieces, under a header that
  // declares a window of 256 bytes: zlib keeps its whole window whatever
  // the header says, and so must every inflater.
  const std::string half = Varied(20000, 3);
  const std::string stream = Header(0x08, 0x80) + ArchiveWriter::Deflate(half + half).substr(2);
  // The output buffer is overwritten at every step, so a copy from 20,000 bytes back reaches data
  // handed over some twenty pieces earlier; the inflater has to keep it itself.
  const Outcome outcome = InflateAll(GetParam(), stream, 1000, 1000);
  EXPECT_EQ(outcome.broken, "");
  EXPECT_TRUE(outcome.ended);
  EXPECT_TRUE(outcome.bytes == half + half);
}

// Wherever an inflater can save, another of its kind goes on from the
// saved bytes with the rest of the stream alone, to the same bytes and the
// same checks, the checksum's included.
TEST_P(InflaterTest, ASavedInflationGoesOnWhereItStood) {
  const std::string data = Varied(150000, 5) + std::string(60000, 'r') + Varied(90000, 11);
  const std::string stream = ArchiveWriter::Deflate(data);
  std::string damagedCheck = stream;
  damagedCheck.back() = static_cast<char>(damagedCheck.back() ^ 0x40);
  const std::unique_ptr<Inflater> first = NewInflater(GetParam(), SavePoints::kWanted);
  ASSERT_TRUE(first);
  std::vector<char> output(8192);
  size_t consumed = 0;
  std::string produced;
  int resumed = 0;
  for (bool ended = false; !ended;) {
    const Inflater::Step step =
        first->Inflate(std::string_view(stream).substr(consumed, 3000), output);
    ASSERT_EQ(step.broken, "");
    consumed += step.consumed;
    produced.append(output.data(), step.produced);
    ended = step.ended;
    const std::string saved = first->Save();
    if (saved.empty() || ended || resumed >= 4) continue;
    ++resumed;
    const Outcome rest = [&] {
      const std::unique_ptr<Inflater> again = ResumeInflater(GetParam(), saved);
      EXPECT_TRUE(again);
      Outcome outcome;
      for (;;) {
        const Inflater::Step next = again->Inflate(std::string_view(stream).substr(consumed + outcome.consumed, 4096), output);
        outcome.consumed += next.consumed;
        outcome.bytes.append(output.data(), next.produced);
        outcome.ended = next.ended;
        outcome.broken = next.broken;
        if (next.ended || !next.broken.empty() || (next.consumed == 0 && next.produced == 0)) return outcome;
      }
    }();
    EXPECT_EQ(rest.broken, "") << produced.size();
    EXPECT_TRUE(rest.ended) << produced.size();
    EXPECT_EQ(consumed + rest.consumed, stream.size()) << produced.size();
    EXPECT_TRUE(produced + rest.bytes == data) << produced.size();
    // A checksum that does not match is found by the resumed inflater too.
    const std::unique_ptr<Inflater> damaged = ResumeInflater(GetParam(), saved);
    ASSERT_TRUE(damaged);
    std::string tail(damagedCheck.substr(consumed));
    std::vector<char> big(data.size());
    Inflater::Step last;
    size_t at = 0;
    do {
      last = damaged->Inflate(std::string_view(tail).substr(at), big);
      at += last.consumed;
    } while (!last.ended && last.broken.empty() && (last.consumed > 0 || last.produced > 0));
    EXPECT_EQ(last.broken, "incorrect data check") << produced.size();
  }
  EXPECT_GT(resumed, 0) << "no place to save was met";
  EXPECT_TRUE(produced == data);
}

TEST_P(InflaterTest, ResumingFromBytesNoInflaterSavedFails) {
  for (const std::string& saved : {std::string(), std::string(3, '\x09'), std::string(1 << 20, 'x')}) {
    EXPECT_FALSE(ResumeInflater(GetParam(), saved)) << saved.size();
  }
}

INSTANTIATE_TEST_SUITE_P(EachInflater, InflaterTest, ::testing::ValuesIn(BuiltInflaters()),
                         InflaterCaseName);

TEST(InflaterKindsTest, AgreeOnEveryDamagedByteOfAStream) {
  const std::span<const InflaterKind> kinds = BuiltInflaters();
  if (kinds.size() < 2) GTEST_SKIP() << "one inflater is built in";
  const std::string data = Varied(1500) + std::string(500, 'q') + Varied(1500, 9);
  const std::string stream = ArchiveWriter::Deflate(data);
  for (size_t at = 0; at < stream.size(); ++at) {
    for (const unsigned mask : {0x01u, 0x10u, 0x80u, 0xffu}) {
      std::string damaged = stream;
      damaged[at] = static_cast<char>(damaged[at] ^ mask);
      const Outcome first = InflateAll(kinds[0], damaged, 256, 1024);
      const Outcome second = InflateAll(kinds[1], damaged, 256, 1024);
      const std::string title = "byte " + std::to_string(at) + " ^ " + std::to_string(mask);
      // Only whether the stream ended must agree; the words of the refusals are printed but not
      // compared.
      ASSERT_EQ(first.ended, second.ended) << title << ": " << first.broken << " / " << second.broken;
      if (first.ended) {
        EXPECT_TRUE(first.bytes == second.bytes) << title;
        EXPECT_EQ(first.consumed, second.consumed) << title;
      } else {
        // Inflaters may hand out different amounts before they stop at the damage, so the shorter
        // output need only begin the longer. With equal sizes this asks for equal bytes.
        const auto& [shorter, longer] = std::minmax(first.bytes, second.bytes,
            [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
        EXPECT_TRUE(longer.starts_with(shorter)) << title;
      }
    }
  }
}

}  // namespace
}  // namespace btdx::format
