// Writing an archive's files below a folder, as extract does: the plan and
// the engine of src/extract, its observer turned into the caller's
// callbacks.
#include "lib/extraction.h"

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
#include "lib/text_list.h"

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

namespace btdx::lib {

btdx_status RunExtraction(const ExtractionCall& call, const ExtractionListener& listener, btdx_error** error) {
  if (call.archive == nullptr) return NullArgument(error, "the archive");
  if (!ValidBytes(call.folder, call.folderLength)) return NullArgument(error, "the folder");
  return Guarded(error, [&] {
    Result<std::vector<std::string>> given = TextsOf(call.patterns, call.patternLengths, call.patternCount, "the patterns");
    if (!given) return Fail(error, given.error());
    const std::vector<format::NamePattern> picked(given->begin(), given->end());
    const Result<std::filesystem::path> path = FolderOf(call.folder, call.folderLength);
    if (!path) return Fail(error, path.error());
    const btdx_archive& archive = *call.archive;
    const btdx_options& settings = OptionsOr(call.options);
    const format::NameForm form = archive.names.form();
    const format::ArchiveNames names(archive.archive, DecodeOf(archive));
    extract::Plan plan = extract::PlanExtraction(names, picked, extract::SystemPathRules(form), settings.stripLevels);
    plan.paths.ReleaseLookups();  // the workers need fates, folders and files only
    if (listener.unmatched) {
      for (const std::string& pattern : plan.unmatchedPatterns) {
        if (listener.unmatched(pattern)) return Fail(error, Error::Stopped("the extraction was stopped before it began"));
      }
    }
    Result<std::unique_ptr<extract::OutputDir>> top = extract::OpenSystemTree(path.value(), form);
    if (!top) return Fail(error, top.error().Within(std::string(call.folder, call.folderLength)));
    extract::Options engine;
    engine.keep = settings.keep;
    engine.workers = WorkersOf(settings);
    const extract::Summary done = extract::Extract(archive.archive, plan, std::move(top).value(), engine, listener.observer);
    if (call.summary != nullptr) {
      *call.summary = {done.written, done.kept, done.refused, done.untried,
                       static_cast<uint32_t>(plan.unmatchedPatterns.size())};
    }
    if (done.stopped || listener.stopAsked()) return Fail(error, Error::Stopped("the extraction was stopped"));
    if (done.diskFull) {
      return Fail(error, Error::NoSpace("the disk filled up: " + std::to_string(done.untried) + " entries not tried"));
    }
    return BTDX_OK;
  });
}

}  // namespace btdx::lib

extern "C" {

btdx_status btdx_archive_extract(const btdx_archive* archive, const char* folder, size_t folder_length,
                                 const char* const* patterns, const size_t* pattern_lengths, size_t pattern_count,
                                 const btdx_options* options, btdx_extract_summary* summary, btdx_error** error) {
  btdx::lib::CallbackObserver observer(btdx::lib::OptionsOr(options));
  return btdx::lib::RunExtraction(
      {archive, folder, folder_length, patterns, pattern_lengths, pattern_count, options, summary},
      {observer, [&observer] { return observer.stopAsked(); }, {}}, error);
}

}  // extern "C"
