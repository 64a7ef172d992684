// Checking an archive from end to end, as verify does, with one callback
// per problem.
#include <string>

#include "extract/system_path_rules.h"
#include "format/verification.h"
#include "lib/archive_handle.h"
#include "lib/guarded.h"

using btdx::Error;
using btdx::lib::Fail;
using btdx::lib::Guarded;
using btdx::lib::NullArgument;

extern "C" {

btdx_status btdx_archive_verify(const btdx_archive* archive, btdx_problem_fn problem, void* user,
                                btdx_verify_summary* summary, btdx_error** error) {
  if (archive == nullptr) return NullArgument(error, "the archive");
  return Guarded(error, [&] {
    bool stop = false;
    const btdx::format::Verification verified = btdx::format::VerifyArchive(
        archive->archive, archive->names, btdx::extract::SystemPathRules(archive->names.form()),
        [&](const btdx::format::Entry& entry, const Error& found) {
          if (problem == nullptr || stop) return;
          const btdx_entry shown = btdx::lib::ShownEntry(entry);
          stop = problem(user, &shown, btdx::lib::StatusOf(found.code), found.message.data(),
                         found.message.size()) != 0;
        },
        [&] { return stop; });
    if (verified.stopped || stop) return Fail(error, Error::Stopped("the check was stopped"));
    if (summary != nullptr) *summary = {verified.entries, verified.damaged, verified.unsafe};
    return BTDX_OK;
  });
}

}  // extern "C"
