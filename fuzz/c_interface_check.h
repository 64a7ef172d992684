// The C interface's promises on one archive given as bytes: what it reads
// whole, piece by piece and at offsets agrees, every failure comes with a
// message, and nothing crashes. Shared by fuzz_c_interface and the
// library's tests, which replay the seeds with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace btdx::fuzzing {

// Every broken promise, one a line; empty when all held.
std::string CheckCInterface(const uint8_t* data, size_t size);

}  // namespace btdx::fuzzing
