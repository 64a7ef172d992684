// btdx create's engine on small trees made from the input: each archive it
// writes reads back through the reader with every name and every byte as
// the tree holds them, and one worker and three write the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <random>

#include "create/engine.h"
#include "create/plan.h"
#include "format/archive.h"
#include "create/system_archive_output.h"
#include "support/fake_input_tree.h"

namespace {

using namespace btdx;
namespace fs = std::filesystem;

// Hands out the input a byte at a time, then zeros without end, so every choice below can still be
// made when the input is short.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }
  bool empty() const { return at_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_, at_ = 0;
};

class Collecting final : public format::ByteSink {
 public:
  bool Write(std::span<const char> bytes) override {
    text.append(bytes.data(), bytes.size());
    return true;
  }
  std::string text;
};

[[noreturn]] void Fail(const char* what) {
  fprintf(stderr, "fuzz_create: %s\n", what);
  abort();
}

// The archive's bytes, or empty when the engine did not write one.
std::string Write(const create::Plan& plan, const create::InputTree& tree,
                  const create::Options& settings, const fs::path& folder) {
  Result<create::SystemArchiveOutput> output = create::SystemArchiveOutput::Create(folder);
  if (!output) Fail("cannot create the pending file");
  create::Observer quiet;
  const create::Summary summary = create::WriteArchive(plan, &tree, nullptr, settings, output.value(), quiet);
  if (summary.outcome != create::Summary::Outcome::kWritten) Fail("the engine wrote no archive");
  if (!output->Commit("made.arc").ok()) Fail("cannot name the archive");
  std::ifstream in(folder / "made.arc", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes input(data, size);
  testing::FakeInputTree tree;
  std::map<std::string, std::string> contents;
  const int files = input.Next() % 8 + 1;
  static const char kLetters[] = "aAbB/._ \xC3\xA9";
  for (int f = 0; f < files && !input.empty(); ++f) {
    std::string path;
    const int length = input.Next() % 12 + 1;
    for (int i = 0; i < length; ++i) path += kLetters[input.Next() % (sizeof kLetters - 1)];
    const uint8_t kind = input.Next();
    std::string bytes;
    if (kind % 16 == 0) {
      // Large: several chunks of generated text.
      for (uint32_t seed = kind; bytes.size() < create::kChunkSize + input.Next() * 4099u;
           seed = seed * 1103515245 + 12345) {
        bytes += std::to_string(seed >> 20) + " ";
      }
    } else {
      const int runs = kind % 8;
      for (int r = 0; r < runs; ++r) bytes += std::string(input.Next() % 64, static_cast<char>(input.Next()));
      for (int r = input.Next() % 16; r > 0; --r) bytes += static_cast<char>(input.Next());
    }
    contents[path] = bytes;
    tree.AddText(path, bytes);
  }
  create::Options settings;
  settings.level = input.Next() % 10;
  settings.store = input.Next() % 4 == 0;

  create::CollectOptions options;
  options.encode = [](std::string_view level) { return std::optional<std::string>(level); };
  create::Observer quiet;
  create::FileList list = create::CollectFiles({"."}, tree, options, quiet);
  if (list.refused) return 0;  // a name of "." levels alone, a case collision, a file in a file's place
  if (list.files.empty()) return 0;
  const create::Plan plan = create::PlanCreate(std::move(list));

  static const fs::path folder = [] {
    fs::path path = fs::temp_directory_path() / ("btdx-fuzz-create-" + std::to_string(std::random_device{}()));
    fs::create_directories(path);
    return path;
  }();
  settings.workers = 1;
  const std::string one = Write(plan, tree, settings, folder);
  settings.workers = 3;
  if (Write(plan, tree, settings, folder) != one) Fail("three workers wrote other bytes than one");

  Result<format::Archive> archive = format::Archive::Open(folder / "made.arc");
  if (!archive) Fail("the archive does not open");
  if (archive->entryCount() != plan.entries.size()) Fail("another number of entries");
  for (uint32_t i = 0; i < archive->entryCount(); ++i) {
    const format::Entry entry = archive->entry(i);
    const create::PlanEntry& planned = plan.entries[i];
    if (entry.name != planned.storedName) Fail("another name");
    Collecting sink;
    if (!archive->Read(entry, sink).ok()) Fail("an entry does not read back");
    if (sink.text != contents.at(planned.path)) Fail("an entry reads back other bytes");
    if (entry.packed() && (settings.store || entry.packedSize >= entry.size)) Fail("packed when it should not be");
  }
  return 0;
}
