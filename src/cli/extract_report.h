// How btdx extract tells what it does: the paths written with -v on
// standard output, one message for each entry refused, the progress line
// on a terminal, and Ctrl-C (or the end of the session) as a request to
// stop.
#pragma once

#include <functional>
#include <string>

#include "cli/clock.h"
#include "cli/console.h"
#include "cli/messages.h"
#include "cli/progress_line.h"
#include "extract/extract_observer.h"
#include "format/name_decoder.h"

namespace btdx::cli {

class ExtractReport final : public extract::ExtractObserver {
 public:
  struct Settings {
    bool verbose = false;
    bool quiet = false;
    std::string archiveShown;  // the archive as messages name it
  };
  // `names` shows names in messages; `interrupted` tells whether the user
  // asked to stop. Everything given must outlive the report.
  ExtractReport(Console& console, const format::NameDecoder& names, const Settings& settings,
                const Clock& clock, std::function<bool()> interrupted);

  void EntryWritten(const format::Entry& entry, std::string_view path) override;
  void EntryRefused(const format::Entry& entry, const std::string& reason) override;
  // With -v, a message for each: it is no path written.
  void EntryKept(const format::Entry& entry, std::string_view path) override;
  void Progress(const extract::ExtractProgress& progress) override;
  bool ShouldStop() override { return interrupted_(); }
  bool WantsPaths() const override { return settings_.verbose && !settings_.quiet; }

  // Takes the progress line off the terminal.
  void Finish();

 private:
  Console& console_;
  Messages messages_;
  const format::NameDecoder& names_;
  const Settings& settings_;
  std::function<bool()> interrupted_;
  ProgressLine progress_;
};

}  // namespace btdx::cli
