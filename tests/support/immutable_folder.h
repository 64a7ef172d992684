// A folder that nobody may change while the object lives, root included (the
// immutable attribute of Linux file systems): for tests of writes that fail.
#pragma once

#include <filesystem>

namespace btdx::testing {

class ImmutableFolder {
 public:
  explicit ImmutableFolder(std::filesystem::path folder);
  ~ImmutableFolder();  // changeable again
  ImmutableFolder(const ImmutableFolder&) = delete;
  ImmutableFolder& operator=(const ImmutableFolder&) = delete;

  // False where the file system or the process cannot set the attribute.
  bool applied() const { return applied_; }

 private:
  std::filesystem::path folder_;
  bool applied_ = false;
};

}  // namespace btdx::testing
