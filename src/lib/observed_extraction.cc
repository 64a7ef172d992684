// Extraction as btdx extract tells it: every entry written, kept or
// refused (with the cause that refusals share), the patterns that picked
// nothing, progress, and a stop asked from any thread.
#include <atomic>
#include <string>
#include <vector>

#include "extract/extractor.h"
#include "lib/archive_handle.h"
#include "lib/extraction.h"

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
  const btdx_extract_events told = events != nullptr ? *events : btdx_extract_events{};
  btdx::lib::EventsObserver observer(told);
  const auto unmatched = [&told](const std::string& pattern) {
    return told.unmatched != nullptr && told.unmatched(told.user, pattern.data(), pattern.size()) != 0;
  };
  return btdx::lib::RunExtraction(
      {archive, folder, folder_length, patterns, pattern_lengths, pattern_count, options, summary},
      {observer, [&observer] { return observer.stopAsked(); }, unmatched}, error);
}

}  // extern "C"
