#include "format/file_source.h"

namespace btdx::format {

Result<std::unique_ptr<FileSource>> FileSource::Open(const std::filesystem::path& path) {
  Result<platform::ReadableFile> file = platform::ReadableFile::Open(path);
  if (!file) return file.error();
  return std::make_unique<FileSource>(std::move(file).value());
}

}  // namespace btdx::format
