// Writing archives as create, update and delete do: the engine of
// src/create collects the files below a folder, plans, and writes the
// archive file safely (a temporary that takes the archive's name only when
// complete); the caller's callbacks hear of progress and refusals. The
// writer of the caller's own bytes collects them as create collects a
// folder, from a tree in memory, and writes to a path or to the caller's
// writer.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "create/archive_file.h"
#include "create/plan.h"
#include "create/system_collect_options.h"
#include "create/system_input_tree.h"
#include "create/unchanged_files.h"
#include "extract/system_path_rules.h"
#include "format/entry_picker.h"
#include "format/source_copy.h"
#include "create/engine.h"
#include "lib/archive_handle.h"
#include "lib/guarded.h"
#include "lib/memory_tree.h"
#include "lib/options.h"
#include "platform/files/file.h"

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

// How create collects files, with the options' encoding, patterns and
// workers: the commands' way, with the system's path rules.
Result<create::CollectOptions> CollectOptionsOf(const btdx_options& options) {
  Result<create::SystemCollectOptions> collecting = create::CollectOptionsForSystem(
      {options.encoding, WorkersOf(options), options.exclude, options.storeMatching,
       // Names that extract would refuse on this system are refused here.
       extract::SystemPathRules(format::NameForm::kStoredBytes)});
  if (!collecting) return collecting.error();
  return std::move(collecting->options);
}

Result<Collected> Collect(std::string_view archive, std::string_view folder, const std::vector<std::string>& paths,
                          const btdx_options& options, WriteObserver& observer) {
  Result<create::CollectOptions> collect = CollectOptionsOf(options);
  if (!collect) return collect.error();
  const std::filesystem::path top = folder.empty() ? std::filesystem::path(".") : PathOf(folder);
  Collected collected;
  collected.tree = std::make_unique<create::SystemInputTree>(top);
  const Result<create::Node> node = collected.tree->Stat("");
  if (!node) return node.error().Within(std::string(folder));
  if (node->kind != create::NodeKind::kFolder) return Error::NotAFolder(std::string(folder) + ": not a folder");
  collected.files = create::CollectForArchive(paths, *collected.tree, top, PathOf(archive),
                                              std::move(collect).value(), observer);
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

// An archive being built from the caller's bytes: the archive it starts
// from, if any, and which of its entries are left out; its files; the
// settings it was made with; and the first error, which every later call
// returns.
struct btdx_writer {
  btdx_writer(const btdx_options& options, const btdx_archive* from)
      : settings(options), base(from), removed(from != nullptr ? from->archive.entryCount() : 0, false) {}
  btdx_options settings;
  const btdx_archive* base;  // borrowed; null for a new archive
  std::vector<bool> removed;  // by the base's positions
  btdx::lib::MemoryTree tree;
  std::optional<Error> sticky;
  bool finished = false;
};

namespace {

bool ValidPath(const char* path, size_t length) { return path != nullptr && length > 0; }

// The writer's sticky error, or why it takes no more calls.
std::optional<Error> Refusing(const btdx_writer& writer) {
  if (writer.sticky) return writer.sticky;
  if (writer.finished) return Error::InvalidArgument("the writer has finished already");
  return std::nullopt;
}

btdx_status Keep(btdx_writer& writer, const Error& error, btdx_error** out) {
  writer.sticky = error;
  return Fail(out, error);
}

// The caller's writer as the engine's output: writes at offsets, and a
// length that only grows, with zeros, past what was written. The engine
// may write from several threads; the caller's writer is called by one at
// a time.
class CallerOutput final : public btdx::create::ArchiveOutput {
 public:
  CallerOutput(btdx_write_at_fn writeAt, void* user) : writeAt_(writeAt), user_(user) {}
  btdx::Status WriteAt(std::span<const char> bytes, uint64_t offset) override {
    const std::lock_guard lock(mutex_);
    return Put(bytes, offset);
  }
  // Entries carried from the archive the writer started from, through a
  // buffer: the caller's writer is no file the system can copy into.
  btdx::Status CopyStored(const btdx::format::Archive& archive, const btdx::format::Entry& first, uint64_t count,
                          uint64_t offset, const PieceDone& pieceDone) override {
    const btdx::format::Archive::StoredRange stored = archive.StoredBytes(first);
    return btdx::format::CopyThroughBuffer(
        stored.source, stored.offset, count, offset,
        [this](std::span<const char> bytes, uint64_t at) { return WriteAt(bytes, at); }, pieceDone);
  }
  btdx::Status SetLength(uint64_t length) override {
    const std::lock_guard lock(mutex_);
    static const char zeros[4096] = {};
    while (end_ < length) {
      const size_t piece = static_cast<size_t>(std::min<uint64_t>(sizeof zeros, length - end_));
      if (btdx::Status written = Put(std::span(zeros, piece), end_); !written) return written;
    }
    if (end_ > length) return Error::Unsupported("the caller's writer cannot be cut short");
    return btdx::Ok();
  }

 private:
  btdx::Status Put(std::span<const char> bytes, uint64_t offset) {
    if (writeAt_(user_, offset, bytes.data(), bytes.size()) != 0) {
      return Error::Io("the caller's writer failed at offset " + std::to_string(offset));
    }
    end_ = std::max(end_, offset + bytes.size());
    return btdx::Ok();
  }

  std::mutex mutex_;
  btdx_write_at_fn writeAt_;
  void* user_;
  uint64_t end_ = 0;
};

const btdx::format::Archive* BaseOf(const btdx_writer& writer) {
  return writer.base != nullptr ? &writer.base->archive : nullptr;
}

// The writer's files collected as create collects a folder's, and planned:
// a new archive of them, or, over the base, as `btdx delete` of the
// entries removed and then `btdx update` with the files give it (files
// that hold the bytes of the entries they replace carry those entries).
btdx::Result<btdx::create::Plan> PlanOf(btdx_writer& writer, btdx::lib::WriteObserver& observer) {
  if (writer.base == nullptr && writer.tree.empty()) {
    return Error::InvalidArgument("nothing to store: an archive needs at least one file");
  }
  btdx::create::FileList files;
  if (!writer.tree.empty()) {
    btdx::Result<btdx::create::CollectOptions> collect = btdx::lib::CollectOptionsOf(writer.settings);
    if (!collect) return collect.error();
    files = btdx::create::CollectFiles({"."}, writer.tree, collect.value(), observer);
    if (observer.stopAsked()) return Error::Stopped("the collection of files was stopped");
    if (files.refused) return observer.Refusal();
  }
  if (writer.base == nullptr) return btdx::create::PlanCreate(std::move(files));
  const btdx::format::Archive& base = writer.base->archive;
  btdx::Result<btdx::create::Plan> plan = btdx::create::PlanRewrite(
      base, [&writer](const btdx::format::Entry& entry) { return writer.removed[entry.position]; },
      std::move(files));
  if (!plan) return plan.error();
  const btdx::create::UnchangedCount unchanged = btdx::create::CarryUnchanged(
      plan.value(), writer.tree, base, btdx::lib::WorkersOf(writer.settings), observer);
  if (unchanged.stopped) return Error::Stopped("the writing was stopped");
  return plan;
}

// A file of the tree as delete's patterns see an entry's name: "\\"
// between its levels.
std::string AsStored(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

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

btdx_status btdx_writer_new(const btdx_archive* base, const btdx_options* options, btdx_writer** writer,
                            btdx_error** error) {
  if (writer == nullptr) return NullArgument(error, "the place for the writer");
  return Guarded(error, [&] {
    // Freed by btdx_writer_free.
    *writer = std::make_unique<btdx_writer>(btdx::lib::OptionsOr(options), base).release();
    return BTDX_OK;
  });
}

btdx_status btdx_writer_add_memory(btdx_writer* writer, const char* name, size_t name_length, const void* data,
                                   size_t size, btdx_error** error) {
  if (writer == nullptr) return NullArgument(error, "the writer");
  if (!btdx::lib::ValidBytes(name, name_length)) return NullArgument(error, "the name");
  if (!btdx::lib::ValidBytes(data, size)) return NullArgument(error, "the bytes");
  return Guarded(error, [&] {
    if (const std::optional<Error> refusing = Refusing(*writer)) return Fail(error, *refusing);
    const btdx::Status added = writer->tree.AddBytes(std::string_view(name, name_length),
                                                     std::span(static_cast<const char*>(data), size));
    return added ? BTDX_OK : Keep(*writer, added.error(), error);
  });
}

btdx_status btdx_writer_add_reader(btdx_writer* writer, const char* name, size_t name_length, uint64_t size,
                                   btdx_read_at_fn read_at, btdx_release_fn release, void* user,
                                   btdx_error** error) {
  if (writer == nullptr || read_at == nullptr || !btdx::lib::ValidBytes(name, name_length)) {
    if (release != nullptr) release(user);
    return NullArgument(error, writer == nullptr ? "the writer" : read_at == nullptr ? "the reader" : "the name");
  }
  return Guarded(error, [&] {
    if (const std::optional<Error> refusing = Refusing(*writer)) {
      if (release != nullptr) release(user);
      return Fail(error, *refusing);
    }
    const btdx::Status added =
        writer->tree.AddReader(std::string_view(name, name_length), size, read_at, release, user);
    return added ? BTDX_OK : Keep(*writer, added.error(), error);
  });
}

btdx_status btdx_writer_remove(btdx_writer* writer, const char* const* patterns, const size_t* pattern_lengths,
                               size_t pattern_count, btdx_error** error) {
  if (writer == nullptr) return NullArgument(error, "the writer");
  return Guarded(error, [&] {
    if (const std::optional<Error> refusing = Refusing(*writer)) return Fail(error, *refusing);
    // Refused as a whole, as `btdx delete` refuses: the writer stays as it
    // was and takes further calls.
    const btdx::Result<std::vector<std::string>> picked =
        btdx::lib::Strings(patterns, pattern_lengths, pattern_count, "the patterns");
    if (!picked) return Fail(error, picked.error());
    if (picked->empty()) return Fail(error, Error::InvalidArgument("no pattern: a removal needs at least one"));
    btdx::format::EntryPicker picker(picked.value());
    std::vector<uint32_t> entries;
    size_t left = 0;
    if (const btdx::format::Archive* base = BaseOf(*writer)) {
      for (uint32_t i = 0; i < base->entryCount(); ++i) {
        if (writer->removed[i]) continue;
        if (picker.Picks(base->entry(i).name)) {
          entries.push_back(i);
        } else {
          ++left;
        }
      }
    }
    std::vector<std::string> files;
    for (std::string& path : writer->tree.Paths()) {
      if (picker.Picks(AsStored(path))) {
        files.push_back(std::move(path));
      } else {
        ++left;
      }
    }
    const std::vector<std::string> unmatched = picker.Unmatched();
    if (!unmatched.empty()) return Fail(error, Error::NotFound("no entry matches " + unmatched.front()));
    if (left == 0) {
      return Fail(error, Error::InvalidArgument("the removal would leave no entry, and an archive needs one"));
    }
    for (const uint32_t i : entries) writer->removed[i] = true;
    for (const std::string& path : files) writer->tree.Remove(path);
    return BTDX_OK;
  });
}

btdx_status btdx_writer_finish(btdx_writer* writer, const char* path, size_t path_length,
                               btdx_write_summary* summary, btdx_error** error) {
  if (writer == nullptr) return NullArgument(error, "the writer");
  if (!ValidPath(path, path_length)) return NullArgument(error, "the path");
  return Guarded(error, [&] {
    if (const std::optional<Error> refusing = Refusing(*writer)) return Fail(error, *refusing);
    writer->finished = true;
    btdx::lib::WriteObserver observer(writer->settings);
    const btdx::Result<btdx::create::Plan> plan = PlanOf(*writer, observer);
    if (!plan) return Keep(*writer, plan.error(), error);
    const std::string_view target(path, path_length);
    btdx::Result<btdx::create::ArchiveFile> file = btdx::lib::Hold(target, writer->settings);
    if (!file) return Keep(*writer, file.error().Within(std::string(target)), error);
    // The base's entries are copied from the base itself, also when it is
    // the archive at `path`: the new archive takes that name only once
    // complete, and the base goes on reading the bytes it opened.
    const btdx::create::Summary written = file->Write(plan.value(), &writer->tree, BaseOf(*writer),
                                                      btdx::lib::EngineOptions(writer->settings), observer);
    return btdx::lib::Written(written, observer, summary, error);
  });
}

btdx_status btdx_writer_finish_to(btdx_writer* writer, btdx_write_at_fn write_at, void* user,
                                  btdx_write_summary* summary, btdx_error** error) {
  if (writer == nullptr) return NullArgument(error, "the writer");
  if (write_at == nullptr) return NullArgument(error, "the caller's writer");
  return Guarded(error, [&] {
    if (const std::optional<Error> refusing = Refusing(*writer)) return Fail(error, *refusing);
    writer->finished = true;
    btdx::lib::WriteObserver observer(writer->settings);
    const btdx::Result<btdx::create::Plan> plan = PlanOf(*writer, observer);
    if (!plan) return Keep(*writer, plan.error(), error);
    CallerOutput output(write_at, user);
    const btdx::create::Summary written = btdx::create::WriteArchive(
        plan.value(), &writer->tree, BaseOf(*writer), btdx::lib::EngineOptions(writer->settings), output, observer);
    return btdx::lib::Written(written, observer, summary, error);
  });
}

void btdx_writer_free(btdx_writer* writer) { std::unique_ptr<btdx_writer> owned(writer); }

}  // extern "C"
