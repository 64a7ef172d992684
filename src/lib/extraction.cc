// Writing an archive's files below a folder, as extract does: the plan and
// the engine of src/extract, its observer turned into the caller's
// callbacks.
#include <atomic>
#include <string>
#include <vector>

#include "extract/extractor.h"
#include "extract/plan.h"
#include "extract/system_output_tree.h"
#include "extract/system_path_rules.h"
#include "lib/archive_handle.h"
#include "lib/folder_argument.h"
#include "lib/guarded.h"
#include "lib/options.h"

using btdx::Error;
using btdx::lib::Fail;
using btdx::lib::Guarded;
using btdx::lib::NullArgument;

namespace btdx::lib {
namespace {

// The engine's news, told to the caller's callbacks on the thread that
// runs the extraction; a callback's stop is then seen by every worker.
class CallbackObserver final : public extract::Observer {
 public:
  explicit CallbackObserver(const btdx_options& options) : options_(options) {}

  void EntryWritten(const format::Entry&, std::string_view) override {}
  void EntryRefused(const format::Entry& entry, const extract::Refusal& refusal) override {
    if (options_.refused == nullptr || stop_) return;
    const btdx_status kind = refusal.damaged ? BTDX_ERR_DAMAGED : BTDX_ERR_REFUSED;
    if (options_.refused(options_.refusedUser, entry.name.data(), entry.name.size(), kind,
                         refusal.reason.data(), refusal.reason.size()) != 0) {
      stop_ = true;
    }
  }
  void Progress(const extract::Progress& progress) override {
    if (options_.progress == nullptr || stop_) return;
    if (options_.progress(options_.progressUser, progress.entriesDone, progress.entriesTotal,
                          progress.bytesDone, progress.bytesTotal) != 0) {
      stop_ = true;
    }
  }
  bool ShouldStop() override { return stop_; }
  // Whether a callback asked to stop, even when the work was done by then.
  bool stopAsked() const { return stop_; }

 private:
  const btdx_options& options_;
  std::atomic<bool> stop_{false};
};

}  // namespace
}  // namespace btdx::lib

extern "C" {

btdx_status btdx_archive_extract(const btdx_archive* archive, const char* folder, size_t folder_length,
                                 const char* const* patterns, const size_t* pattern_lengths, size_t pattern_count,
                                 const btdx_options* options, btdx_extract_summary* summary, btdx_error** error) {
  if (archive == nullptr) return NullArgument(error, "the archive");
  if (!btdx::lib::ValidBytes(folder, folder_length)) return NullArgument(error, "the folder");
  if (pattern_count > 0 && (patterns == nullptr || pattern_lengths == nullptr)) {
    return NullArgument(error, "the patterns");
  }
  return Guarded(error, [&] {
    std::vector<btdx::format::NamePattern> picked;
    picked.reserve(pattern_count);
    for (size_t i = 0; i < pattern_count; ++i) {
      if (!btdx::lib::ValidBytes(patterns[i], pattern_lengths[i])) return NullArgument(error, "a pattern");
      picked.emplace_back(std::string(patterns[i], pattern_lengths[i]));
    }
    const btdx::Result<std::filesystem::path> path = btdx::lib::FolderOf(folder, folder_length);
    if (!path) return Fail(error, path.error());
    const btdx_options& settings = btdx::lib::OptionsOr(options);
    const btdx::format::NameForm form = archive->names.form();
    const btdx::format::ArchiveNames names(archive->archive, btdx::lib::DecodeOf(*archive));
    btdx::extract::Plan plan =
        btdx::extract::PlanExtraction(names, picked, btdx::extract::SystemPathRules(form), settings.stripLevels);
    plan.paths.ReleaseLookups();  // the workers need fates, folders and files only
    btdx::Result<std::unique_ptr<btdx::extract::OutputDir>> top = btdx::extract::OpenSystemTree(path.value(), form);
    if (!top) return Fail(error, top.error());
    btdx::extract::Options engine;
    engine.keep = settings.keep;
    engine.workers = btdx::lib::WorkersOf(settings);
    btdx::lib::CallbackObserver observer(settings);
    const btdx::extract::Summary done =
        btdx::extract::Extract(archive->archive, plan, std::move(top).value(), engine, observer);
    if (summary != nullptr) {
      *summary = {done.written, done.kept, done.refused, done.untried,
                  static_cast<uint32_t>(plan.unmatchedPatterns.size())};
    }
    if (done.stopped || observer.stopAsked()) return Fail(error, Error::Stopped("the extraction was stopped"));
    if (done.diskFull) return Fail(error, Error::NoSpace("the disk filled up: " +
                                                         std::to_string(done.untried) + " entries not tried"));
    return BTDX_OK;
  });
}

}  // extern "C"
