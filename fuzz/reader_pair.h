// btdx-unpack and btdx extract held to the same tree on one archive of
// hostile names: each program runs in an unpack sandbox of its own (the
// unpacker beside the archive, btdx extract into a folder beside it), the
// promises of each are checked, and the two trees must be alike but where
// a difference is by design. Those differences are a table, each with its
// reason, and each covers the paths that the archive's records say it
// covers, no more: anything else that differs is a fault of one of them.
//
// Paths here are relative to the output folder, levels joined by "/" (the
// sandboxes are POSIX paths, and the differences are those of a POSIX
// system, whose names keep their case and any byte but "/").
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hostile_names_archive.h"
#include "support/archive_cases.h"
#include "unpack_sandbox.h"

namespace btdx::fuzzing {

// A difference by design between the two trees.
struct DifferenceByDesign {
  std::string_view name;
  std::string_view reason;
};

// The table, in the order in which a difference is put down to a row.
std::span<const DifferenceByDesign> DifferencesByDesign();

struct PairOutcome {
  // Broken promises, and differences that no row of the table covers.
  std::vector<std::string> faults;
  // The rows that covered a difference.
  std::set<std::string_view> excused;
  // Paths where the two trees agree.
  size_t alike = 0;
};

// Compares what the unpacker left beside the archive (the archive itself
// left out) with what btdx extract wrote, given the archive's records and
// size.
PairOutcome CompareTrees(const std::vector<RecordFacts>& records, uint64_t archiveSize,
                         const testing::Tree& unpacked, const testing::Tree& extracted);

// Two sandboxes below one folder, used again for archive after archive.
class ReaderPair {
 public:
  // Unpacks the archive at the path in the way the caller needs (in this
  // process, or in a child that keeps its output).
  using Unpack = std::function<void(const std::filesystem::path& archive)>;

  explicit ReaderPair(const std::filesystem::path& parent);

  // Makes the archive from `choices`, runs both programs and compares.
  PairOutcome Run(std::span<const uint8_t> choices, const Unpack& unpack);

 private:
  UnpackSandbox unpacking_;
  UnpackSandbox extracting_;
};

}  // namespace btdx::fuzzing
