#include "frame/exit_path.h"

#include "platform/process/process.h"

namespace btdx {
namespace {

struct ExitHooks {
  ExitHook first = nullptr;
  ExitHook openFiles = nullptr;
  ExitHook libraryUnloader = nullptr;
};

ExitHooks& Hooks() {
  static ExitHooks hooks;
  return hooks;
}

}  // namespace

void SetExitHook(ExitHook hook) { Hooks().first = hook; }
void SetOpenFileHook(ExitHook hook) { Hooks().openFiles = hook; }
void SetLibraryUnloader(ExitHook hook) { Hooks().libraryUnloader = hook; }

void ExitProgram(uint32_t exitCode) {
  // The hooks may run while their data is only half built (a fatal error
  // can strike anywhere); each must cope with that.
  const ExitHooks hooks = Hooks();
  if (hooks.first) hooks.first();
  if (hooks.openFiles) hooks.openFiles();
  if (hooks.libraryUnloader) hooks.libraryUnloader();
  platform::EndProcess(exitCode);
}

}  // namespace btdx
