#include "format/inflation_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/archive_writer.h"
#include "support/collecting_sink.h"
#include "support/inflater_cases.h"

namespace btdx::format {
namespace {

using testing::ArchiveWriter;
using testing::CollectingSink;
using testing::InflaterCaseName;
using testing::Varied;
using Step = Inflater::Step;

Entry PackedOf(uint32_t packedSize, uint32_t size) { return Entry{0, "a", 0, packedSize, size}; }

// The steps of one inflation, from where it starts, and what the checks say.
TEST(InflationCheckTest, EachStepIsHeldToTheEntrysSizes) {
  const struct {
    const char* title;
    uint64_t output, input;  // where the inflation starts
    std::vector<Step> steps;
    std::string message;  // of the first failed check; empty when all pass
  } cases[] = {
      {"whole", 0, 0, {{40, 60, false, ""}, {60, 40, true, ""}}, ""},
      {"from a restart point", 30, 50, {{50, 70, true, ""}}, ""},
      {"broken", 0, 0, {{10, 5, false, "invalid code"}}, "stream broken: invalid code"},
      {"stuck", 0, 0, {{10, 5, false, ""}, {0, 0, false, ""}}, "stream broken: inflating makes no progress"},
      {"ended with nothing more is no stall", 0, 0, {{100, 100, false, ""}, {0, 0, true, ""}}, ""},
      {"past the size", 0, 0, {{10, 60, false, ""}, {10, 41, false, ""}}, "inflates to more than its size of 100 bytes"},
      {"past the size from a restart point", 90, 0, {{10, 11, true, ""}}, "inflates to more than its size of 100 bytes"},
      {"short of the size", 0, 0, {{100, 99, true, ""}}, "inflates to 99 bytes, not its size of 100"},
      {"left over", 0, 0, {{90, 100, true, ""}}, "10 bytes left over after the end of the stream"},
      {"left over from a restart point", 50, 20, {{60, 50, true, ""}}, "20 bytes left over after the end of the stream"},
  };
  for (const auto& c : cases) {
    InflationCheck check(PackedOf(100, 100), c.output, c.input);
    std::string message;
    for (const Step& step : c.steps) {
      if (Status taken = check.Take(step); !taken) {
        message = taken.error().message;
        EXPECT_EQ(taken.error().code, ErrorCode::kDamaged) << c.title;
        break;
      }
      if (step.ended) {
        if (Status ended = check.Ended(); !ended) message = ended.error().message;
        break;
      }
    }
    EXPECT_EQ(message, c.message) << c.title;
  }
  EXPECT_EQ(InflationCheck::CutShort().message, "stream cut short: its packed size ends before the stream does");
}

class InflateEntryTest : public ::testing::TestWithParam<InflaterKind> {
 protected:
  // The stream read from memory, in the pieces InflateEntry asks for; a
  // read that reaches past `failAt` fails as the system's would.
  Status InflateFrom(const std::string& stored, const Entry& entry, ByteSink& sink, uint64_t failAt = UINT64_MAX) {
    return InflateEntry(entry, GetParam(), [&](uint64_t offset, std::span<char> buffer) -> Status {
      if (offset + buffer.size() > failAt) return Error::Io("cannot read the archive");
      std::memcpy(buffer.data(), stored.data() + offset, buffer.size());
      return Ok();
    }, sink);
  }
};

TEST_P(InflateEntryTest, AWholeEntryInflatesInBoundedPiecesWithEveryCheck) {
  const std::string data = Varied(700000, 3);
  const std::string stream = ArchiveWriter::Deflate(data);
  const std::string stored = "head" + stream + "tail";
  const auto packed = [&](uint32_t packedSize, uint32_t size) {
    return Entry{0, "a", 4, packedSize, size};
  };
  const auto length = static_cast<uint32_t>(stream.size());
  const auto size = static_cast<uint32_t>(data.size());
  CollectingSink whole;
  ASSERT_TRUE(InflateFrom(stored, packed(length, size), whole).ok());
  EXPECT_TRUE(whole.bytes() == data);
  EXPECT_LE(whole.largestPiece(), 256u * 1024);
  const struct {
    const char* title;
    Entry entry;
    uint64_t failAt;
    uint64_t refuseAfter;
    ErrorCode code;
    std::string message;
  } cases[] = {
      {"cut short", packed(length - 4, size), UINT64_MAX, UINT64_MAX, ErrorCode::kDamaged,
       "stream cut short: its packed size ends before the stream does"},
      {"left over", packed(length + 4, size), UINT64_MAX, UINT64_MAX, ErrorCode::kDamaged,
       "4 bytes left over after the end of the stream"},
      {"more than its size", packed(length, size - 1), UINT64_MAX, UINT64_MAX, ErrorCode::kDamaged,
       "inflates to more than its size of " + std::to_string(size - 1) + " bytes"},
      {"less than its size", packed(length, size + 1), UINT64_MAX, UINT64_MAX, ErrorCode::kDamaged,
       "inflates to " + std::to_string(size) + " bytes, not its size of " + std::to_string(size + 1)},
      {"a read fails", packed(length, size), 300000, UINT64_MAX, ErrorCode::kIo, "cannot read the archive"},
      {"the sink refuses", packed(length, size), UINT64_MAX, 1000, ErrorCode::kRefused,
       "the bytes could not be written"},
  };
  for (const auto& c : cases) {
    CollectingSink sink(c.refuseAfter);
    const Status read = InflateFrom(stored, c.entry, sink, c.failAt);
    ASSERT_FALSE(read.ok()) << c.title;
    EXPECT_EQ(read.error().code, c.code) << c.title;
    EXPECT_EQ(read.error().message, c.message) << c.title;
    // What the sink took is the start of the entry.
    EXPECT_TRUE(data.starts_with(sink.bytes())) << c.title;
  }
}

INSTANTIATE_TEST_SUITE_P(EachInflater, InflateEntryTest, ::testing::ValuesIn(BuiltInflaters()), InflaterCaseName);

}  // namespace
}  // namespace btdx::format
