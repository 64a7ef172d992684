/*
 * Sets up the out-of-memory handler, export table and startup globals in turn, then runs
 * ProgramMain and exits with its result.
 */
#include "frame/run_sequence.h"

#include "archive/unpack_archive.h"
#include "frame/command_line.h"
#include "frame/console_wait.h"
#include "frame/exit_path.h"
#include "frame/fatal_errors.h"
#include "probe/export_table.h"
#include "probe/startup_globals.h"

namespace btdx {

void RunProgram() {
  InstallOutOfMemoryHandler();
  CreateExportTable();
  SetExitHook(FreeExportTable);
  InitStartupGlobals();
  ExitProgram(ProgramMain());
}

uint32_t ProgramMain() {
  TextArray arguments;
  GetCommandArguments(arguments);
  if (arguments.Count() >= 1) {
    // Arguments are indexed from 1; those after the first are ignored.
    UnpackArchive(arguments[1]);
    ReadConsoleLine();
  }
  return 0;
}

}  // namespace btdx
