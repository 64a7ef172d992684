// What the suites that run once with each inflater share: the name of each
// run, and bytes that deflate somewhat.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "format/inflaters.h"

namespace btdx::testing {

// "zlib", "isal": the suffix of each run's name.
inline std::string InflaterCaseName(const ::testing::TestParamInfo<format::InflaterKind>& info) {
  return std::string(format::InflaterName(info.param));
}

// Text-like bytes, different at every position, that deflate about 2:1.
inline std::string Varied(size_t length, uint32_t seed = 1) {
  std::string bytes(length, '\0');
  for (char& c : bytes) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>("abcdefgh \n0123"[(seed >> 16) % 14]);
  }
  return bytes;
}

}  // namespace btdx::testing
