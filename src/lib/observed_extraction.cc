// Extraction as btdx extract tells it: every entry written, kept or
// refused (with the cause that refusals share), the patterns that picked
// nothing, progress, and a stop asked from any thread.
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

using btdx::Error;
using btdx::lib::Fail;
using btdx::lib::Guarded;
using btdx::lib::NullArgument;

namespace btdx::lib {
namespace {

// The engine's news, handed to the caller's events; an answer that says
// stop is then seen by every worker.
class EventsObserver final : public extract::Observer {
 public:
  explicit EventsObserver(const btdx_extract_events& events) : events_(events) {}

  void EntryWritten(const format::Entry& entry, std::string_view path) override {
    if (events_.written == nullptr || stop_) return;
    const btdx_entry shown = ShownEntry(entry);
    Heard(events_.written(events_.user, &shown, path.data(), path.size()));
  }
  bool WantsPaths() const override { return events_.wants_paths != 0; }
  void EntryKept(const format::Entry& entry, std::string_view path) override {
    if (events_.kept == nullptr || stop_) return;
    const btdx_entry shown = ShownEntry(entry);
    Heard(events_.kept(events_.user, &shown, path.data(), path.size()));
  }
  void EntryRefused(const format::Entry& entry, const extract::Refusal& refusal) override {
    if (events_.refused == nullptr || stop_) return;
    const btdx_entry shown = ShownEntry(entry);
    Heard(events_.refused(events_.user, &shown, refusal.damaged ? BTDX_ERR_DAMAGED : BTDX_ERR_REFUSED,
                          refusal.reason.data(), refusal.reason.size(), refusal.cause.data(), refusal.cause.size()));
  }
  void Progress(const extract::Progress& progress) override {
    if (events_.progress == nullptr || stop_) return;
    Heard(events_.progress(events_.user, progress.entriesDone, progress.entriesTotal, progress.bytesDone,
                           progress.bytesTotal));
  }
  bool ShouldStop() override {
    return stop_ || (events_.should_stop != nullptr && events_.should_stop(events_.user) != 0);
  }
  // Whether a callback asked to stop, even when the work was done by then.
  bool stopAsked() const { return stop_; }

 private:
  void Heard(int answer) {
    if (answer != 0) stop_ = true;
  }
  const btdx_extract_events& events_;
  std::atomic<bool> stop_{false};
};

}  // namespace
}  // namespace btdx::lib

extern "C" {

btdx_status btdx_archive_extract_observed(const btdx_archive* archive, const char* folder, size_t folder_length,
                                          const char* const* patterns, const size_t* pattern_lengths,
                                          size_t pattern_count, const btdx_options* options,
                                          const btdx_extract_events* events, btdx_extract_summary* summary,
                                          btdx_error** error) {
  if (archive == nullptr) return NullArgument(error, "the archive");
  if (!btdx::lib::ValidBytes(folder, folder_length)) return NullArgument(error, "the folder");
  return Guarded(error, [&] {
    btdx::Result<std::vector<std::string>> given =
        btdx::lib::TextsOf(patterns, pattern_lengths, pattern_count, "the patterns");
    if (!given) return Fail(error, given.error());
    const std::vector<btdx::format::NamePattern> picked(given->begin(), given->end());
    const btdx::Result<std::filesystem::path> path = btdx::lib::FolderOf(folder, folder_length);
    if (!path) return Fail(error, path.error());
    const btdx_extract_events told = events != nullptr ? *events : btdx_extract_events{};
    const btdx_options& settings = btdx::lib::OptionsOr(options);
    const btdx::format::NameForm form = archive->names.form();
    const btdx::format::ArchiveNames names(archive->archive, btdx::lib::DecodeOf(*archive));
    btdx::extract::Plan plan =
        btdx::extract::PlanExtraction(names, picked, btdx::extract::SystemPathRules(form), settings.stripLevels);
    plan.paths.ReleaseLookups();  // the workers need fates, folders and files only
    if (told.unmatched != nullptr) {
      for (const std::string& pattern : plan.unmatchedPatterns) {
        if (told.unmatched(told.user, pattern.data(), pattern.size()) != 0) {
          return Fail(error, Error::Stopped("the extraction was stopped before it began"));
        }
      }
    }
    btdx::Result<std::unique_ptr<btdx::extract::OutputDir>> top = btdx::extract::OpenSystemTree(path.value(), form);
    if (!top) return Fail(error, top.error().Within(std::string(folder, folder_length)));
    btdx::extract::Options engine;
    engine.keep = settings.keep;
    engine.workers = btdx::lib::WorkersOf(settings);
    btdx::lib::EventsObserver observer(told);
    const btdx::extract::Summary done =
        btdx::extract::Extract(archive->archive, plan, std::move(top).value(), engine, observer);
    if (summary != nullptr) {
      *summary = {done.written, done.kept, done.refused, done.untried,
                  static_cast<uint32_t>(plan.unmatchedPatterns.size())};
    }
    if (done.stopped || observer.stopAsked()) return Fail(error, Error::Stopped("the extraction was stopped"));
    if (done.diskFull) {
      return Fail(error, Error::NoSpace("the disk filled up: " + std::to_string(done.untried) + " entries not tried"));
    }
    return BTDX_OK;
  });
}

}  // extern "C"
