#include "extract/system_output_tree.h"

#include <algorithm>
#include <vector>

#include "extract/system_path_rules.h"
#include "format/file_source.h"
#include "format/source_copy.h"
#include "platform/output_folder.h"

namespace btdx::extract {
namespace {

class SystemFile final : public OutputFile {
 public:
  explicit SystemFile(platform::PendingFile file) : file_(std::move(file)) {}

  Status Append(std::span<const char> bytes) override { return file_.Append(bytes); }
  Status CopyRange(const format::ByteSource& source, uint64_t sourceOffset, uint64_t count,
                   uint64_t targetOffset, const std::function<bool(uint64_t)>& pieceDone) override {
    // The system copies from file to file itself where it can.
    if (const format::FileSource* system = source.systemFile()) {
      return file_.CopyRange(system->file(), sourceOffset, count, targetOffset, pieceDone);
    }
    return format::CopyThroughBuffer(
        source, sourceOffset, count, targetOffset,
        [this](std::span<const char> bytes, uint64_t at) { return file_.WriteAt(bytes, at); }, pieceDone);
  }
  Status Commit(std::string_view name, bool replace) override { return file_.Commit(name, replace); }

 private:
  platform::PendingFile file_;
};

class SystemDir final : public OutputDir {
 public:
  explicit SystemDir(platform::OutputFolder folder) : folder_(std::move(folder)) {}

  Result<std::unique_ptr<OutputDir>> OpenChild(std::string_view level) const override {
    Result<platform::OutputFolder> child = folder_.OpenChild(level);
    if (!child) return child.error();
    return std::unique_ptr<OutputDir>(std::make_unique<SystemDir>(std::move(child).value()));
  }
  bool Holds(std::string_view name) const override { return folder_.Holds(name); }
  Result<std::unique_ptr<OutputFile>> CreatePending() const override {
    Result<platform::PendingFile> file = folder_.CreatePending();
    if (!file) return file.error();
    return std::unique_ptr<OutputFile>(std::make_unique<SystemFile>(std::move(file).value()));
  }

 private:
  platform::OutputFolder folder_;
};

}  // namespace

Result<std::unique_ptr<OutputDir>> OpenSystemTree(const std::filesystem::path& path,
                                                  format::NameForm form) {
  Result<platform::OutputFolder> top = platform::OutputFolder::OpenTop(path, SystemNameForm(form));
  if (!top) return top.error();
  return std::unique_ptr<OutputDir>(std::make_unique<SystemDir>(std::move(top).value()));
}

}  // namespace btdx::extract
