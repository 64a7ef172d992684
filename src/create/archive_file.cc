#include "create/archive_file.h"

#include <utility>

#include "create/system_archive_output.h"
#include "platform/process/program_arguments.h"

namespace btdx::create {
namespace {

std::string Utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string GenericUtf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

Result<ArchiveFile> ArchiveFile::Hold(const std::filesystem::path& path, const KeepWaiting& keepWaiting) {
  if (!path.has_filename()) return Error::InvalidArgument("names a folder, not an archive");
  Result<std::filesystem::path> behind = platform::FileBehindLinks(path);
  if (!behind) return behind.error();
  std::filesystem::path file = std::move(behind).value();
  Result<platform::HeldFile> holding = platform::HeldFile::Hold(file, keepWaiting);
  if (!holding && holding.error().code == ErrorCode::kStopped) return Error::Stopped("interrupted");
  if (!holding) return Error::Io("cannot hold it for the rewrite: " + holding.error().message);
  platform::HeldFile held = std::move(holding).value();
  if (held.names() > 1) {
    return Error::Refused("is one file under " + std::to_string(held.names()) +
                          " names (hard links): a new archive would take the place of this name "
                          "alone, the others keeping the old one");
  }
  return ArchiveFile(std::move(file), std::move(held));
}

Result<const format::Archive*> ArchiveFile::OpenOld() {
  Result<format::Archive> archive = format::Archive::Open(path_);
  if (!archive) return archive.error();
  old_.emplace(std::move(archive).value());
  return &*old_;
}

Summary ArchiveFile::Write(const Plan& plan, const InputTree* tree, const Options& options,
                           Observer& observer) {
  return Write(plan, tree, old(), options, observer);
}

Summary ArchiveFile::Write(const Plan& plan, const InputTree* tree, const format::Archive* from,
                           const Options& options, Observer& observer) {
  Summary failed;
  const auto fail = [&failed](Summary::Outcome outcome, Error error) {
    failed.outcome = outcome;
    failed.error = std::move(error);
    return failed;
  };
  const std::filesystem::path folder = path_.has_parent_path() ? path_.parent_path() : ".";
  Result<SystemArchiveOutput> output = SystemArchiveOutput::Create(folder);
  if (!output) {
    return fail(Summary::Outcome::kFolderRefused, output.error().Within("cannot write in its folder"));
  }
  const Summary summary = WriteArchive(plan, tree, from, options, output.value(), observer);
  if (summary.outcome != Summary::Outcome::kWritten) return summary;
  if (Status passed = output->TakeAccessOf(held_); !passed) {
    return fail(Summary::Outcome::kFailed, passed.error());
  }
  // Another run of btdx waits for the hold; anything else that changed the
  // file meanwhile would lose its change to the new archive.
  if (held_.holds() && !held_.StillAt(path_)) {
    return fail(Summary::Outcome::kFailed, Error::Refused("changed while it was being rewritten: left as it is"));
  }
  old_.reset();  // closed before its name is taken
  if (Status named = output->Commit(Utf8Of(path_.filename())); !named) {
    return fail(Summary::Outcome::kFailed, named.error().Within("cannot write"));
  }
  return summary;
}

std::string RelativeToTop(const std::string& given, const std::filesystem::path& top) {
  const std::filesystem::path path = platform::PathOfArgument(given);
  if (!path.is_absolute()) return given;
  std::error_code error;
  const std::filesystem::path base = std::filesystem::absolute(top, error).lexically_normal();
  if (error) return given;
  const std::filesystem::path relative = path.lexically_normal().lexically_relative(base);
  if (relative.empty() || *relative.begin() == "..") return given;
  return GenericUtf8Of(relative);
}

FileList CollectForArchive(const std::vector<std::string>& paths, const SystemInputTree& tree,
                           const std::filesystem::path& top, const std::filesystem::path& archive,
                           CollectOptions options, Observer& observer) {
  std::vector<std::string> below;
  below.reserve(paths.size());
  for (const std::string& path : paths) below.push_back(RelativeToTop(path, top));
  options.archive = IdentifyFile(archive);
  return CollectFiles(below, tree, options, observer);
}

}  // namespace btdx::create
