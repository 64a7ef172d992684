// Writing an archive file safely, the whole job: the file that a path
// names found behind its links and held from before it is read until the
// new archive has its name, so that two runs never build on each other's
// half; the new archive written into a temporary beside it, which takes its
// name in one rename only when complete, with the permissions of the file
// it replaces; the old archive closed before its name is taken. Create,
// update and delete each call it. Nothing is printed: errors come back
// with their kind, and the observer hears the rest.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "create/engine.h"
#include "create/observer.h"
#include "create/plan.h"
#include "create/system_input_tree.h"
#include "format/archive.h"
#include "platform/files/held_file.h"

namespace btdx::create {

class ArchiveFile {
 public:
  // Asked each time the file is found held by another run, before the next
  // try a moment later: false gives up.
  using KeepWaiting = std::function<bool()>;

  // Finds the file that `path` names behind its links and holds it,
  // waiting while another run rewrites it. Nothing need stand there yet.
  // kInvalidArgument when `path` names a folder; kStopped when
  // `keepWaiting` gave up; kRefused for a file of several names (hard
  // links), which a new file in its place would part; the system's error
  // for a link that leads nowhere or a hold refused.
  static Result<ArchiveFile> Hold(const std::filesystem::path& path, const KeepWaiting& keepWaiting);

  // The file itself, behind any links.
  const std::filesystem::path& path() const { return path_; }

  // Reads the archive held, for a rewrite: the archive that Write carries
  // entries from, and closes before the new one takes its name. The
  // reader's error when it cannot be opened.
  Result<const format::Archive*> OpenOld();
  // The archive OpenOld read, or null.
  const format::Archive* old() const { return old_ ? &*old_ : nullptr; }

  // Writes the archive that `plan` describes (its files read from `tree`,
  // null when every entry is carried from the old archive) into a temporary
  // in the file's folder, and gives it the file's name when complete.
  // kWritten once it has its name; otherwise nothing but the old archive
  // is left, and `error` says why when the outcome is kFailed or
  // kFolderRefused.
  Summary Write(const Plan& plan, const InputTree* tree, const Options& options, Observer& observer);
  // The same, carrying entries from `from` (the archive the plan was made
  // from, opened by the caller, which may be this file itself) instead of
  // the one OpenOld read, which is not needed then.
  Summary Write(const Plan& plan, const InputTree* tree, const format::Archive* from, const Options& options,
                Observer& observer);

 private:
  ArchiveFile(std::filesystem::path path, platform::HeldFile held)
      : path_(std::move(path)), held_(std::move(held)) {}

  std::filesystem::path path_;
  platform::HeldFile held_;
  std::optional<format::Archive> old_;
};

// A path that the user gave in full and that lies below `top`, made
// relative to it; any other path as it was given (the plan refuses a full
// path outside the top).
std::string RelativeToTop(const std::string& given, const std::filesystem::path& top);

// The files that `paths` (as the user gave them, relative to `top` or in
// full below it) name in the system's tree at `top`, for an archive at
// `archive` (as the user gave it): the archive itself is never collected.
FileList CollectForArchive(const std::vector<std::string>& paths, const SystemInputTree& tree,
                           const std::filesystem::path& top, const std::filesystem::path& archive,
                           CollectOptions options, Observer& observer);

}  // namespace btdx::create
