// Writes the bundled sample archive: write_sample examples/sample.arc
#include <cstdio>

#include "support/archive_cases.h"
#include "support/temp_folder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: write_sample ARCHIVE\n", stderr);
    return 2;
  }
  btdx::testing::WriteWholeFileForTest(argv[1], btdx::testing::SampleArchive());
  return 0;
}
