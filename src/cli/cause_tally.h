// Refusals counted by cause, so that a cause that hits a thousand entries
// (a folder that cannot be written, a full disk, a code page that lacks a
// character) is told once with its count rather than a thousand times.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace btdx::cli {

class CauseTally {
 public:
  // Counts `count` more of `cause`; true when it is met for the first time.
  bool Add(std::string_view cause, uint64_t count = 1);
  uint64_t total() const { return total_; }
  bool empty() const { return total_ == 0; }

  // The whole in one line: "3,205 entries not written: CAUSE" for one cause,
  // "7 entries not written: CAUSE (5); OTHER (2)" for several, causes in the
  // order they were met. `one` and `many` name the things counted, `what`
  // what befell them.
  std::string Summary(std::string_view one, std::string_view many, std::string_view what) const;

 private:
  std::vector<std::pair<std::string, uint64_t>> causes_;
  uint64_t total_ = 0;
};

// A count with its thousands set apart: "3,205".
std::string Counted(uint64_t count);

}  // namespace btdx::cli
