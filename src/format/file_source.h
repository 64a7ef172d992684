// The bytes of a file of the system, as a byte source: what an archive opened
// from a path reads through. It also hands out the file itself, for copies
// that the system makes from file to file.
#pragma once

#include <filesystem>
#include <memory>

#include "format/byte_source.h"
#include "platform/files/readable_file.h"

namespace btdx::format {

class FileSource final : public ByteSource {
 public:
  // The file at `path`, opened for reading, or why not in the system's
  // words (kNotFound when nothing stands there, else kIo).
  static Result<std::unique_ptr<FileSource>> Open(const std::filesystem::path& path);

  explicit FileSource(platform::ReadableFile file) : ByteSource(this), file_(std::move(file)) {}

  Result<uint64_t> size() const override { return file_.size(); }
  Result<size_t> ReadAt(uint64_t offset, std::span<char> buffer) const override {
    return file_.ReadAt(offset, buffer);
  }

  const platform::ReadableFile& file() const { return file_; }

 private:
  platform::ReadableFile file_;
};

}  // namespace btdx::format
