// Writing archives as create, update and delete do: the engine of
// src/create collects the files below a folder, plans, and writes the
// archive file safely (a temporary that takes the archive's name only when
// complete); the caller's callbacks hear of progress and refusals. The
// writer of the caller's own bytes is declared, and says that it is not in
// this build yet.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "create/archive_file.h"
#include "create/plan.h"
#include "create/system_input_tree.h"
#include "create/unchanged_files.h"
#include "extract/system_path_rules.h"
#include "format/entry_picker.h"
#include "lib/guarded.h"
#include "lib/options.h"
#include "platform/code_page_encoder.h"
#include "platform/file.h"

using btdx::Error;
using btdx::lib::Fail;
using btdx::lib::Guarded;
using btdx::lib::NullArgument;

namespace btdx::lib {
namespace {

// The engine's news, told to the caller's callbacks; the first refusal is
// kept for the error's message.
class WriteObserver final : public create::Observer {
 public:
  explicit WriteObserver(const btdx_options& options) : options_(options) {}

  void FileRefused(const std::string& path, const std::string& reason) override {
    ++refused_;
    if (firstRefusal_.empty()) firstRefusal_ = path + ": " + reason;
    if (options_.refused == nullptr || stop_) return;
    if (options_.refused(options_.refusedUser, path.data(), path.size(), BTDX_ERR_REFUSED, reason.data(),
                         reason.size()) != 0) {
      stop_ = true;
    }
  }
  void Progress(const create::ProgressCounts& counts) override {
    if (options_.progress == nullptr || stop_) return;
    if (options_.progress(options_.progressUser, counts.entriesDone, counts.entriesTotal, counts.bytesDone,
                          counts.bytesTotal) != 0) {
      stop_ = true;
    }
  }
  bool ShouldStop() override { return stop_; }
  bool stopAsked() const { return stop_; }
  uint64_t refused() const { return refused_; }

  // Why the files could not all go in.
  Error Refusal() const {
    return Error::Refused(std::to_string(refused_) + (refused_ == 1 ? " file" : " files") +
                          " refused, no archive written: " + firstRefusal_);
  }

 private:
  const btdx_options& options_;
  std::atomic<bool> stop_{false};
  uint64_t refused_ = 0;
  std::string firstRefusal_;
};

std::filesystem::path PathOf(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

Result<std::vector<std::string>> Strings(const char* const* items, const size_t* lengths, size_t count,
                                         const char* what) {
  if (count > 0 && (items == nullptr || lengths == nullptr)) return Error::InvalidArgument(std::string(what) + " is null");
  std::vector<std::string> strings;
  strings.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    if (!ValidBytes(items[i], lengths[i])) return Error::InvalidArgument(std::string(what) + " holds a null one");
    strings.emplace_back(items[i], lengths[i]);
  }
  return strings;
}

create::Options EngineOptions(const btdx_options& options) {
  create::Options engine;
  engine.level = options.level;
  engine.store = options.store;
  engine.workers = WorkersOf(options);
  return engine;
}

// The files below `folder` that `paths` name, collected as create and
// update collect them, for the archive at `archive`.
struct Collected {
  std::unique_ptr<create::SystemInputTree> tree;
  create::FileList files;
};

Result<Collected> Collect(std::string_view archive, std::string_view folder, const std::vector<std::string>& paths,
                          const btdx_options& options, WriteObserver& observer) {
  std::optional<platform::CodePageEncoder> encoder;
  if (options.encoding.empty()) {
    encoder = platform::CodePageEncoder::System();
  } else {
    const Result<uint32_t> codePage = format::NameDecoder::CodePageOf(options.encoding);
    if (codePage) encoder = platform::CodePageEncoder::Open(codePage.value());
    if (!encoder) return Error::Unsupported("this system cannot write names in " + options.encoding);
  }
  const std::filesystem::path top = folder.empty() ? std::filesystem::path(".") : PathOf(folder);
  Collected collected;
  collected.tree = std::make_unique<create::SystemInputTree>(top);
  const Result<create::Node> node = collected.tree->Stat("");
  if (!node) return node.error().Within(std::string(folder));
  if (node->kind != create::NodeKind::kFolder) return Error::NotAFolder(std::string(folder) + ": not a folder");
  create::CollectOptions collect;
  collect.encode = [&encoder](std::string_view level) { return encoder->Encode(level); };
  collect.backslashSeparates = platform::PathSeparator() == '\\';
  collect.pathRules = extract::SystemPathRules(format::NameForm::kStoredBytes);
  collect.listingHelpers = std::min(WorkersOf(options), 4u) - 1;
  for (const std::string& pattern : options.exclude) collect.exclude.emplace_back(pattern);
  for (const std::string& pattern : options.storeMatching) collect.store.emplace_back(pattern);
  collected.files =
      create::CollectForArchive(paths, *collected.tree, top, PathOf(archive), std::move(collect), observer);
  if (observer.stopAsked()) return Error::Stopped("the collection of files was stopped");
  if (collected.files.refused) return observer.Refusal();
  if (collected.files.files.empty()) return Error::InvalidArgument("nothing to store: the paths name no file");
  return collected;
}

Result<create::ArchiveFile> Hold(std::string_view archive, const btdx_options& options) {
  // While another run rewrites the archive: asks the caller's progress
  // whether to wait on.
  return create::ArchiveFile::Hold(PathOf(archive), [&options] {
    return options.progress == nullptr || options.progress(options.progressUser, 0, 0, 0, 0) == 0;
  });
}

btdx_status Written(const create::Summary& summary, const WriteObserver& observer, btdx_write_summary* out,
                    btdx_error** error) {
  if (out != nullptr) *out = {summary.entries, summary.bytesIn, summary.archiveSize, observer.refused()};
  switch (summary.outcome) {
    case create::Summary::Outcome::kWritten:
      if (observer.stopAsked()) return Fail(error, Error::Stopped("stopped, after the archive was written"));
      return BTDX_OK;
    case create::Summary::Outcome::kRefused: return Fail(error, observer.Refusal());
    case create::Summary::Outcome::kStopped: return Fail(error, Error::Stopped("the writing was stopped"));
    case create::Summary::Outcome::kFailed:
    case create::Summary::Outcome::kFolderRefused: break;
  }
  return Fail(error, summary.error);
}

}  // namespace
}  // namespace btdx::lib

struct btdx_writer {};

namespace {

btdx_status NotYet(btdx_error** error) {
  return Fail(error, Error::Unsupported("the writer of the caller's bytes is not in this build of the library yet"));
}

bool ValidPath(const char* path, size_t length) { return path != nullptr && length > 0; }

}  // namespace

extern "C" {

btdx_status btdx_create(const char* archive, size_t archive_length, const char* folder, size_t folder_length,
                        const char* const* paths, const size_t* path_lengths, size_t path_count,
                        const btdx_options* options, btdx_write_summary* summary, btdx_error** error) {
  if (!ValidPath(archive, archive_length)) return NullArgument(error, "the archive's path");
  if (!btdx::lib::ValidBytes(folder, folder_length)) return NullArgument(error, "the folder");
  return Guarded(error, [&] {
    const btdx::Result<std::vector<std::string>> given =
        btdx::lib::Strings(paths, path_lengths, path_count, "the paths");
    if (!given) return Fail(error, given.error());
    const btdx_options& settings = btdx::lib::OptionsOr(options);
    const std::string_view target(archive, archive_length);
    btdx::lib::WriteObserver observer(settings);
    btdx::Result<btdx::lib::Collected> collected =
        btdx::lib::Collect(target, std::string_view(folder, folder_length), given.value(), settings, observer);
    if (!collected) return Fail(error, collected.error());
    const btdx::create::Plan plan = btdx::create::PlanCreate(std::move(collected->files));
    btdx::Result<btdx::create::ArchiveFile> file = btdx::lib::Hold(target, settings);
    if (!file) return Fail(error, file.error().Within(std::string(target)));
    const btdx::create::Summary written =
        file->Write(plan, collected->tree.get(), btdx::lib::EngineOptions(settings), observer);
    return btdx::lib::Written(written, observer, summary, error);
  });
}

btdx_status btdx_update(const char* archive, size_t archive_length, const char* folder, size_t folder_length,
                        const char* const* paths, const size_t* path_lengths, size_t path_count,
                        const btdx_options* options, btdx_write_summary* summary, btdx_error** error) {
  if (!ValidPath(archive, archive_length)) return NullArgument(error, "the archive's path");
  if (!btdx::lib::ValidBytes(folder, folder_length)) return NullArgument(error, "the folder");
  return Guarded(error, [&] {
    const btdx::Result<std::vector<std::string>> given =
        btdx::lib::Strings(paths, path_lengths, path_count, "the paths");
    if (!given) return Fail(error, given.error());
    const btdx_options& settings = btdx::lib::OptionsOr(options);
    const std::string_view target(archive, archive_length);
    // Held before it is read: a run that rewrites it meanwhile is waited for.
    btdx::Result<btdx::create::ArchiveFile> file = btdx::lib::Hold(target, settings);
    if (!file) return Fail(error, file.error().Within(std::string(target)));
    const btdx::Result<const btdx::format::Archive*> old = file->OpenOld();
    if (!old) return Fail(error, old.error().Within(std::string(target)));
    btdx::lib::WriteObserver observer(settings);
    btdx::Result<btdx::lib::Collected> collected =
        btdx::lib::Collect(target, std::string_view(folder, folder_length), given.value(), settings, observer);
    if (!collected) return Fail(error, collected.error());
    btdx::Result<btdx::create::Plan> plan = btdx::create::PlanUpdate(*old.value(), std::move(collected->files));
    if (!plan) return Fail(error, plan.error().Within(std::string(target)));
    const btdx::create::Options engine = btdx::lib::EngineOptions(settings);
    // Files that hold their entries' bytes are not deflated again; when none
    // changed, the archive is left as it is.
    const btdx::create::UnchangedCount unchanged =
        btdx::create::CarryUnchanged(plan.value(), *collected->tree, *old.value(), engine.workers, observer);
    if (unchanged.stopped) return Fail(error, Error::Stopped("the update was stopped"));
    if (btdx::create::RewritesToSame(plan.value(), *old.value())) {
      if (summary != nullptr) {
        *summary = {old.value()->entryCount(), 0, old.value()->fileSize(), 0};
        for (uint32_t i = 0; i < old.value()->entryCount(); ++i) summary->bytes_in += old.value()->entry(i).size;
      }
      return BTDX_OK;
    }
    const btdx::create::Summary written = file->Write(plan.value(), collected->tree.get(), engine, observer);
    return btdx::lib::Written(written, observer, summary, error);
  });
}

btdx_status btdx_delete(const char* archive, size_t archive_length, const char* const* patterns,
                        const size_t* pattern_lengths, size_t pattern_count, const btdx_options* options,
                        btdx_write_summary* summary, btdx_error** error) {
  if (!ValidPath(archive, archive_length)) return NullArgument(error, "the archive's path");
  return Guarded(error, [&] {
    const btdx::Result<std::vector<std::string>> picked =
        btdx::lib::Strings(patterns, pattern_lengths, pattern_count, "the patterns");
    if (!picked) return Fail(error, picked.error());
    if (picked->empty()) return Fail(error, Error::InvalidArgument("no pattern: delete needs at least one"));
    const btdx_options& settings = btdx::lib::OptionsOr(options);
    const std::string_view target(archive, archive_length);
    btdx::Result<btdx::create::ArchiveFile> file = btdx::lib::Hold(target, settings);
    if (!file) return Fail(error, file.error().Within(std::string(target)));
    const btdx::Result<const btdx::format::Archive*> old = file->OpenOld();
    if (!old) return Fail(error, old.error().Within(std::string(target)));
    btdx::format::EntryPicker picker(picked.value());
    btdx::Result<btdx::create::Plan> plan = btdx::create::PlanDelete(
        *old.value(), [&](const btdx::format::Entry& entry) { return picker.Picks(entry.name); });
    const std::vector<std::string> unmatched = picker.Unmatched();
    if (!unmatched.empty()) return Fail(error, Error::NotFound("no entry matches " + unmatched.front()));
    if (!plan) return Fail(error, plan.error().Within(std::string(target)));
    if (plan->entries.empty()) {
      return Fail(error, Error::InvalidArgument("the deletion would leave no entry, and an archive needs one"));
    }
    btdx::lib::WriteObserver observer(settings);
    // Every entry is carried: no tree is read.
    const btdx::create::Summary written =
        file->Write(plan.value(), nullptr, btdx::lib::EngineOptions(settings), observer);
    return btdx::lib::Written(written, observer, summary, error);
  });
}

btdx_status btdx_writer_new(const btdx_archive*, const btdx_options*, btdx_writer**, btdx_error** error) {
  return NotYet(error);
}

btdx_status btdx_writer_add_memory(btdx_writer*, const char*, size_t, const void*, size_t, btdx_error** error) {
  return NotYet(error);
}

btdx_status btdx_writer_add_reader(btdx_writer*, const char*, size_t, uint64_t, btdx_read_at_fn,
                                   btdx_release_fn release, void* user, btdx_error** error) {
  if (release != nullptr) release(user);
  return NotYet(error);
}

btdx_status btdx_writer_remove(btdx_writer*, const char* const*, const size_t*, size_t, btdx_error** error) {
  return NotYet(error);
}

btdx_status btdx_writer_finish(btdx_writer*, const char*, size_t, btdx_write_summary*, btdx_error** error) {
  return NotYet(error);
}

btdx_status btdx_writer_finish_to(btdx_writer*, btdx_write_at_fn, void*, btdx_write_summary*, btdx_error** error) {
  return NotYet(error);
}

void btdx_writer_free(btdx_writer* writer) { std::unique_ptr<btdx_writer> owned(writer); }

}  // extern "C"
