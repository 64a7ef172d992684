// What the output writer needs of the disk: creating one directory level and
// writing one file. The system's disk is the real one; tests use a double.
#pragma once

#include <cstdint>

#include "platform/files/file.h"
#include "runtime/file_services.h"
#include "runtime/values.h"

namespace btdx {

// The bytes of one stored file: `count` bytes from the current position of
// the open archive.
struct FileData {
  platform::FileHandle archive = platform::kInvalidFile;
  int64_t count = 0;
};

class OutputDisk {
 public:
  virtual ~OutputDisk() = default;
  virtual bool MakeDirectory(const Text& path) = 0;
  // Creates or replaces the file and writes the data into it; the system's
  // reason when it could not.
  virtual WriteResult WriteFile(const Text& path, const FileData& data) = 0;
};

class SystemDisk : public OutputDisk {
 public:
  bool MakeDirectory(const Text& path) override;
  WriteResult WriteFile(const Text& path, const FileData& data) override;
};

}  // namespace btdx
