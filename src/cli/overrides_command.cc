#include "cli/overrides_command.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>

#include "cli/exit_code.h"
#include "cli/messages.h"
#include "cli/names_option.h"
#include "cli/opened_archive.h"
#include "extract/system_path_rules.h"
#include "format/archive_names.h"
#include "format/entry_paths.h"
#include "format/utf8.h"
#include "mount/folder_tree.h"
#include "mount/overrides.h"
#include "mount/source_tree.h"
#include "platform/process/program_arguments.h"
#include "platform/text/code_page_decoder.h"
#include "platform/text/code_page_encoder.h"

namespace btdx::cli {
namespace {

// One source, read, with what it provides; its parts live as long as the listing.
struct Source {
  std::string argument;
  std::optional<OpenedArchive> archive;
  std::unique_ptr<format::ArchiveNames> names;
  std::unique_ptr<format::EntryPaths> paths;
  std::unique_ptr<mount::FolderTree> folder;
  mount::SourceListing listing;
};

Status Read(const std::string& argument, const std::string& encoding, Messages& messages, Source& source) {
  source.argument = argument;
  const std::filesystem::path path = platform::PathOfArgument(argument);
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    Result<mount::FolderTree> folder = mount::FolderTree::Make(path, argument, mount::Stamp{});
    if (!folder) {
      messages.Problem(argument, folder.error().message);
      return folder.error();
    }
    source.folder = std::make_unique<mount::FolderTree>(std::move(folder).value());
    source.listing = mount::ListingOf(*source.folder);
    return Ok();
  }
  Result<OpenedArchive> opened = OpenArchiveArgument(argument, encoding, messages);
  if (!opened) return opened.error();
  source.archive.emplace(std::move(opened).value());
  const format::NameDecoder& decoder = source.archive->names;
  format::ArchiveNames::Decode decode;
  if (decoder.decodes()) decode = [&decoder](std::string_view stored) { return decoder.Decode(stored); };
  source.names = std::make_unique<format::ArchiveNames>(source.archive->archive, decode);
  source.paths = std::make_unique<format::EntryPaths>(*source.names, extract::SystemPathRules(decoder.form()));
  source.listing = mount::ListingOf(*source.paths, decoder.form());
  return Ok();
}

// A provider as a mounted file's origin names it.
std::string ProviderText(const Source& source, const mount::Override::Provider& provider, char separator) {
  const mount::SourceListing::Item& item = source.listing.items[provider.item];
  if (source.folder) {
    return mount::FolderProviderText(source.argument, source.listing.PathOf(provider.item, separator), separator);
  }
  if (provider.folder) return source.argument;
  return mount::ArchiveProviderText(source.argument, item.entry + 1);
}

void PrintText(const std::vector<mount::Override>& overrides, const std::vector<std::unique_ptr<Source>>& sources,
               char separator, Console& console) {
  for (const mount::Override& one : overrides) {
    console.out << ShownName(console, one.path) << '\n';
    for (size_t p = 0; p < one.providers.size(); ++p) {
      const mount::Override::Provider& provider = one.providers[p];
      console.out << "  " << ShownName(console, ProviderText(*sources[provider.source], provider, separator))
                  << (provider.folder ? " (folder)" : "") << (p == one.shown ? " (shown)" : "") << '\n';
    }
  }
}

// One override a line, as list --json writes one entry a line.
void PrintJson(const std::vector<mount::Override>& overrides, const std::vector<std::unique_ptr<Source>>& sources,
               char separator, Console& console) {
  nlohmann::ordered_json head;
  head["sources"] = nlohmann::ordered_json::array();
  for (const auto& source : sources) head["sources"].push_back(format::ValidUtf8(source->argument));
  std::string opening = head.dump();
  opening.pop_back();
  console.out << opening << ",\"overrides\":[";
  bool first = true;
  for (const mount::Override& one : overrides) {
    nlohmann::ordered_json item;
    item["path"] = format::ValidUtf8(one.path);
    item["providers"] = nlohmann::ordered_json::array();
    for (const mount::Override::Provider& provider : one.providers) {
      const Source& source = *sources[provider.source];
      nlohmann::ordered_json given;
      given["source"] = format::ValidUtf8(source.argument);
      given["kind"] = provider.folder ? "folder" : "file";
      if (source.archive && !provider.folder) given["entry"] = source.listing.items[provider.item].entry + 1;
      given["origin"] = format::ValidUtf8(ProviderText(source, provider, separator));
      item["providers"].push_back(std::move(given));
    }
    item["shown"] = one.shown;
    console.out << (std::exchange(first, false) ? "\n" : ",\n") << item.dump();
  }
  console.out << (first ? "" : "\n") << "]}\n";
}

}  // namespace

int RunOverrides(const OverridesOptions& options, Console& console) {
  Messages messages(console);
  std::vector<std::unique_ptr<Source>> sources;
  std::vector<mount::SourceListing> listings;
  for (const std::string& argument : options.sources) {
    auto source = std::make_unique<Source>();
    if (!Read(argument, options.encoding, messages, *source)) return kUsage;
    listings.push_back(source->listing);
    sources.push_back(std::move(source));
  }
  // Each source's names compared as extraction writes them on this system:
  // an archive's stored bytes, or its names decoded by --names, and a
  // folder's names as the system gives them. Where the system reads stored
  // bytes in its code page (Windows), they are shown decoded from it, as the
  // file that extraction writes is named, so that a path whose levels come
  // from an archive and a folder is UTF-8 throughout.
  const uint32_t systemCodePage = platform::CodePageEncoder::System().codePage();
  std::optional<platform::CodePageDecoder> systemNames;
  if (systemCodePage != 0) systemNames = platform::CodePageDecoder::Open(systemCodePage);
  const mount::Spelling spelling = [&systemNames](std::string_view level, format::NameForm form) {
    if (form == format::NameForm::kStoredBytes && systemNames) return systemNames->Decode(level);
    return std::string(level);
  };
  const format::PathRules rules = extract::SystemPathRules(format::NameForm::kUtf8);
  const std::vector<mount::Override> overrides = mount::FindOverrides(listings, &extract::SystemPathRules, spelling);
  if (options.json) {
    PrintJson(overrides, sources, rules.separator, console);
  } else {
    PrintText(overrides, sources, rules.separator, console);
  }
  console.out.flush();
  return kDone;
}

void AddOverridesCommand(CLI::App& app, Console& console, int& exitCode) {
  auto options = std::make_shared<OverridesOptions>();
  CLI::App* command = app.add_subcommand(
      "overrides", "List the paths that several of the archives and folders provide, as mount layers them");
  command->add_flag("--json", options->json, "Print JSON: the sources, then one path a line with its providers");
  AddNamesOption(*command, options->encoding);
  command->add_option("SOURCE", options->sources, "Archives and folders, in order: a later one's file is shown")
      ->required();
  command->callback([options, &console, &exitCode] { exitCode = RunOverrides(*options, console); });
}

}  // namespace btdx::cli
