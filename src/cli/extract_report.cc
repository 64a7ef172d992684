#include "cli/extract_report.h"

namespace btdx::cli {

ExtractReport::ExtractReport(Console& console, const format::NameDecoder& names,
                             const Settings& settings, const Clock& clock,
                             std::function<bool()> interrupted)
    : console_(console),
      messages_(console),
      names_(names),
      settings_(settings),
      interrupted_(std::move(interrupted)),
      progress_(console.err, clock, console.errorIsTerminal && !settings.quiet) {}

void ExtractReport::EntryWritten(const format::Entry& entry, std::string_view path) {
  bytesWritten_ += entry.size;
  if (!WantsPaths()) return;
  progress_.Clear();
  console_.out << ShownName(console_, path) << '\n';
  // Where the progress line is drawn, the path must be out before it.
  if (console_.errorIsTerminal) console_.out.flush();
}

void ExtractReport::EntryRefused(const format::Entry& entry, const extract::Refusal& refusal) {
  if (!refusals_.Add(refusal.cause) && !settings_.verbose && !refusal.damaged) {
    ++untold_;
    return;
  }
  progress_.Clear();
  messages_.EntryProblem(settings_.archiveShown, entry.number(), names_.Display(entry.name),
                         refusal.reason);
}

void ExtractReport::EntryKept(const format::Entry&, std::string_view path) {
  if (!WantsPaths()) return;
  progress_.Clear();
  messages_.Problem(path, "kept as it was: something stands there already (-k)");
}

void ExtractReport::Progress(const extract::Progress& progress) {
  progress_.Update({progress.entriesDone, progress.entriesTotal, progress.bytesDone, progress.bytesTotal});
}

void ExtractReport::Finish(const extract::Summary& summary) {
  if (summary.refused == 0 && summary.untried == 0 && !summary.stopped) {
    progress_.Close(summary.written, bytesWritten_);
    return;
  }
  progress_.Clear();
  if (summary.untried > 0) {
    refusals_.Add("not tried, the disk being full", summary.untried);
  }
  if (refusals_.empty()) return;
  messages_.Problem(settings_.archiveShown, refusals_.Summary("entry", "entries", "not written") +
                                                (untold_ > 0 && !settings_.verbose ? "; -v names each" : ""));
}

}  // namespace btdx::cli
