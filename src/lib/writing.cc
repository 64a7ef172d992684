// Writing archives: create, update and delete, and the writer of the
// caller's bytes. They wait for create's engine to write an archive file
// on its own (the temporary, the commit, the old archive closed first);
// until then each says so rather than pretend.
#include <memory>

#include "lib/guarded.h"

using btdx::Error;
using btdx::lib::Fail;

namespace {

btdx_status NotYet(btdx_error** error) {
  return Fail(error, Error::Unsupported("writing archives is not in this build of the library yet"));
}

}  // namespace

struct btdx_writer {};

extern "C" {

btdx_status btdx_create(const char*, size_t, const char*, size_t, const char* const*, const size_t*, size_t,
                        const btdx_options*, btdx_write_summary*, btdx_error** error) {
  return NotYet(error);
}

btdx_status btdx_update(const char*, size_t, const char*, size_t, const char* const*, const size_t*, size_t,
                        const btdx_options*, btdx_write_summary*, btdx_error** error) {
  return NotYet(error);
}

btdx_status btdx_delete(const char*, size_t, const char* const*, const size_t*, size_t, const btdx_options*,
                        btdx_write_summary*, btdx_error** error) {
  return NotYet(error);
}

btdx_status btdx_writer_new(const btdx_archive*, const btdx_options*, btdx_writer**, btdx_error** error) {
  return NotYet(error);
}

btdx_status btdx_writer_add_memory(btdx_writer*, const char*, size_t, const void*, size_t, btdx_error** error) {
  return NotYet(error);
}

btdx_status btdx_writer_add_reader(btdx_writer*, const char*, size_t, uint64_t, btdx_read_at_fn,
                                   btdx_release_fn release, void* user, btdx_error** error) {
  if (release != nullptr) release(user);
  return NotYet(error);
}

btdx_status btdx_writer_remove(btdx_writer*, const char* const*, const size_t*, size_t, btdx_error** error) {
  return NotYet(error);
}

btdx_status btdx_writer_finish(btdx_writer*, const char*, size_t, btdx_write_summary*, btdx_error** error) {
  return NotYet(error);
}

btdx_status btdx_writer_finish_to(btdx_writer*, btdx_write_at_fn, void*, btdx_write_summary*, btdx_error** error) {
  return NotYet(error);
}

void btdx_writer_free(btdx_writer* writer) { std::unique_ptr<btdx_writer> owned(writer); }

}  // extern "C"
