// The edge of the C interface: no exception crosses it. The engines throw
// only when an allocation fails (a name table or an entry larger than
// memory, a caller's huge count); each entry point runs its body through
// Guarded, which turns that into BTDX_ERR_NO_MEMORY.
#pragma once

#include <exception>
#include <new>

#include "lib/error_object.h"

namespace btdx::lib {

template <typename Body>
btdx_status Guarded(btdx_error** error, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return Fail(error, Error::NoMemory("out of memory"));
  } catch (const std::exception& thrown) {
    return Fail(error, Error::Io(thrown.what()));
  } catch (...) {
    return Fail(error, Error::Io("unexpected failure"));
  }
}

// A caller's length as a count of bytes: a null pointer may go only with 0.
inline bool ValidBytes(const void* bytes, size_t length) { return bytes != nullptr || length == 0; }

}  // namespace btdx::lib
