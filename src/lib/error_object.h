// The error object of the C interface, and the one way each function
// reports a failure through it: a btdx::Error turned into a status and,
// when the caller asked for one, an object holding its message.
#pragma once

#include <string>

#include "base/error.h"
#include "btdx/btdx.h"

struct btdx_error {
  btdx_status code;
  std::string message;
};

namespace btdx::lib {

btdx_status StatusOf(ErrorCode code);

// Hands `error` to the caller through `out` (when not null) and returns its
// status. When even the error object cannot be made, the caller gets the
// one static object that says so, which btdx_error_free leaves alone.
btdx_status Fail(btdx_error** out, const Error& error);

// A null handle or pointer that the caller must give: `what` names it.
btdx_status NullArgument(btdx_error** out, const char* what);

// The error object handed out when no other can be allocated.
btdx_error& OutOfMemory();

}  // namespace btdx::lib
