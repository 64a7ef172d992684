#include "window/job.h"

#include <windows.h>

#include <mutex>
#include <string_view>

#include "btdx/btdx.hpp"
#include "window/archive_file.h"

namespace btdx::window {
namespace {

std::wstring Wide(std::string_view text, UINT codePage, DWORD flags) {
  if (text.empty()) return {};
  const int length = MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// The library's messages are UTF-8.
std::wstring FromUtf8(std::string_view text) { return Wide(text, CP_UTF8, 0); }

std::wstring FileName(const std::filesystem::path& path) { return path.filename().wstring(); }

// The name of the entry that the job works on once `done` are done.
std::wstring CurrentEntry(const ArchiveFile& archive, uint64_t done, uint64_t total) {
  if (done >= total) return {};
  return ShownName(archive.entry(static_cast<uint32_t>(done)).name);
}

std::wstring Count(uint64_t count, const wchar_t* one, const wchar_t* many) {
  return std::to_wstring(count) + L" " + (count == 1 ? one : many);
}

// The options' callbacks, which carry the window's Cancel into the library.
void Listen(btdx::Options& options, const std::atomic<bool>& cancel, JobReport& report,
            const std::function<std::wstring(uint64_t, uint64_t)>& current) {
  options.progress([&cancel, &report, current](const btdx::Progress& progress) {
    if (cancel.load()) return false;
    report.Progress(current ? current(progress.entriesDone, progress.entriesTotal) : std::wstring(),
                    progress.entriesDone, progress.entriesTotal);
    return !cancel.load();
  });
  options.refused([&cancel, &report](std::string_view name, btdx_status, std::string_view reason) {
    if (cancel.load()) return false;
    report.Problem(ShownName(name) + L": " + FromUtf8(reason));
    return true;
  });
}

void Extract(const JobRequest& request, const std::atomic<bool>& cancel, void* cancelEvent, JobReport& report) {
  btdx::Options options;
  ArchiveFile archive = ArchiveFile::Open(request.target, options);
  if (request.holdAt) archive.Hold(*request.holdAt, cancelEvent);
  Listen(options, cancel, report,
         [&archive](uint64_t done, uint64_t total) { return CurrentEntry(archive, done, total); });
  const uint32_t count = archive.size();
  report.Progress(CurrentEntry(archive, 0, count), 0, count);
  const std::filesystem::path folder = OutputOf(request);
  const std::string folderText = btdx::detail::PathText(folder);
  btdx_extract_summary summary{};
  btdx_error* error = nullptr;
  const btdx_status status = btdx_archive_extract(archive.get(), folderText.data(), folderText.size(), nullptr,
                                                  nullptr, 0, options.get(), &summary, &error);
  btdx::detail::Finish(options.thrown(), status, error);
  const std::wstring written = Count(summary.written, L"file written", L"files written");
  if (summary.refused == 0 && summary.untried == 0) {
    report.Finished(Outcome::kDone, written + L" to " + folder.wstring() + L".");
  } else {
    report.Finished(Outcome::kProblems,
                    written + L", " + Count(summary.refused + summary.untried, L"entry", L"entries") +
                        L" not written.");
  }
}

void Check(const JobRequest& request, const std::atomic<bool>& cancel, JobReport& report) {
  btdx::Options options;
  const ArchiveFile archive = ArchiveFile::Open(request.target, options);
  const uint32_t count = archive.size();
  report.Progress({}, 0, 0);  // the check tells of problems only
  struct Heard {
    const std::atomic<bool>& cancel;
    JobReport& report;
  } heard{cancel, report};
  btdx_verify_summary summary{};
  btdx_error* error = nullptr;
  const btdx_status status = btdx_archive_verify(
      archive.get(),
      [](void* user, const btdx_entry* entry, btdx_status, const char* message, size_t length) -> int {
        auto& self = *static_cast<Heard*>(user);
        if (self.cancel.load()) return 1;
        self.report.Problem(L"entry " + std::to_wstring(entry->number) + L" " +
                            ShownName(std::string_view(entry->name, entry->name_length)) + L": " +
                            FromUtf8(std::string_view(message, length)));
        return 0;
      },
      &heard, &summary, &error);
  btdx::detail::Check(status, error);
  const std::wstring line = Count(count, L"entry", L"entries") + L", " + std::to_wstring(summary.damaged) +
                            L" damaged, " + std::to_wstring(summary.unsafe) + L" unsafe.";
  report.Finished(summary.damaged == 0 && summary.unsafe == 0 ? Outcome::kDone : Outcome::kProblems, line);
}

void MakeArchive(const JobRequest& request, const std::atomic<bool>& cancel, JobReport& report) {
  btdx::Options options;
  Listen(options, cancel, report, {});
  const std::filesystem::path archive = OutputOf(request);
  const std::string_view everything[] = {"."};
  const btdx::WriteSummary summary = btdx::Create(archive, request.target, everything, &options);
  report.Finished(Outcome::kDone, Count(summary.entries, L"file", L"files") + L" stored in " + archive.wstring() + L".");
}

}  // namespace

std::filesystem::path OutputOf(const JobRequest& request) {
  const std::filesystem::path& target = request.target;
  switch (request.action) {
    case Action::kExtractHere:
      return target.parent_path();
    case Action::kExtractToFolder: {
      // NAME\ beside NAME.arc; a file without an extension cannot give its
      // own name to a folder beside it.
      std::filesystem::path folder = target.parent_path() / target.stem();
      if (folder == target) folder += L" files";
      return folder;
    }
    case Action::kMakeArchive: {
      std::filesystem::path archive = target;
      if (!archive.has_filename()) archive = archive.parent_path();
      archive += L".arc";
      return archive;
    }
    case Action::kCheck:
      break;
  }
  return {};
}

std::wstring ShownName(std::string_view bytes) {
  std::wstring wide = Wide(bytes, CP_UTF8, MB_ERR_INVALID_CHARS);
  if (wide.empty() && !bytes.empty()) wide = Wide(bytes, CP_ACP, 0);
  return wide;
}

void RunJob(const JobRequest& request, const std::atomic<bool>& cancel, void* cancelEvent, JobReport& report) {
  try {
    switch (request.action) {
      case Action::kExtractHere:
      case Action::kExtractToFolder:
        Extract(request, cancel, cancelEvent, report);
        break;
      case Action::kCheck:
        Check(request, cancel, report);
        break;
      case Action::kMakeArchive:
        MakeArchive(request, cancel, report);
        break;
    }
  } catch (const btdx::Error& error) {
    if (error.code() == BTDX_ERR_STOPPED || cancel.load()) {
      report.Finished(Outcome::kCancelled, L"Cancelled.");
      return;
    }
    // One sentence, the library's: "NAME: what is wrong".
    report.Problem(FileName(request.target) + L": " + FromUtf8(error.what()));
    report.Finished(Outcome::kFailed, L"Nothing was done.");
  } catch (const std::exception& error) {
    report.Problem(FileName(request.target) + L": " + FromUtf8(error.what()));
    report.Finished(Outcome::kFailed, L"Nothing was done.");
  }
}

}  // namespace btdx::window
