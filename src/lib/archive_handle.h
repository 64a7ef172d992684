// An open archive as the C interface hands it out: the archive, the
// decoder of its names that the options of opening named, and, made on the
// first lookup by path, the path rule's verdict on every entry.
#pragma once

#include <memory>
#include <mutex>

#include "btdx/btdx.h"
#include "format/archive.h"
#include "format/archive_names.h"
#include "format/entry_paths.h"
#include "format/name_decoder.h"

struct btdx_archive {
  btdx_archive(btdx::format::Archive opened, btdx::format::NameDecoder decoder)
      : archive(std::move(opened)), names(std::move(decoder)) {}

  btdx::format::Archive archive;
  btdx::format::NameDecoder names;

  // The names as the path rule reads them, and its verdict on each, with
  // the system's rules: made once, by the first thread that asks.
  struct Paths {
    explicit Paths(const btdx_archive& archive);
    btdx::format::ArchiveNames names;
    btdx::format::EntryPaths paths;
  };
  const Paths& paths() const;

 private:
  mutable std::once_flag pathsMade_;
  mutable std::unique_ptr<Paths> paths_;
};

namespace btdx::lib {

// How the names of `archive` are decoded for the path rule.
format::ArchiveNames::Decode DecodeOf(const btdx_archive& archive);

// The entry at `position`, or an error that says the archive has fewer.
Result<format::Entry> EntryAt(const btdx_archive& archive, uint32_t position);

// The entry as the C interface shows it.
btdx_entry ShownEntry(const format::Entry& entry);

}  // namespace btdx::lib
