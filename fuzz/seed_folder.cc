/*
 * Each seed becomes one file, and a file already there under its name is replaced. The first
 * failure ends the run, leaving the earlier files behind.
 */
#include "seed_folder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace btdx::fuzzing {

int WriteSeedFolder(int argc, char** argv, std::initializer_list<std::vector<Seed>> groups) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  for (const std::vector<Seed>& group : groups) {
    for (const auto& [name, bytes] : group) {
      std::ofstream out(folder / (name + ".arc"), std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      // A failed open shows here too, since writing to an unopened stream fails.
      if (!out) {
        std::fprintf(stderr, "cannot write %s\n", name.c_str());
        return 1;
      }
    }
  }
  return 0;
}

}  // namespace btdx::fuzzing
