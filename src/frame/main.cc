#include "frame/run_sequence.h"
#include "platform/process/process.h"

int main(int argc, char** argv) {
  btdx::platform::StartProcess(argc, argv);
  btdx::RunProgram();
}
