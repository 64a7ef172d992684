// Random archives of stored entries with hostile names, made from any bytes
// (a fuzzer's input, or bytes drawn from a seeded engine): each byte taken
// is a choice, and an input that runs out chooses the plainest thing left.
//
// The names mix both separators, doubled, leading and trailing ones, empty
// and "." levels, "..", names that repeat or differ in ASCII case only,
// bytes that are not UTF-8 (and control bytes), a NUL that cuts a name,
// names that are a level of another (a file where a folder must stand),
// the archive's own name, and levels around the longest a file system
// takes. A few records are packed, point past the end of the archive, or
// share bytes with others. Names stay below 2 KiB, so that every path
// stays well inside what the system takes in one call.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace btdx::fuzzing {

// What one record and its name say, as the archive holds them.
struct RecordFacts {
  std::string name;         // the stored bytes, up to a NUL and beyond it
  uint64_t offset = 0;      // of the data, all 64 bits
  uint32_t packedSize = 0;  // 0: stored as is
  uint32_t size = 0;
};

struct HostileNamesArchive {
  std::string bytes;
  std::vector<RecordFacts> records;  // in record order
  unsigned workers = 1;              // for btdx extract: 1 or 2
};

HostileNamesArchive MakeHostileNamesArchive(std::span<const uint8_t> choices);

// One line a record, for a report: its number, name (bytes outside
// printable ASCII as \xHH), offset, packed size and size.
std::string DescribeRecords(const std::vector<RecordFacts>& records);

// `count` bytes from a Mersenne twister seeded with `seed`: the same bytes
// with every compiler and on every system.
std::vector<uint8_t> SeededChoices(uint32_t seed, size_t count);

}  // namespace btdx::fuzzing
