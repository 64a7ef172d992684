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
#include <optional>
#include <string>
#include <vector>

#include "create/archive_file.h"
#include "create/plan.h"
#include "create/system_input_tree.h"
#include "create/unchanged_files.h"
#include "extract/system_path_rules.h"
#include "format/entry_picker.h"
#include "create/engine.h"
#include "lib/guarded.h"
#include "lib/memory_tree.h"
#include "lib/options.h"
#include "platform/text/code_page_encoder.h"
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

// The encoder of stored names that the options name: the system's code
// page unless they name one.
Result<platform::CodePageEncoder> EncoderOf(const btdx_options& options) {
  if (options.encoding.empty()) return platform::CodePageEncoder::System();
  const Result<uint32_t> codePage = format::NameDecoder::CodePageOf(options.encoding);
  std::optional<platform::CodePageEncoder> encoder;
  if (codePage) encoder = platform::CodePageEncoder::Open(codePage.value());
  if (!encoder) return Error::Unsupported("this system cannot write names in " + options.encoding);
  return std::move(*encoder);
}

// How create collects files, with the options' patterns and workers;
// `encoder` must outlive the collection.
create::CollectOptions CollectOptionsOf(const btdx_options& options, const platform::CodePageEncoder& encoder) {
  create::CollectOptions collect;
  collect.encode = [&encoder](std::string_view level) { return encoder.Encode(level); };
  collect.backslashSeparates = platform::PathSeparator() == '\\';
  // Names that extract would refuse on this system are refused here.
  collect.pathRules = extract::SystemPathRules(format::NameForm::kStoredBytes);
  collect.listingHelpers = std::min(WorkersOf(options), 4u) - 1;
  for (const std::string& pattern : options.exclude) collect.exclude.emplace_back(pattern);
  for (const std::string& pattern : options.storeMatching) collect.store.emplace_back(pattern);
  return collect;
}

Result<Collected> Collect(std::string_view archive, std::string_view folder, const std::vector<std::string>& paths,
                          const btdx_options& options, WriteObserver& observer) {
  const Result<platform::CodePageEncoder> encoder = EncoderOf(options);
  if (!encoder) return encoder.error();
  const std::filesystem::path top = folder.empty() ? std::filesystem::path(".") : PathOf(folder);
  Collected collected;
  collected.tree = std::make_unique<create::SystemInputTree>(top);
  const Result<create::Node> node = collected.tree->Stat("");
  if (!node) return node.error().Within(std::string(folder));
  if (node->kind != create::NodeKind::kFolder) return Error::NotAFolder(std::string(folder) + ": not a folder");
  create::CollectOptions collect = CollectOptionsOf(options, encoder.value());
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

// An archive being built from the caller's bytes: its files, the settings
// it was made with, and the first error, which every later call returns.
struct btdx_writer {
  explicit btdx_writer(const btdx_options& options) : settings(options) {}
  btdx_options settings;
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
// length that only grows, with zeros, past what was written.
class CallerOutput final : public btdx::create::ArchiveOutput {
 public:
  CallerOutput(btdx_write_at_fn writeAt, void* user) : writeAt_(writeAt), user_(user) {}
  btdx::Status WriteAt(std::span<const char> bytes, uint64_t offset) override {
    if (writeAt_(user_, offset, bytes.data(), bytes.size()) != 0) {
      return Error::Io("the caller's writer failed at offset " + std::to_string(offset));
    }
    end_ = std::max(end_, offset + bytes.size());
    return btdx::Ok();
  }
  btdx::Status CopyStored(const btdx::format::Archive&, const btdx::format::Entry&, uint64_t, uint64_t,
                          const PieceDone&) override {
    return Error::Unsupported("a new archive carries no entries");
  }
  btdx::Status SetLength(uint64_t length) override {
    static const char zeros[4096] = {};
    while (end_ < length) {
      const size_t piece = static_cast<size_t>(std::min<uint64_t>(sizeof zeros, length - end_));
      if (btdx::Status written = WriteAt(std::span(zeros, piece), end_); !written) return written;
    }
    if (end_ > length) return Error::Unsupported("the caller's writer cannot be cut short");
    return btdx::Ok();
  }

 private:
  btdx_write_at_fn writeAt_;
  void* user_;
  uint64_t end_ = 0;
};

// The writer's files collected as create collects a folder's, and planned.
btdx::Result<btdx::create::Plan> PlanOf(btdx_writer& writer, btdx::lib::WriteObserver& observer) {
  if (writer.tree.empty()) return Error::InvalidArgument("nothing to store: an archive needs at least one file");
  const btdx::Result<btdx::platform::CodePageEncoder> encoder = btdx::lib::EncoderOf(writer.settings);
  if (!encoder) return encoder.error();
  btdx::create::FileList files = btdx::create::CollectFiles(
      {"."}, writer.tree, btdx::lib::CollectOptionsOf(writer.settings, encoder.value()), observer);
  if (observer.stopAsked()) return Error::Stopped("the collection of files was stopped");
  if (files.refused) return observer.Refusal();
  return btdx::create::PlanCreate(std::move(files));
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
  if (base != nullptr) {
    return Fail(error, Error::Unsupported("a writer that starts from an archive is not in this version: "
                                          "btdx_update and btdx_delete rewrite archives"));
  }
  return Guarded(error, [&] {
    // Freed by btdx_writer_free.
    *writer = std::make_unique<btdx_writer>(btdx::lib::OptionsOr(options)).release();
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

btdx_status btdx_writer_remove(btdx_writer* writer, const char* const*, const size_t*, size_t, btdx_error** error) {
  if (writer == nullptr) return NullArgument(error, "the writer");
  return Fail(error, Error::Unsupported("a writer holds no archive's entries to remove in this version"));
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
    const btdx::create::Summary written =
        file->Write(plan.value(), &writer->tree, btdx::lib::EngineOptions(writer->settings), observer);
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
        plan.value(), &writer->tree, nullptr, btdx::lib::EngineOptions(writer->settings), output, observer);
    return btdx::lib::Written(written, observer, summary, error);
  });
}

void btdx_writer_free(btdx_writer* writer) { std::unique_ptr<btdx_writer> owned(writer); }

}  // extern "C"
