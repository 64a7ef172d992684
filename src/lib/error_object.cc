#include "lib/error_object.h"

#include <memory>
#include <new>

namespace btdx::lib {

btdx_error& OutOfMemory() {
  static btdx_error error{BTDX_ERR_NO_MEMORY, "out of memory"};
  return error;
}

btdx_status StatusOf(ErrorCode code) {
  switch (code) {
    case ErrorCode::kIo: return BTDX_ERR_IO;
    case ErrorCode::kNoSpace: return BTDX_ERR_NO_SPACE;
    case ErrorCode::kNotFound: return BTDX_ERR_NOT_FOUND;
    case ErrorCode::kExists: return BTDX_ERR_EXISTS;
    case ErrorCode::kNotAFolder: return BTDX_ERR_NOT_A_FOLDER;
    case ErrorCode::kLinkInTheWay: return BTDX_ERR_LINK_IN_THE_WAY;
    case ErrorCode::kNotAnArchive: return BTDX_ERR_NOT_AN_ARCHIVE;
    case ErrorCode::kDamaged: return BTDX_ERR_DAMAGED;
    case ErrorCode::kUnsafeName: return BTDX_ERR_UNSAFE_NAME;
    case ErrorCode::kRefused: return BTDX_ERR_REFUSED;
    case ErrorCode::kStopped: return BTDX_ERR_STOPPED;
    case ErrorCode::kNoMemory: return BTDX_ERR_NO_MEMORY;
    case ErrorCode::kInvalidArgument: return BTDX_ERR_INVALID_ARGUMENT;
    case ErrorCode::kUnsupported: return BTDX_ERR_UNSUPPORTED;
  }
  return BTDX_ERR_IO;
}

btdx_status Fail(btdx_error** out, const Error& error) {
  const btdx_status status = StatusOf(error.code);
  if (out == nullptr) return status;
  try {
    // The caller owns it from here, until btdx_error_free.
    *out = std::make_unique<btdx_error>(btdx_error{status, error.message}).release();
  } catch (const std::bad_alloc&) {
    *out = &OutOfMemory();
  }
  return status;
}

btdx_status NullArgument(btdx_error** out, const char* what) {
  return Fail(out, Error::InvalidArgument(std::string(what) + " is null"));
}

}  // namespace btdx::lib

extern "C" {

btdx_status btdx_error_code(const btdx_error* error) {
  return error == nullptr ? BTDX_ERR_INVALID_ARGUMENT : error->code;
}

const char* btdx_error_message(const btdx_error* error, size_t* length) {
  static const char kNoError[] = "no error object";
  if (error == nullptr) {
    if (length != nullptr) *length = sizeof kNoError - 1;
    return kNoError;
  }
  if (length != nullptr) *length = error->message.size();
  return error->message.c_str();
}

void btdx_error_free(btdx_error* error) {
  if (error == &btdx::lib::OutOfMemory()) return;
  std::unique_ptr<btdx_error> owned(error);
}

}  // extern "C"
