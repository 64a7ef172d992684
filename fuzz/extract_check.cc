#include "extract_check.h"

#include <map>
#include <sstream>

#include "cli/clock.h"
#include "cli/console.h"
#include "cli/exit_code.h"
#include "cli/extract_command.h"
#include "extract/system_path_rules.h"
#include "format/archive.h"
#include "format/entry_paths.h"
#include "format/name_rules.h"

namespace btdx::fuzzing {
namespace fs = std::filesystem;
namespace {

// The output path of each entry with a safe name, "/" between its levels,
// and the size of the last entry for that path: the one written, if any.
std::map<std::string, uint64_t> SizeByPath(const format::Archive& archive) {
  std::map<std::string, uint64_t> sizes;
  // The names extract refuses on this system.
  const format::PathRules rules = extract::SystemPathRules(format::NameForm::kStoredBytes);
  for (uint32_t position = 0; position < archive.entryCount(); ++position) {
    const format::Entry entry = archive.entry(position);
    if (format::CheckName(entry.name, entry.name, rules) != format::NameFault::kNone) continue;
    std::string path;
    for (std::string_view level : format::NameLevels(entry.name)) {
      if (level == ".") continue;
      path += (path.empty() ? "" : "/") + std::string(level);
    }
    if (!path.empty()) sizes[path] = entry.size;
  }
  return sizes;
}

uint64_t BytesToWrite(const std::map<std::string, uint64_t>& sizes) {
  uint64_t total = 0;
  for (const auto& [path, size] : sizes) total += size;
  return total;
}

void CheckOutput(const fs::path& output, const std::map<std::string, uint64_t>& sizes,
                 std::vector<std::string>& broken) {
  std::error_code error;
  fs::recursive_directory_iterator walk(output, error);
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    const std::string relative = walk->path().lexically_relative(output).generic_string();
    // The status is that of the item itself, not of a link's target, so a link to a file or folder
    // is reported too.
    const fs::file_status status = walk->symlink_status();
    if (fs::is_directory(status)) continue;
    if (!fs::is_regular_file(status)) {
      broken.push_back("neither a file nor a folder in the output: " + Printable(relative));
      continue;
    }
    // Only files that exist are looked up: an entry without a file is no broken promise, since
    // extraction may refuse or fail it.
    const auto expected = sizes.find(relative);
    const uint64_t size = fs::file_size(walk->path(), error);
    if (expected == sizes.end()) {
      // A temporary left behind, among others.
      broken.push_back("a file no entry names: " + Printable(relative));
    } else if (size != expected->second) {
      broken.push_back("not its entry's size (" + std::to_string(size) + " bytes, the entry " +
                       std::to_string(expected->second) + "): " + Printable(relative));
    }
  }
  if (error) broken.push_back("cannot inspect the output: " + error.message());
}

}  // namespace

std::vector<std::string> BrokenExtractPromises(const UnpackSandbox& sandbox, unsigned workers,
                                               uint64_t byteLimit) {
  const Result<format::Archive> archive = format::Archive::Open(sandbox.ArchivePath());
  const std::map<std::string, uint64_t> sizes =
      archive ? SizeByPath(archive.value()) : std::map<std::string, uint64_t>{};
  if (BytesToWrite(sizes) > byteLimit) return {};

  cli::ExtractOptions options;
  options.archive = sandbox.ArchivePath().string();
  options.folder = (sandbox.ArchiveFolder() / kExtractOutput).string();
  options.jobs = workers;
  std::ostringstream messages;
  cli::Console console{messages, messages};
  const cli::SteadyClock clock;
  const int exitCode = cli::RunExtract(options, console, {clock, [] { return 0; }});

  // Files longer than the archive are fine here: packed entries inflate.
  std::vector<std::string> broken = sandbox.BrokenPromises(UINTMAX_MAX);
  for (const fs::directory_entry& entry : fs::directory_iterator(sandbox.ArchiveFolder())) {
    const std::string name = entry.path().filename().string();
    if (name != kExtractOutput && name != UnpackSandbox::kArchiveName) {
      broken.push_back("created beside the output folder: " + Printable(name));
    }
  }
  // An archive that cannot be read makes no output folder.
  if (fs::exists(sandbox.ArchiveFolder() / kExtractOutput)) {
    CheckOutput(sandbox.ArchiveFolder() / kExtractOutput, sizes, broken);
  }
  if (exitCode != cli::kDone && exitCode != cli::kSomeFailed && exitCode != cli::kUsage) {
    broken.push_back("exit code " + std::to_string(exitCode));
  }
  if (exitCode != cli::kDone && messages.str().empty()) {
    broken.push_back("a failure without a message");
  }
  return broken;
}

}  // namespace btdx::fuzzing
