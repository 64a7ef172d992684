/*
 * Puts the extraction's folder and file interfaces over the platform's own, forwarding calls and
 * wrapping what comes back. OpenSystemTree makes the top folder; from it OpenChild yields further
 * folders and CreatePending yields files, each wrapper owning its platform object by move.
 * Failures travel as a null pointer together with the caller's status.
 */
#include "extract/system_output_tree.h"

namespace btdx::extract {
namespace {

class SystemFile final : public OutputFile {
 public:
  explicit SystemFile(platform::PendingFile file) : file_(std::move(file)) {}

  OutputStatus Append(std::span<const char> bytes) override { return file_.Append(bytes); }
  OutputStatus CopyRange(const platform::ReadableFile& source, uint64_t sourceOffset,
                         uint64_t count, uint64_t targetOffset,
                         const std::function<bool(uint64_t)>& pieceDone) override {
    return file_.CopyRange(source, sourceOffset, count, targetOffset, pieceDone);
  }
  OutputStatus Commit(std::string_view name, bool replace) override {
    return file_.Commit(name, replace);
  }

 private:
  platform::PendingFile file_;
};

class SystemDir final : public OutputDir {
 public:
  explicit SystemDir(platform::OutputFolder folder) : folder_(std::move(folder)) {}

  std::unique_ptr<OutputDir> OpenChild(std::string_view level, OutputStatus& status) const override {
    platform::OutputFolder child = folder_.OpenChild(level, status);
    // An unopened folder is turned into null here, so that a SystemDir is only ever built round an
    // open one.
    if (!child.isOpen()) return nullptr;
    return std::make_unique<SystemDir>(std::move(child));
  }
  bool Holds(std::string_view name) const override { return folder_.Holds(name); }
  std::unique_ptr<OutputFile> CreatePending(OutputStatus& status) const override {
    platform::PendingFile file = folder_.CreatePending(status);
    // Judged by the status, not by the file itself: on a refusal the local object is dropped and
    // the caller sees null.
    if (!status.ok()) return nullptr;
    return std::make_unique<SystemFile>(std::move(file));
  }

 private:
  platform::OutputFolder folder_;
};

}  // namespace

std::unique_ptr<OutputDir> OpenSystemTree(const std::filesystem::path& path,
                                          platform::NameForm form, OutputStatus& status) {
  platform::OutputFolder top = platform::OutputFolder::OpenTop(path, form, status);
  if (!top.isOpen()) return nullptr;
  return std::make_unique<SystemDir>(std::move(top));
}

}  // namespace btdx::extract
