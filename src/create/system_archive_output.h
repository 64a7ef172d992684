// The archive being written as a file of the system: a temporary without
// its name in the folder of the archive it is to become, which takes that
// name only when complete and is removed otherwise (src/platform
// underneath). The one place where create writes through the system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "create/archive_output.h"
#include "platform/held_file.h"
#include "platform/input_tree.h"
#include "platform/output_folder.h"
#include "platform/pending_file.h"

namespace btdx::create {

class SystemArchiveOutput final : public ArchiveOutput {
 public:
  // A new, empty temporary in `folder`, which is made when missing.
  static Result<SystemArchiveOutput> Create(const std::filesystem::path& folder);

  Status WriteAt(std::span<const char> bytes, uint64_t offset) override;
  Status CopyStored(const format::Archive& archive, const format::Entry& first, uint64_t count,
                    uint64_t offset, const PieceDone& pieceDone) override;
  Status SetLength(uint64_t length) override;

  // Copies a file of the tree in, in the kernel where the system can: as
  // InputFile::CopyInto counts.
  int64_t CopyFrom(const platform::InputFile& file, uint64_t offset, uint64_t count, uint64_t targetOffset);
  // Gives the temporary the held file's permissions, owner and group where
  // the system allows.
  Status TakeAccessOf(const platform::HeldFile& held);
  // Gives the complete archive its name in its folder, in place of what
  // stands there. After any outcome nothing is pending.
  Status Commit(std::string_view name);

 private:
  SystemArchiveOutput(platform::OutputFolder folder, platform::PendingFile file)
      : folder_(std::move(folder)), file_(std::move(file)) {}

  platform::OutputFolder folder_;  // open while the file is pending
  platform::PendingFile file_;
};

}  // namespace btdx::create
