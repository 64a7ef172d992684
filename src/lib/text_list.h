// A caller's list of texts (patterns, paths), each a pointer and a length.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/result.h"
#include "lib/guarded.h"

namespace btdx::lib {

// The texts as strings; an error for a null list or a null text with a
// length. `what` names them in the message ("the patterns").
inline Result<std::vector<std::string>> TextsOf(const char* const* texts, const size_t* lengths, size_t count,
                                                const char* what) {
  if (count > 0 && (texts == nullptr || lengths == nullptr)) {
    return Error::InvalidArgument(std::string(what) + " are null");
  }
  std::vector<std::string> given;
  given.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    if (!ValidBytes(texts[i], lengths[i])) {
      return Error::InvalidArgument(std::string(what) + ": number " + std::to_string(i + 1) + " is null");
    }
    given.emplace_back(texts[i], lengths[i]);
  }
  return given;
}

}  // namespace btdx::lib
