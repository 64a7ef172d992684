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

void ExtractReport::EntryWritten(const format::Entry&, std::string_view path) {
  if (!WantsPaths()) return;
  progress_.Clear();
  console_.out << ShownName(console_, path) << '\n';
  // Where the progress line is drawn, the path must be out before it.
  if (console_.errorIsTerminal) console_.out.flush();
}

void ExtractReport::EntryRefused(const format::Entry& entry, const std::string& reason) {
  progress_.Clear();
  messages_.EntryProblem(settings_.archiveShown, entry.number(), names_.Display(entry.name), reason);
}

void ExtractReport::EntryKept(const format::Entry&, std::string_view path) {
  if (!WantsPaths()) return;
  progress_.Clear();
  messages_.Problem(path, "kept as it was: something stands there already (-k)");
}

void ExtractReport::Progress(const extract::ExtractProgress& progress) {
  progress_.Update({progress.entriesDone, progress.entriesTotal, progress.bytesDone, progress.bytesTotal});
}

void ExtractReport::Finish() { progress_.Clear(); }

}  // namespace btdx::cli
