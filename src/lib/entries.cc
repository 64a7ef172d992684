// Header facts, the entries one by one or walked, and finding an entry by
// the path that extracting would write it at.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "format/entry_lookup.h"
#include "lib/archive_handle.h"
#include "lib/guarded.h"

using btdx::Error;
using btdx::lib::Fail;
using btdx::lib::Guarded;
using btdx::lib::NullArgument;

extern "C" {

btdx_status btdx_archive_header(const btdx_archive* archive, btdx_header* header, btdx_error** error) {
  if (archive == nullptr) return NullArgument(error, "the archive");
  if (header == nullptr) return NullArgument(error, "the place for the header");
  header->version = archive->archive.version();
  header->entry_count = archive->archive.entryCount();
  header->name_table_offset = archive->archive.nameTableOffset();
  header->archive_size = archive->archive.fileSize();
  return BTDX_OK;
}

btdx_status btdx_archive_entry_count(const btdx_archive* archive, uint32_t* count, btdx_error** error) {
  if (archive == nullptr) return NullArgument(error, "the archive");
  if (count == nullptr) return NullArgument(error, "the place for the count");
  *count = archive->archive.entryCount();
  return BTDX_OK;
}

btdx_status btdx_archive_entry(const btdx_archive* archive, uint32_t position, btdx_entry* entry,
                               btdx_error** error) {
  if (archive == nullptr) return NullArgument(error, "the archive");
  if (entry == nullptr) return NullArgument(error, "the place for the entry");
  return Guarded(error, [&] {
    const btdx::Result<btdx::format::Entry> found = btdx::lib::EntryAt(*archive, position);
    if (!found) return Fail(error, found.error());
    *entry = btdx::lib::ShownEntry(found.value());
    return BTDX_OK;
  });
}

btdx_status btdx_archive_decoded_name(const btdx_archive* archive, uint32_t position, char* buffer,
                                      size_t capacity, size_t* length, btdx_error** error) {
  if (archive == nullptr) return NullArgument(error, "the archive");
  if (buffer == nullptr && capacity > 0) return NullArgument(error, "the buffer");
  if (length == nullptr) return NullArgument(error, "the place for the length");
  return Guarded(error, [&] {
    const btdx::Result<btdx::format::Entry> found = btdx::lib::EntryAt(*archive, position);
    if (!found) return Fail(error, found.error());
    const std::string decoded = archive->names.Decode(found->name);
    if (capacity > 0) std::memcpy(buffer, decoded.data(), std::min(capacity, decoded.size()));
    *length = decoded.size();
    return BTDX_OK;
  });
}

btdx_status btdx_archive_walk(const btdx_archive* archive, btdx_entry_fn each, void* user, btdx_error** error) {
  if (archive == nullptr) return NullArgument(error, "the archive");
  if (each == nullptr) return NullArgument(error, "the callback");
  return Guarded(error, [&] {
    for (uint32_t position = 0; position < archive->archive.entryCount(); ++position) {
      const btdx_entry shown = btdx::lib::ShownEntry(archive->archive.entry(position));
      if (each(user, &shown) != 0) {
        return Fail(error, Error::Stopped("the walk was stopped at entry " + std::to_string(shown.number)));
      }
    }
    return BTDX_OK;
  });
}

btdx_status btdx_archive_find(const btdx_archive* archive, const char* path, size_t path_length,
                              uint32_t* position, btdx_error** error) {
  if (archive == nullptr) return NullArgument(error, "the archive");
  if (!btdx::lib::ValidBytes(path, path_length)) return NullArgument(error, "the path");
  if (position == nullptr) return NullArgument(error, "the place for the position");
  return Guarded(error, [&] {
    const std::string asked(path, path_length);
    if (asked.empty()) return Fail(error, Error::InvalidArgument("the path is empty"));
    const btdx_archive::Paths& paths = archive->paths();
    using Kind = btdx::format::LookupStep::Kind;
    std::vector<btdx::format::LookupStep> steps;
    btdx::format::LookUpEntries(paths.names, paths.paths, std::span(&asked, 1),
                                [&](const btdx::format::LookupStep& step) {
                                  steps.push_back(step);
                                  return steps.size() < 2;  // a second says enough
                                });
    if (steps.empty()) return Fail(error, Error::NotFound("no entry is at " + asked));
    if (steps.size() > 1) {
      return Fail(error, Error::InvalidArgument(asked + " picks several entries: name one of them"));
    }
    const btdx::format::LookupStep& step = steps.front();
    switch (step.kind) {
      case Kind::kEntry:
        *position = step.entry;
        return BTDX_OK;
      case Kind::kRefused:
        return Fail(error, Error::UnsafeName(step.reason));
      case Kind::kFolder:
        return Fail(error, Error::NotFound(asked + " is a folder of entries, not an entry"));
      case Kind::kNotFound:
        return Fail(error, Error::NotFound("no entry is at " + asked));
      case Kind::kNoMatch:
        return Fail(error, Error::NotFound("no entry matches " + asked));
    }
    return Fail(error, Error::NotFound("no entry is at " + asked));
  });
}

}  // extern "C"
