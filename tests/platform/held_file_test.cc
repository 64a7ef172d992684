// Holding the file that a rewrite replaces: a second hold waits, and takes
// the new file once the first holder has put it in place; what the held
// file was is remembered to see a change.
#include "platform/files/held_file.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "support/temp_folder.h"

namespace btdx::platform {
namespace {

using btdx::testing::ReadWholeFile;
using btdx::testing::TempFolder;
using btdx::testing::WriteWholeFileForTest;
namespace fs = std::filesystem;

// The first holder runs in a thread of its own, as another run would: a
// hold belongs to whoever took it.
class OtherRun {
 public:
  explicit OtherRun(const fs::path& path)
      : thread_([this, path] {
          btdx::Result<HeldFile> hold = HeldFile::Hold(path, nullptr);
          HeldFile held = hold ? std::move(hold).value() : HeldFile();
          std::unique_lock lock(mutex_);
          holds_ = held.holds();
          ready_ = true;
          changed_.notify_all();
          changed_.wait(lock, [this] { return bool(replace_); });
          replace_();
          held = HeldFile();
        }) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return ready_; });
  }
  // Lets go without replacing anything, if not asked to replace by then.
  ~OtherRun() {
    {
      std::lock_guard lock(mutex_);
      if (!replace_) replace_ = [] {};
      changed_.notify_all();
    }
    thread_.join();
  }
  bool holds() const { return holds_; }
  // Makes the run replace the file, as a rewrite does, and let go.
  void Replace(std::function<void()> replace) {
    std::lock_guard lock(mutex_);
    replace_ = std::move(replace);
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ready_ = false, holds_ = false;
  std::function<void()> replace_;
  std::thread thread_;
};

TEST(HeldFileTest, ASecondHoldWaitsAndThenHoldsWhatTheFirstPutInPlace) {
  TempFolder folder;
  const fs::path path = folder / "archive";
  WriteWholeFileForTest(path, "old");
  btdx::Result<HeldFile> second = HeldFile();
  int asked = 0;
  {
    OtherRun first(path);
    ASSERT_TRUE(first.holds());
    // Asked only while the first holds: the first then puts a new file in
    // place and lets go.
    second = HeldFile::Hold(
        path,
        [&] {
          if (++asked == 1) {
            first.Replace([&] {
              WriteWholeFileForTest(folder / "new", "the new one");
              fs::rename(folder / "new", path);
            });
          }
          return true;
        });
  }
  ASSERT_TRUE(second.ok()) << second.error().message;
  EXPECT_GE(asked, 1);
  ASSERT_TRUE(second->holds());
  EXPECT_TRUE(second->StillAt(path));
  EXPECT_EQ(ReadWholeFile(path), "the new one");

  // Giving up ends the wait.
  std::thread([&] {
    const btdx::Result<HeldFile> third = HeldFile::Hold(path, [] { return false; });
    ASSERT_FALSE(third.ok());
    EXPECT_EQ(third.error().code, btdx::ErrorCode::kStopped);
  }).join();
}

TEST(HeldFileTest, WhatItWasIsRememberedAndNothingIsHeldWhereNothingStands) {
  TempFolder folder;
  const fs::path path = folder / "archive";
  // Nothing held where nothing, or no file, stands: no error either.
  fs::create_directory(folder / "folder");
  for (const fs::path& nothing : {path, folder / "folder"}) {
    const btdx::Result<HeldFile> held = HeldFile::Hold(nothing, nullptr);
    ASSERT_TRUE(held.ok()) << held.error().message;
    EXPECT_FALSE(held->holds()) << nothing;
  }

  WriteWholeFileForTest(path, "bytes");
  {
    const HeldFile held = HeldFile::Hold(path, nullptr).value();
    ASSERT_TRUE(held.holds());
    EXPECT_EQ(held.names(), 1u);
    EXPECT_TRUE(held.StillAt(path));
    WriteWholeFileForTest(folder / "other", "bytes");
    EXPECT_FALSE(held.StillAt(folder / "other")) << "another file";
    EXPECT_FALSE(held.StillAt(folder / "missing"));
  }
  {
    const HeldFile held = HeldFile::Hold(path, nullptr).value();
    ASSERT_TRUE(held.holds());
    WriteWholeFileForTest(path, "bytes and more");  // the same file, written over in place
    EXPECT_FALSE(held.StillAt(path)) << "changed in place";
  }
  fs::create_hard_link(path, folder / "second name");
  EXPECT_EQ(HeldFile::Hold(path, nullptr)->names(), 2u);
}

}  // namespace
}  // namespace btdx::platform
