// The keyed hash spreads names that differ anywhere, in their last bytes
// and in their length too, and the salt gives another function.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "format/keyed_hash.h"

namespace btdx::format {
namespace {

// Distinct values of the low 16 bits among 10,000 hashes: about 9,270 for
// a hash that spreads its keys; a part of the key that is never mixed in
// gives far fewer.
size_t SpreadOf(const std::function<std::string(int)>& nameOf, uint64_t salt = 0) {
  std::set<uint64_t> low;
  for (int i = 0; i < 10000; ++i) low.insert(KeyedHash(nameOf(i), salt) & 0xFFFF);
  return low.size();
}

TEST(KeyedHashTest, NamesThatDifferAnywhereSpread) {
  const struct {
    const char* title;
    std::function<std::string(int)> nameOf;
  } cases[] = {
      {"in the first bytes", [](int i) { return std::to_string(i) + std::string(40, 'x'); }},
      {"in the last bytes of a whole word", [](int i) { return std::string(8, 'x') + std::string(reinterpret_cast<const char*>(&i), 4) + "yyyy"; }},
      {"in the bytes after the last whole word", [](int i) { return std::string(16, 'x') + std::string(reinterpret_cast<const char*>(&i), 2) + "z"; }},
      {"only in their length", [](int i) { return std::string(static_cast<size_t>(i), '\0'); }},
  };
  for (const auto& c : cases) EXPECT_GT(SpreadOf(c.nameOf), 8500u) << c.title;
}

TEST(KeyedHashTest, TheSameNameHashesAlikeAndASaltGivesAnotherHash) {
  EXPECT_EQ(KeyedHash("docs\\guide.txt"), KeyedHash("docs\\guide.txt"));
  EXPECT_EQ(KeyedStringHash{}(std::string("a")), KeyedStringHash{}(std::string_view("a")));
  // A view of nothing, with no bytes behind it at all, is the empty name.
  EXPECT_EQ(KeyedHash(std::string_view()), KeyedHash(""));
  size_t same = 0;
  for (int i = 0; i < 1000; ++i) same += KeyedHash(std::to_string(i), 1) == KeyedHash(std::to_string(i), 2);
  EXPECT_EQ(same, 0u);
}

}  // namespace
}  // namespace btdx::format
