// The fuzz target of the C interface: every input is taken as an archive
// in memory, opened, walked, each entry read whole, piece by piece and at
// offsets, looked up by its name and verified; a broken promise (see
// c_interface_check.h) stops the fuzzer like a crash, with the input kept.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "c_interface_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string broken = btdx::fuzzing::CheckCInterface(data, size);
  if (!broken.empty()) {
    std::fputs(broken.c_str(), stderr);
    std::abort();
  }
  return 0;
}
