// The names of an archive's entries as the path rule reads them: each
// entry's stored bytes, and the name it is written under (decoded from a
// code page when the user asks, else the stored bytes themselves).
#pragma once

#include <cstdint>
#include <string_view>

namespace btdx::format {

class EntryNames {
 public:
  virtual ~EntryNames() = default;
  virtual uint32_t count() const = 0;
  // Positions count from 0 in record order.
  virtual std::string_view stored(uint32_t position) const = 0;
  virtual std::string_view output(uint32_t position) const = 0;
};

}  // namespace btdx::format
