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
  const CommandArguments arguments = GetCommandArguments();
  if (arguments.texts.Count() >= 1) {
    // A path that lost characters names another file or none.
    if (arguments.CameThrough(1)) {
      UnpackArchive(arguments.texts[1]);
    } else {
      ReportPathOutsideCodePage(arguments.texts[1], arguments.codePage);
    }
    ReadConsoleLine();
  }
  return 0;
}

}  // namespace btdx
