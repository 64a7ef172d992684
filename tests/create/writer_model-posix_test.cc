// create, update and delete on random trees and random sequences, each
// step held to a plain model of what the archive must hold (see
// fuzz/writer_model.h): a fixed set of seeds here, the fuzzer's inputs in
// fuzz_writers.
#include <gtest/gtest.h>

#include <cstdint>

#include "support/temp_folder.h"
#include "writer_model.h"

namespace btdx::fuzzing {
namespace {

class WriterModelTest : public ::testing::TestWithParam<uint64_t> {};

TEST_P(WriterModelTest, EveryStepMatchesTheModel) {
  const testing::TempFolder folder;
  SeededChoices choices(GetParam());
  const ModelOutcome outcome = RunWriterModel(choices, ModelLimits{}, folder.Path());
  if (!outcome.failure.empty()) ADD_FAILURE() << "seed " << GetParam() << ":\n" << outcome.failure;
}

// The build says how many: fewer where the sanitizers slow every step.
INSTANTIATE_TEST_SUITE_P(Seeds, WriterModelTest, ::testing::Range<uint64_t>(1, BTDX_WRITER_MODEL_SEEDS + 1));

}  // namespace
}  // namespace btdx::fuzzing
