#include "btdx/btdx.h"
#include "lib/error_object.h"

#include <string_view>

extern "C" {

const char* btdx_version(int* major, int* minor, int* patch) {
  if (major != nullptr) *major = BTDX_LIBRARY_MAJOR;
  if (minor != nullptr) *minor = BTDX_LIBRARY_MINOR;
  if (patch != nullptr) *patch = BTDX_LIBRARY_PATCH;
  return BTDX_LIBRARY_VERSION;
}

const char* btdx_status_name(btdx_status status) {
  static_assert(BTDX_ERR_UNSUPPORTED == 14, "the statuses follow the error kinds one for one");
  if (status == BTDX_OK) return "ok";
  for (int code = 0; code <= static_cast<int>(btdx::ErrorCode::kUnsupported); ++code) {
    const auto kind = static_cast<btdx::ErrorCode>(code);
    // The names are string literals, so their views end in a NUL.
    if (btdx::lib::StatusOf(kind) == status) return btdx::ErrorCodeName(kind).data();
  }
  return "unknown status";
}

}  // extern "C"
