#include "support/output_folder_top.h"

#include <gtest/gtest.h>

namespace btdx::testing {

platform::OutputFolder OpenTopForTest(const std::filesystem::path& path) {
  Result<platform::OutputFolder> top = platform::OutputFolder::OpenTop(path, platform::NameForm::kStoredBytes);
  EXPECT_TRUE(top.ok()) << (top ? "" : top.error().message);
  if (!top) return {};
  EXPECT_TRUE(top->isOpen());
  return std::move(top).value();
}

platform::PendingFile CreatePendingForTest(const platform::OutputFolder& folder) {
  Result<platform::PendingFile> file = folder.CreatePending();
  EXPECT_TRUE(file.ok()) << (file ? "" : file.error().message);
  if (!file) return {};
  return std::move(file).value();
}

}  // namespace btdx::testing
