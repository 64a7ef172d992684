#include "cli/near_miss.h"

#include <algorithm>

namespace btdx::cli {
namespace {

// The letters that must be inserted, deleted, changed or swapped with
// their neighbour to turn `a` into `b`.
size_t Edits(std::string_view a, std::string_view b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t changed = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + changed});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

size_t Letters(std::string_view word) { return word.size() - std::min(word.find_first_not_of('-'), word.size()); }

}  // namespace

std::optional<std::string> NearMiss(std::string_view typed, const std::vector<std::string>& known) {
  // One letter is too little to guess from.
  if (Letters(typed) < 2) return std::nullopt;
  std::optional<std::string> best;
  size_t bestEdits = 0;
  for (const std::string& word : known) {
    if (word == typed) continue;
    size_t edits = Edits(typed, word);
    // "--verb" for "--verbose": the start of a name typed alone.
    if (Letters(typed) >= 3 && word.starts_with(typed)) edits = 1;
    const size_t allowed = Letters(word) > 4 ? 2 : 1;
    if (edits > allowed) continue;
    if (!best || edits < bestEdits) {
      best = word;
      bestEdits = edits;
    }
  }
  return best;
}

}  // namespace btdx::cli
