// The id table finds what it holds however the hashes of the keys fall,
// and names that all land in one place cost a bounded number of
// comparisons each, not a walk along all the others.
#include "format/id_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace btdx::format {
namespace {

int Sign(int value) { return (value > 0) - (value < 0); }

// Keys as the table's caller keeps them: the key of id i is keys[i]. Every
// comparison the table asks for is counted.
struct StringKeys {
  std::vector<std::string> keys;
  std::function<uint64_t(const std::string&)> hashOfKey;
  mutable uint64_t comparisons = 0;

  uint64_t Hash(uint32_t id) const { return hashOfKey(keys[id]); }
  int Compare(uint32_t a, uint32_t b) const {
    ++comparisons;
    return Sign(keys[a].compare(keys[b]));
  }
  auto OrderOf(const std::string& sought) const {
    return [this, &sought](uint32_t held) {
      ++comparisons;
      return Sign(keys[held].compare(sought));
    };
  }
  std::optional<uint32_t> Find(const IdTable& table, const std::string& key) const {
    return table.Find(hashOfKey(key), OrderOf(key));
  }
};

uint64_t Spread(const std::string& key) {
  // Any fair spread will do here; the keyed hash has its own tests.
  uint64_t hash = 1469598103934665603ull;
  for (const char c : key) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return hash;
}

TEST(IdTableTest, FindsWhatItHoldsHoweverTheHashesFall) {
  const struct {
    const char* title;
    std::function<uint64_t(const std::string&)> hashOfKey;
  } cases[] = {
      {"spread", Spread},
      {"all alike", [](const std::string&) { return uint64_t{7}; }},
      {"a few values", [](const std::string& key) { return Spread(key) % 3; }},
      {"alike in the low bits", [](const std::string& key) { return Spread(key) << 40; }},
  };
  for (const auto& c : cases) {
    // Random keys added, and some replaced by a later id of the same key,
    // against a plain map of each key to the id that holds it now.
    std::mt19937 random(12345);
    StringKeys keys{{}, c.hashOfKey};
    IdTable table;
    std::map<std::string, uint32_t> model;
    for (int step = 0; step < 3000; ++step) {
      std::string key = "k" + std::to_string(random() % 2000);
      const auto id = static_cast<uint32_t>(keys.keys.size());
      keys.keys.push_back(key);
      const uint64_t hash = c.hashOfKey(key);
      if (keys.Find(table, key)) {
        table.Replace(hash, id, keys.OrderOf(key));
      } else {
        table.Add(id, hash, keys);
      }
      model[key] = id;
      const std::string absent = "absent" + std::to_string(step);
      ASSERT_FALSE(keys.Find(table, absent)) << c.title << " at step " << step;
    }
    EXPECT_EQ(table.size(), model.size()) << c.title;
    for (const auto& [key, id] : model) EXPECT_EQ(keys.Find(table, key), id) << c.title << ": " << key;
  }
}

TEST(IdTableTest, KeysThatAllLandInOnePlaceCostABoundedNumberOfComparisonsEach) {
  // Looking each key up before adding it, as the path plan does. Probing
  // along all the others would take about n / 2 comparisons a key (10,000
  // here); a key may look at the slots near its home and then halve its
  // way through the runs of the overflow: a few hundred at most.
  constexpr uint32_t kCount = 20000;
  StringKeys keys{{}, [](const std::string&) { return uint64_t{42}; }};
  IdTable table;
  for (uint32_t id = 0; id < kCount; ++id) {
    keys.keys.push_back("name" + std::to_string(id));
    ASSERT_FALSE(keys.Find(table, keys.keys[id]));
    table.Add(id, 42, keys);
  }
  for (uint32_t id = 0; id < kCount; ++id) ASSERT_EQ(keys.Find(table, keys.keys[id]), id);
  EXPECT_LE(keys.comparisons, uint64_t{kCount} * 400);
}

}  // namespace
}  // namespace btdx::format
