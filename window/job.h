// What the window does: one job (extract, check, or make an archive), run
// on a worker thread over the library's public interface. The job prints
// nothing and touches no window: it tells a JobReport what it sees, from
// its own thread, and the window shows it.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace btdx::window {

enum class Action { kExtractHere, kExtractToFolder, kCheck, kMakeArchive };

struct JobRequest {
  Action action = Action::kCheck;
  std::filesystem::path target;  // the archive, or the folder to archive
  // Held entries (a documented mechanism of the tests, see
  // window/archive_file.h): the job waits at this entry until Cancel.
  std::optional<uint32_t> holdAt;
};

// Where the job puts its files: the folder for an extraction, the archive
// for a new one; empty for a check.
std::filesystem::path OutputOf(const JobRequest& request);

// How a job ended.
enum class Outcome { kDone, kProblems, kFailed, kCancelled };

// Told from the worker thread; each call must be safe to make while the
// window thread reads what the last one said.
class JobReport {
 public:
  virtual ~JobReport() = default;
  // `current` is the entry being worked on (empty when unknown); a total
  // of 0 means the amount of work is not known.
  virtual void Progress(const std::wstring& current, uint64_t done, uint64_t total) = 0;
  // One problem, worded as the library words it.
  virtual void Problem(const std::wstring& line) = 0;
  // The end: what happened, in one line for the window.
  virtual void Finished(Outcome outcome, const std::wstring& summary) = 0;
};

// Runs the job to its end; `cancel` is set by the window and `cancelEvent`
// (a handle of the system, as a pointer) is signalled with it, for waits.
void RunJob(const JobRequest& request, const std::atomic<bool>& cancel, void* cancelEvent, JobReport& report);

// A name of the archive's bytes as the window shows it: UTF-8 when the
// bytes are UTF-8, else the system's code page.
std::wstring ShownName(std::string_view bytes);

}  // namespace btdx::window

namespace btdx::window {

// The window program's exit code for each outcome; kDeclined: the user
// would not replace an archive, and nothing was done.
inline constexpr int kExitDone = 0, kExitProblems = 1, kExitFailed = 2, kExitCancelled = 3, kExitDeclined = 4;

}  // namespace btdx::window
