#include "cli/extract_report.h"

namespace btdx::cli {

ExtractReport::ExtractReport(Console& console, const btdx::Archive& archive, const Settings& settings,
                             const Clock& clock, std::function<bool()> interrupted)
    : console_(console),
      messages_(console),
      archive_(archive),
      settings_(settings),
      interrupted_(std::move(interrupted)),
      progress_(console.err, clock, console.errorIsTerminal && !settings.quiet) {}

btdx::ExtractEvents ExtractReport::Events() {
  btdx::ExtractEvents events;
  events.written = [this](const btdx::Entry& entry, std::string_view path) {
    EntryWritten(entry, path);
    return true;
  };
  events.kept = [this](const btdx::Entry& entry, std::string_view path) {
    EntryKept(entry, path);
    return true;
  };
  events.refused = [this](const btdx::Entry& entry, btdx_status kind, std::string_view reason,
                          std::string_view cause) {
    EntryRefused(entry, reason, cause, kind == BTDX_ERR_DAMAGED);
    return true;
  };
  events.progress = [this](const btdx::Progress& progress) {
    Progress(progress);
    return true;
  };
  events.shouldStop = [this] { return interrupted_(); };
  events.wantsPaths = WantsPaths();
  return events;
}

void ExtractReport::EntryWritten(const btdx::Entry& entry, std::string_view path) {
  bytesWritten_ += entry.size;
  if (!WantsPaths()) return;
  progress_.Clear();
  console_.out << ShownName(console_, path) << '\n';
  // Where the progress line is drawn, the path must be out before it.
  if (console_.errorIsTerminal) console_.out.flush();
}

void ExtractReport::EntryRefused(const btdx::Entry& entry, std::string_view reason, std::string_view cause,
                                 bool damaged) {
  if (!refusals_.Add(cause) && !settings_.verbose && !damaged) {
    ++untold_;
    return;
  }
  progress_.Clear();
  messages_.EntryProblem(settings_.archiveShown, entry.number, btdx::ShownName(archive_, entry), reason);
}

void ExtractReport::EntryKept(const btdx::Entry&, std::string_view path) {
  if (!WantsPaths()) return;
  progress_.Clear();
  messages_.Problem(path, "kept as it was: something stands there already (-k)");
}

void ExtractReport::Progress(const btdx::Progress& progress) {
  progress_.Update({progress.entriesDone, progress.entriesTotal, progress.bytesDone, progress.bytesTotal});
}

void ExtractReport::Finish(const btdx::ExtractSummary& summary, bool stopped) {
  if (summary.refused == 0 && summary.untried == 0 && !stopped) {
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
