// The same with the C++ interface: lists the entries, then writes the one
// at PATH to standard output.
//   read_entry_cpp ARCHIVE PATH
#include <iostream>

#include <btdx/btdx.hpp>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: read_entry_cpp ARCHIVE PATH\n";
    return 2;
  }
  try {
    const btdx::Archive archive = btdx::Archive::Open(argv[1]);
    for (const btdx::Entry& entry : archive) std::cout << entry.number << ' ' << entry.name << '\n';
    const std::optional<btdx::Entry> found = archive.find(argv[2]);
    if (!found) {
      std::cerr << "read_entry_cpp: no entry is at " << argv[2] << '\n';
      return 1;
    }
    std::cout << archive.read(*found);
  } catch (const btdx::Error& error) {
    std::cerr << "read_entry_cpp: " << error.kind() << ": " << error.what() << '\n';
    return 1;
  }
  return 0;
}
