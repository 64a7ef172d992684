// Outcomes the caller must look at: a value, or a message that says why not.
#pragma once

#include <utility>
#include <variant>

#include "base/error.h"

namespace btdx {

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}          // NOLINT: implicit by design
  Result(Error error) : state_(std::move(error)) {}      // NOLINT: implicit by design

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

// An action that yields nothing but may fail.
using Status = Result<std::monostate>;
inline Status Ok() { return std::monostate{}; }

}  // namespace btdx
