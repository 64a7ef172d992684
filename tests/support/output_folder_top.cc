/*
 * Opens the folder through platform::OutputFolder and records a test failure, without ending the
 * test, when the status or the folder shows that it did not open.
 */
#include "support/output_folder_top.h"

#include <gtest/gtest.h>

namespace btdx::testing {

platform::OutputFolder OpenTopForTest(const std::filesystem::path& path) {
  platform::OutputStatus status;
  platform::OutputFolder top =
      platform::OutputFolder::OpenTop(path, platform::NameForm::kStoredBytes, status);
  EXPECT_TRUE(status.ok()) << status.reason;
  EXPECT_TRUE(top.isOpen());
  return top;
}

}  // namespace btdx::testing
