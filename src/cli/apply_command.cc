#include "cli/apply_command.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "cli/clock.h"
#include "cli/create_command.h"
#include "cli/delete_command.h"
#include "cli/exit_code.h"
#include "cli/messages.h"
#include "format/archive.h"
#include "format/entry_picker.h"
#include "platform/process/interrupt_watch.h"
#include "platform/process/program_arguments.h"
#include "platform/trees/mounted_tree.h"
#include "platform/trees/write_folder.h"

namespace btdx::cli {
namespace {

namespace fs = std::filesystem;

// One line of DIR/archives: "SIZE SECONDS.NANOSECONDS PATH".
struct Recorded {
  std::string size;
  std::string time;
  std::string path;
};

std::vector<Recorded> RecordsOf(const std::string& text) {
  std::vector<Recorded> records;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t first = line.find(' ');
    const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos) continue;
    records.push_back({line.substr(0, first), line.substr(first + 1, second - first - 1), line.substr(second + 1)});
  }
  return records;
}

std::string Absolute(const std::string& argument) {
  std::error_code error;
  const fs::path absolute = fs::absolute(platform::PathOfArgument(argument), error);
  return error ? argument : absolute.lexically_normal().string();
}

// The size and time of the archive now, as DIR/archives writes them.
std::optional<Recorded> NowOf(const std::string& path) {
  std::error_code error;
  const uintmax_t size = fs::file_size(path, error);
  const std::optional<platform::Stamp> stamp = platform::StampOf(path);
  if (error || !stamp) return std::nullopt;
  return Recorded{std::to_string(size),
                  std::to_string(stamp->modifiedSeconds) + "." + std::to_string(stamp->modifiedNanoseconds), path};
}

// A path as a pattern of delete that matches it alone: nothing escapes
// there, but a bracket holds a character as it is.
std::string Literal(const std::string& path) {
  std::string pattern;
  for (const char c : path) {
    if (c == '*' || c == '?' || c == '[') {
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

// The files of DIR/files, by their paths below it, in byte order; links
// and anything else are passed over.
std::vector<std::string> EditedFiles(const fs::path& files) {
  std::vector<std::string> found;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(files, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (it->is_symlink(error)) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file(error)) found.push_back(it->path().lexically_relative(files).generic_string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

int RunApply(const ApplyOptions& options, Console& console) {
  const platform::InterruptWatch ctrlC;
  const SteadyClock clock;
  return RunApply(options, console, {clock, [&ctrlC] { return ctrlC.signal(); }});
}

int RunApply(const ApplyOptions& options, Console& console, const WriteSeams& seams) {
  Messages messages(console);
  const fs::path dir = platform::PathOfArgument(options.writeFolder);
  std::error_code error;
  if (!fs::is_directory(dir / "files", error)) {
    messages.Problem(options.writeFolder, "no write folder (it has no folder 'files')");
    return kUsage;
  }
  // Held while applying: no mount adds edits meanwhile.
  Result<std::unique_ptr<platform::WriteFolder>> held = platform::WriteFolder::Open(dir);
  if (!held) {
    messages.Problem(options.writeFolder, held.error().code == ErrorCode::kExists
                                              ? "a mount writes to this folder: unmount it first"
                                              : held.error().message);
    return kUsage;
  }
  platform::WriteFolder& folder = *held.value();
  Result<std::string> recordText = folder.ReadRecord("archives");
  if (!recordText) {
    messages.Problem(options.writeFolder, recordText.error().message);
    return kUsage;
  }
  const std::vector<Recorded> records = RecordsOf(recordText.value());
  const Recorded* record = nullptr;
  if (options.archive.empty()) {
    if (!records.empty()) record = &records.back();
  } else {
    const std::string wanted = Absolute(options.archive);
    for (const Recorded& r : records) {
      if (r.path == wanted) record = &r;
    }
  }
  if (record == nullptr) {
    messages.Problem(options.writeFolder, options.archive.empty()
                                              ? "records no archive: was it mounted with -w?"
                                              : "holds no edits of " + options.archive);
    return kUsage;
  }
  const std::string& archive = record->path;
  const std::optional<Recorded> now = NowOf(archive);
  if (!now || now->size != record->size || now->time != record->time) {
    messages.Problem(archive, "changed since the mount began (" + record->size + " bytes at " + record->time +
                                  " then, " + (now ? now->size + " bytes at " + now->time : "gone") +
                                  " now): the edits in " + options.writeFolder + " are not applied");
    return kSomeFailed;
  }

  // What the two commands are given.
  const std::vector<std::string> files = EditedFiles(dir / "files");
  Result<std::string> removedText = folder.ReadRecord("removed");
  if (!removedText) {
    messages.Problem(options.writeFolder, removedText.error().message);
    return kUsage;
  }
  const std::set<std::string> kept(files.begin(), files.end());
  std::vector<std::string> candidates;
  std::istringstream lines(removedText.value());
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || kept.contains(line)) continue;
    candidates.push_back(Literal(line));
    candidates.push_back(Literal(line) + "/*");
  }
  std::vector<std::string> removals;
  if (!candidates.empty()) {
    Result<format::Archive> opened = format::Archive::Open(platform::PathOfArgument(archive));
    if (!opened) {
      messages.Problem(archive, opened.error().message);
      return kUsage;
    }
    for (const std::string& pattern : candidates) {
      format::EntryPicker picker(std::span<const std::string>(&pattern, 1));
      bool picks = false;
      for (uint32_t i = 0; i < opened->entryCount() && !picks; ++i) {
        // Not an entry brought back by update: its file is in DIR/files.
        std::string path(opened->entry(i).name);
        std::replace(path.begin(), path.end(), '\\', '/');
        picks = picker.Picks(opened->entry(i).name) && !kept.contains(path);
      }
      if (picks && std::find(removals.begin(), removals.end(), pattern) == removals.end()) {
        removals.push_back(pattern);
      }
    }
  }
  if (files.empty() && removals.empty()) {
    if (!options.quiet) messages.Say(options.writeFolder + " holds no edit of " + archive);
    return kDone;
  }

  // Both on a copy, which replaces the archive once both are done.
  const bool both = !files.empty() && !removals.empty();
  const std::string target = both ? archive + ".btdx-apply" : archive;
  if (both) {
    fs::copy_file(archive, target, fs::copy_options::overwrite_existing, error);
    if (error) {
      messages.Problem(target, error.message());
      fs::remove(target, error);
      return kSomeFailed;
    }
  }
  const auto giveUp = [&](int code) {
    if (both) fs::remove(target, error);
    return code;
  };
  if (!removals.empty()) {
    DeleteOptions deletion;
    deletion.archive = target;
    deletion.quiet = options.quiet;
    deletion.patterns = removals;
    if (const int code = RunDelete(deletion, console, seams); code != kDone) return giveUp(code);
  }
  if (!files.empty()) {
    CreateOptions update;
    update.archive = target;
    update.folder = (dir / "files").string();
    update.quiet = options.quiet;
    update.paths = files;
    if (const int code = RunUpdate(update, console, seams); code != kDone) return giveUp(code);
  }
  if (both) {
    if (seams.interruption && seams.interruption() != 0) {
      return giveUp(Refuse(archive, Error::Stopped("interrupted"), console, seams));
    }
    const std::optional<Recorded> still = NowOf(archive);
    if (!still || still->size != record->size || still->time != record->time) {
      messages.Problem(archive, "changed while the edits were applied: left as it is");
      return giveUp(kSomeFailed);
    }
    fs::rename(target, archive, error);
    if (error) {
      messages.Problem(archive, error.message());
      return giveUp(kSomeFailed);
    }
  }
  return kDone;
}

void AddApplyCommand(CLI::App& app, Console& console, int& exitCode) {
  auto options = std::make_shared<ApplyOptions>();
  CLI::App* command = app.add_subcommand(
      "apply", "Write the edits of a write folder (mount -w DIR) into its archive, as update and delete would");
  command->add_flag("-q,--quiet", options->quiet, "Print nothing but errors");
  command->add_option("DIR", options->writeFolder, "The write folder of the mount")->required();
  command->add_option("ARCHIVE", options->archive, "One of the mounted archives; the top one by default");
  command->callback([options, &console, &exitCode] { exitCode = RunApply(*options, console); });
}

}  // namespace btdx::cli
