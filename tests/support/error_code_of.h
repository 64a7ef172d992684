// The kind of an outcome, for tables of expected outcomes: none when done.
#pragma once

#include <optional>

#include "base/result.h"

namespace btdx::testing {

template <typename T>
std::optional<ErrorCode> ErrorCodeOf(const Result<T>& result) {
  if (result) return std::nullopt;
  return result.error().code;
}

}  // namespace btdx::testing
