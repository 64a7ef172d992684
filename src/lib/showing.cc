// What the btdx program shows of an archive, for every caller: names as
// listings print them, the entries that patterns pick, and what each path
// asked for leads to, each decided by the same rule as the commands'.
#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "format/archive_names.h"
#include "format/entry_lookup.h"
#include "format/entry_picker.h"
#include "lib/archive_handle.h"
#include "lib/guarded.h"
#include "lib/text_list.h"

using btdx::Error;
using btdx::lib::Fail;
using btdx::lib::Guarded;
using btdx::lib::NullArgument;

namespace btdx::lib {
namespace {

btdx_found FoundOf(format::LookupStep::Kind kind) {
  using Kind = format::LookupStep::Kind;
  switch (kind) {
    case Kind::kEntry: return BTDX_FOUND_ENTRY;
    case Kind::kRefused: return BTDX_FOUND_UNSAFE;
    case Kind::kFolder: return BTDX_FOUND_FOLDER;
    case Kind::kNotFound: return BTDX_FOUND_NOTHING;
    case Kind::kNoMatch: return BTDX_FOUND_NO_MATCH;
  }
  return BTDX_FOUND_NOTHING;
}

}  // namespace
}  // namespace btdx::lib

extern "C" {

btdx_status btdx_archive_shown_name(const btdx_archive* archive, uint32_t position, char* buffer,
                                    size_t capacity, size_t* length, btdx_error** error) {
  if (archive == nullptr) return NullArgument(error, "the archive");
  if (buffer == nullptr && capacity > 0) return NullArgument(error, "the buffer");
  if (length == nullptr) return NullArgument(error, "the place for the length");
  return Guarded(error, [&] {
    // Listings ask for every name: the position is checked without an
    // entry made for the error's sake.
    if (position >= archive->archive.entryCount()) {
      return Fail(error, btdx::lib::EntryAt(*archive, position).error());
    }
    *length = archive->names.Display(archive->archive.entry(position).name, std::span(buffer, capacity));
    return BTDX_OK;
  });
}

btdx_status btdx_archive_pick(const btdx_archive* archive, const char* const* patterns,
                              const size_t* pattern_lengths, size_t pattern_count, unsigned char* picked,
                              size_t picked_length, btdx_pattern_fn unmatched, void* user, btdx_error** error) {
  if (archive == nullptr) return NullArgument(error, "the archive");
  if (!btdx::lib::ValidBytes(picked, picked_length)) return NullArgument(error, "the place for the picked");
  return Guarded(error, [&] {
    const uint32_t count = archive->archive.entryCount();
    if (picked_length < count) {
      return Fail(error, Error::InvalidArgument("the place for the picked holds " + std::to_string(picked_length) +
                                                " bytes, the archive has " + std::to_string(count) + " entries"));
    }
    btdx::Result<std::vector<std::string>> given =
        btdx::lib::TextsOf(patterns, pattern_lengths, pattern_count, "the patterns");
    if (!given) return Fail(error, given.error());
    if (given->empty()) {
      std::fill_n(picked, count, static_cast<unsigned char>(1));
      return BTDX_OK;
    }
    // Patterns match the names that extract writes, decoded when asked.
    const btdx::format::ArchiveNames names(archive->archive, btdx::lib::DecodeOf(*archive));
    btdx::format::EntryPicker picker(given.value());
    for (uint32_t position = 0; position < count; ++position) {
      picked[position] = picker.Picks(names.output(position)) ? 1 : 0;
    }
    if (unmatched == nullptr) return BTDX_OK;
    for (const std::string& pattern : picker.Unmatched()) {
      if (unmatched(user, pattern.data(), pattern.size()) != 0) {
        return Fail(error, Error::Stopped("the patterns' report was stopped at " + pattern));
      }
    }
    return BTDX_OK;
  });
}

btdx_status btdx_archive_look_up(const btdx_archive* archive, const char* const* paths, const size_t* path_lengths,
                                 size_t path_count, btdx_found_fn found, void* user, btdx_error** error) {
  if (archive == nullptr) return NullArgument(error, "the archive");
  if (found == nullptr) return NullArgument(error, "the callback");
  return Guarded(error, [&] {
    btdx::Result<std::vector<std::string>> asked = btdx::lib::TextsOf(paths, path_lengths, path_count, "the paths");
    if (!asked) return Fail(error, asked.error());
    const btdx_archive::Paths& rule = archive->paths();
    bool stopped = false;
    btdx::format::LookUpEntries(rule.names, rule.paths, asked.value(), [&](const btdx::format::LookupStep& step) {
      const btdx_found kind = btdx::lib::FoundOf(step.kind);
      btdx_entry shown{};
      const bool hasEntry = kind == BTDX_FOUND_ENTRY || kind == BTDX_FOUND_UNSAFE;
      if (hasEntry) shown = btdx::lib::ShownEntry(archive->archive.entry(step.entry));
      stopped = found(user, step.asked, kind, hasEntry ? &shown : nullptr, step.reason.data(),
                      step.reason.size()) != 0;
      return !stopped;
    });
    if (stopped) return Fail(error, Error::Stopped("the look-up was stopped"));
    return BTDX_OK;
  });
}

}  // extern "C"
