// Prints COUNT names, one a line, chosen the way an attacker would against
// a hash table keyed by a fixed string hash: the standard library's
// std::hash<std::string_view>, in a table of the smallest power of two of
// slots that holds twice COUNT, the home slot taken from the high half of
// the hash times 0x9E3779B97F4A7C15. Every name printed has its home among
// the first 4,096 slots of that table, so that all of them crowd there.
// (That is how the path plan once placed the files of one folder.)
//   crowd_names COUNT
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string_view>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: crowd_names COUNT\n");
    return 2;
  }
  const uint64_t count = std::strtoull(argv[1], nullptr, 10);
  uint64_t slots = 16;
  while (slots < count * 2) slots *= 2;
  constexpr uint64_t kCrowd = 4096;
  char name[32];
  uint64_t found = 0;
  for (uint64_t i = 0; found < count; ++i) {
    const int length = std::snprintf(name, sizeof name, "crowd%llu", static_cast<unsigned long long>(i));
    const uint64_t hash = std::hash<std::string_view>{}(std::string_view(name, static_cast<size_t>(length)));
    if (((hash * 0x9E3779B97F4A7C15ull) >> 32) % slots >= kCrowd) continue;
    std::fwrite(name, 1, static_cast<size_t>(length), stdout);
    std::fputc('\n', stdout);
    ++found;
  }
  return 0;
}
