// How btdx extract tells what it does: the paths written with -v on
// standard output, a message for the first entry refused for each cause
// (for every one with -v, and for each damaged entry, whose reason is its
// own) and a closing line that counts them by cause,
// the progress line on a terminal, and Ctrl-C (or the end of the session)
// as a request to stop.
#pragma once

#include <functional>
#include <string>

#include "btdx/btdx.hpp"
#include "cli/cause_tally.h"
#include "cli/clock.h"
#include "cli/console.h"
#include "cli/messages.h"
#include "cli/progress_line.h"

namespace btdx::cli {

class ExtractReport final {
 public:
  struct Settings {
    bool verbose = false;
    bool quiet = false;
    std::string archiveShown;  // the archive as messages name it
  };
  // `archive` shows names in messages; `interrupted` tells whether the
  // user asked to stop. Everything given must outlive the report.
  ExtractReport(Console& console, const btdx::Archive& archive, const Settings& settings, const Clock& clock,
                std::function<bool()> interrupted);

  // The library's events of an extraction, told to this report.
  btdx::ExtractEvents Events();

  void EntryWritten(const btdx::Entry& entry, std::string_view path);
  void EntryRefused(const btdx::Entry& entry, std::string_view reason, std::string_view cause, bool damaged);
  // With -v, a message for each: it is no path written.
  void EntryKept(const btdx::Entry& entry, std::string_view path);
  void Progress(const btdx::Progress& progress);
  bool WantsPaths() const { return settings_.verbose && !settings_.quiet; }

  // Takes the progress line off the terminal and closes a run that left
  // entries unwritten (or was stopped) with one line that counts them by
  // cause; a run that wrote all, on a terminal, with one that says how
  // much in what time.
  void Finish(const btdx::ExtractSummary& summary, bool stopped);

 private:
  Console& console_;
  Messages messages_;
  const btdx::Archive& archive_;
  const Settings& settings_;
  std::function<bool()> interrupted_;
  ProgressLine progress_;
  CauseTally refusals_;
  uint64_t untold_ = 0;  // refusals not shown one by one
  uint64_t bytesWritten_ = 0;
};

}  // namespace btdx::cli
