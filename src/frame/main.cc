/*
 * Hands the command line to StartProcess, then runs the program.
 */
#include "frame/run_sequence.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  platform::StartProcess(argc, argv);
  btdx::RunProgram();
}
