// One file of an archive, as its record and its name-table entry describe it.
#pragma once

#include <cstdint>
#include <string_view>

namespace btdx::format {

struct Entry {
  uint32_t position = 0;  // counted from 0, in record order
  std::string_view name;  // the stored bytes, cut at a NUL, levels as stored ("\")
  uint64_t offset = 0;    // of the entry's data, from the start of the archive
  uint32_t packedSize = 0;  // 0: stored as is; otherwise the length of its zlib stream
  uint32_t size = 0;        // the file's length once unpacked

  // The entry's number as people see it: counted from 1.
  uint32_t number() const { return position + 1; }
  bool packed() const { return packedSize != 0; }
  // How many bytes of the archive the entry's data takes.
  uint64_t storedSize() const { return packed() ? packedSize : size; }
};

}  // namespace btdx::format
