// Writing through the C interface, held to a model and to the commands:
// random trees and random sequences of create, update and delete, each
// step taken once through btdx_create/btdx_update/btdx_delete and once by
// the built btdx program; the two archives are the same bytes, and the
// independent reader finds in them exactly what the model holds.
#include "btdx/btdx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <map>
#include <optional>
#include <set>
#include <random>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/independent_reader.h"
#include "support/temp_folder.h"

namespace btdx::lib {
namespace {

using namespace btdx::testing;
namespace fs = std::filesystem;

// Stored name ("\" between levels) to contents.
using Model = std::map<std::string, std::string>;

struct Outcome {
  btdx_status status = BTDX_OK;
  std::string message;
};

template <typename Call>
Outcome Called(Call call) {
  btdx_error* error = nullptr;
  Outcome outcome{call(&error), {}};
  if (error != nullptr) outcome.message = btdx_error_message(error, nullptr);
  btdx_error_free(error);
  return outcome;
}

std::string Contents(std::mt19937& random) {
  const size_t size = random() % 4 == 0 ? random() % 300000 : random() % 3000;
  std::string bytes(size, '\0');
  const int alphabet = 1 + static_cast<int>(random() % 20);
  for (char& c : bytes) c = static_cast<char>('a' + random() % alphabet);
  return bytes;
}

std::string RandomPath(std::mt19937& random) {
  std::string path;
  const int levels = static_cast<int>(random() % 3);
  for (int i = 0; i < levels; ++i) path += std::string(1, static_cast<char>('p' + random() % 3)) + "/";
  return path + std::string(1, static_cast<char>('a' + random() % 6)) + std::to_string(random() % 4) + ".bin";
}

std::string Stored(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// Writes a file of the tree and notes it in `written` (path to contents).
void WriteFile(const fs::path& top, const std::string& path, const std::string& bytes) {
  fs::create_directories((top / path).parent_path());
  WriteWholeFileForTest(top / path, bytes);
}

// The options of a step, as the C interface and the command take them.
struct StepOptions {
  int level = 6;
  bool store = false;
  unsigned workers = 1;
};

btdx_options* OptionsOf(const StepOptions& step) {
  btdx_options* options = nullptr;
  EXPECT_EQ(btdx_options_new(&options, nullptr), BTDX_OK);
  EXPECT_EQ(btdx_options_set_level(options, step.level, nullptr), BTDX_OK);
  EXPECT_EQ(btdx_options_set_store(options, step.store ? 1 : 0, nullptr), BTDX_OK);
  EXPECT_EQ(btdx_options_set_workers(options, step.workers, nullptr), BTDX_OK);
  return options;
}

std::vector<std::string> CommandOptions(const StepOptions& step) {
  std::vector<std::string> arguments{"-q", "-j", std::to_string(step.workers)};
  if (step.store) {
    arguments.push_back("--store");
  } else {
    arguments.insert(arguments.end(), {"--level", std::to_string(step.level)});
  }
  return arguments;
}

void ExpectModel(const fs::path& archive, const Model& model, const std::string& step) {
  const ReadBack read = ReadIndependently(archive);
  ASSERT_TRUE(read.archive.has_value()) << step << ": " << read.error;
  Model found;
  for (const ReadBackEntry& entry : read.archive->entries) found[entry.name] = entry.bytes;
  EXPECT_EQ(found.size(), read.archive->entries.size()) << step << ": a name stored twice";
  EXPECT_TRUE(found == model) << step;
}

// Only the archive stands in its folder: no temporary was left behind.
void ExpectAlone(const fs::path& folder, const std::string& step) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"a.arc"})) << step;
}

TEST(WritingTest, RandomSequencesGiveTheCommandsBytesAndTheModelsEntries) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    std::mt19937 random(seed);
    TempFolder folder;
    const fs::path tree = folder / "tree";
    fs::create_directories(folder / "lib");
    fs::create_directories(folder / "cmd");
    const std::string libArchive = (folder / "lib" / "a.arc").string();
    const std::string cmdArchive = (folder / "cmd" / "a.arc").string();
    const std::string top = tree.string();
    Model model;
    for (int i = 0; i < 6; ++i) {
      const std::string path = RandomPath(random);
      const std::string bytes = Contents(random);
      WriteFile(tree, path, bytes);
      model[Stored(path)] = bytes;
    }
    for (int step = 0; step < 5; ++step) {
      StepOptions options;
      options.level = static_cast<int>(random() % 10);
      options.store = random() % 4 == 0;
      options.workers = 1 + static_cast<unsigned>(random() % 3);
      btdx_options* made = OptionsOf(options);
      const std::string title = "seed " + std::to_string(seed) + " step " + std::to_string(step);
      const uint32_t action = step == 0 ? 0 : 1 + random() % 2;
      std::vector<std::string> arguments;
      Outcome outcome;
      if (action == 0) {  // create, of the whole tree
        const char* paths[] = {"."};
        const size_t lengths[] = {1};
        outcome = Called([&](btdx_error** e) {
          return btdx_create(libArchive.data(), libArchive.size(), top.data(), top.size(), paths, lengths, 1, made,
                             nullptr, e);
        });
        arguments = {"create", "-C", top, cmdArchive, "."};
      } else if (action == 1) {  // update: files changed and added
        std::vector<std::string> changed;
        for (int i = 0; i < 3; ++i) {
          const std::string path = RandomPath(random);
          const std::string bytes = Contents(random);
          WriteFile(tree, path, bytes);
          model[Stored(path)] = bytes;
          changed.push_back(path);
        }
        std::vector<const char*> paths;
        std::vector<size_t> lengths;
        for (const std::string& path : changed) {
          paths.push_back(path.data());
          lengths.push_back(path.size());
        }
        outcome = Called([&](btdx_error** e) {
          return btdx_update(libArchive.data(), libArchive.size(), top.data(), top.size(), paths.data(),
                             lengths.data(), paths.size(), made, nullptr, e);
        });
        arguments = {"update", "-C", top, cmdArchive};
        arguments.insert(arguments.end(), changed.begin(), changed.end());
      } else {  // delete one entry, unless it is the last
        if (model.size() < 2) {
          btdx_options_free(made);
          continue;
        }
        auto victim = model.begin();
        std::advance(victim, static_cast<long>(random() % model.size()));
        std::string pattern = victim->first;
        for (char& c : pattern) {
          if (c == '\\') c = '/';
        }
        model.erase(victim);
        const char* patterns[] = {pattern.data()};
        const size_t lengths[] = {pattern.size()};
        outcome = Called([&](btdx_error** e) {
          return btdx_delete(libArchive.data(), libArchive.size(), patterns, lengths, 1, made, nullptr, e);
        });
        arguments = {"delete", "-q", cmdArchive, pattern};
      }
      btdx_options_free(made);
      ASSERT_EQ(outcome.status, BTDX_OK) << title << ": " << outcome.message;
      if (action != 2) {
        const std::vector<std::string> flags = CommandOptions(options);
        arguments.insert(arguments.begin() + 1, flags.begin(), flags.end());
      }
      const ChildResult command = RunBtdx(arguments);
      ASSERT_EQ(command.exitCode, 0) << title << ": " << command.err;
      EXPECT_EQ(ReadWholeFile(libArchive), ReadWholeFile(cmdArchive)) << title << ": the bytes differ";
      ExpectModel(libArchive, model, title);
      ExpectAlone(folder / "lib", title);
    }
  }
}

int StopAtOnce(void*, uint64_t, uint64_t, uint64_t, uint64_t) { return 1; }

// A job that fails or is stopped leaves the old archive as it was and no
// temporary beside it; each says why.
TEST(WritingTest, FailuresAndStopsLeaveTheOldArchiveAsItWas) {
  TempFolder folder;
  const fs::path tree = folder / "tree";
  WriteFile(tree, "a.txt", std::string(200000, 'a'));
  WriteFile(tree, "docs/b.txt", "bee");
  fs::create_directories(folder / "out");
  const std::string archive = (folder / "out" / "a.arc").string();
  const std::string top = tree.string();
  const char* all[] = {"."};
  const size_t allLength[] = {1};
  ASSERT_EQ(btdx_create(archive.data(), archive.size(), top.data(), top.size(), all, allLength, 1, nullptr, nullptr,
                        nullptr),
            BTDX_OK);
  const std::string before = ReadWholeFile(archive);
  WriteFile(tree, "a.txt", std::string(300000, 'z'));

  btdx_options* stopping = nullptr;
  ASSERT_EQ(btdx_options_new(&stopping, nullptr), BTDX_OK);
  ASSERT_EQ(btdx_options_set_progress(stopping, StopAtOnce, nullptr, nullptr), BTDX_OK);
  const std::string missing = (folder / "missing").string();
  const std::string inFolder = (folder / "out").string();
  const char* none[] = {"nothing.txt"};
  const size_t noneLength[] = {11};
  const char* picked[] = {"zz*"};
  const size_t pickedLength[] = {3};
  const char* both[] = {"*"};
  const size_t bothLength[] = {1};
  const struct {
    const char* title;
    std::function<btdx_status(btdx_error**)> call;
    btdx_status status;
  } cases[] = {
      {"a null archive path",
       [&](btdx_error** e) { return btdx_create(nullptr, 0, top.data(), top.size(), all, allLength, 1, nullptr, nullptr, e); },
       BTDX_ERR_INVALID_ARGUMENT},
      {"null paths",
       [&](btdx_error** e) { return btdx_update(archive.data(), archive.size(), top.data(), top.size(), nullptr, allLength, 1, nullptr, nullptr, e); },
       BTDX_ERR_INVALID_ARGUMENT},
      {"a folder that is not there",
       [&](btdx_error** e) { return btdx_update(archive.data(), archive.size(), missing.data(), missing.size(), all, allLength, 1, nullptr, nullptr, e); },
       BTDX_ERR_IO},
      {"a path that names nothing",
       [&](btdx_error** e) { return btdx_update(archive.data(), archive.size(), top.data(), top.size(), none, noneLength, 1, nullptr, nullptr, e); },
       BTDX_ERR_REFUSED},
      {"an archive path that is a folder",
       [&](btdx_error** e) { return btdx_create(inFolder.data(), inFolder.size(), top.data(), top.size(), all, allLength, 1, nullptr, nullptr, e); },
       BTDX_ERR_IO},
      {"a pattern that picks nothing",
       [&](btdx_error** e) { return btdx_delete(archive.data(), archive.size(), picked, pickedLength, 1, nullptr, nullptr, e); },
       BTDX_ERR_NOT_FOUND},
      {"a deletion of every entry",
       [&](btdx_error** e) { return btdx_delete(archive.data(), archive.size(), both, bothLength, 1, nullptr, nullptr, e); },
       BTDX_ERR_INVALID_ARGUMENT},
      {"no pattern",
       [&](btdx_error** e) { return btdx_delete(archive.data(), archive.size(), nullptr, nullptr, 0, nullptr, nullptr, e); },
       BTDX_ERR_INVALID_ARGUMENT},
      {"an update stopped by its progress",
       [&](btdx_error** e) { return btdx_update(archive.data(), archive.size(), top.data(), top.size(), all, allLength, 1, stopping, nullptr, e); },
       BTDX_ERR_STOPPED},
  };
  for (const auto& c : cases) {
    const Outcome outcome = Called(c.call);
    EXPECT_EQ(outcome.status, c.status) << c.title << ": " << outcome.message;
    EXPECT_FALSE(outcome.message.empty()) << c.title;
    EXPECT_EQ(ReadWholeFile(archive), before) << c.title;
    ExpectAlone(folder / "out", c.title);
  }
  btdx_options_free(stopping);
}

int CollectBytes(void* user, uint64_t offset, const void* bytes, size_t size) {
  auto& out = *static_cast<std::string*>(user);
  if (out.size() < offset + size) out.resize(static_cast<size_t>(offset + size));
  std::memcpy(out.data() + offset, bytes, size);
  return 0;
}

struct Held {
  std::string bytes;
  int releases = 0;
};

int ReadHeld(void* user, uint64_t offset, void* buffer, size_t size, size_t* got) {
  const auto& held = *static_cast<Held*>(user);
  const size_t count = offset >= held.bytes.size() ? 0 : std::min<size_t>(size, held.bytes.size() - offset);
  std::memcpy(buffer, held.bytes.data() + offset, count);
  *got = count;
  return 0;
}

void ReleaseHeld(void* user) { ++static_cast<Held*>(user)->releases; }

// The caller's bytes, added in any order (some through a reader), give the
// archive that `btdx create -C DIR ARCHIVE .` writes of the same files, to
// a path and through the caller's writer alike.
TEST(WritingTest, TheWriterOfTheCallersBytesGivesWhatCreateGivesOfTheSameFiles) {
  for (uint32_t seed = 1; seed <= 5; ++seed) {
    std::mt19937 random(100 + seed);
    TempFolder folder;
    Model model;
    std::map<std::string, std::string> files;  // path with "/" to contents
    for (int i = 0; i < 8; ++i) files[RandomPath(random)] = Contents(random);
    // A file and a folder of one name cannot both be: drop such files.
    for (auto it = files.begin(); it != files.end();) {
      bool clash = false;
      for (const auto& [other, bytes] : files) clash = clash || other.rfind(it->first + "/", 0) == 0;
      it = clash ? files.erase(it) : std::next(it);
    }
    for (const auto& [path, bytes] : files) {
      WriteFile(folder / "tree", path, bytes);
      model[Stored(path)] = bytes;
    }
    StepOptions options;
    options.level = static_cast<int>(random() % 10);
    options.store = random() % 4 == 0;
    options.workers = 1 + static_cast<unsigned>(random() % 3);
    btdx_options* made = OptionsOf(options);
    btdx_writer* writer = nullptr;
    ASSERT_EQ(btdx_writer_new(nullptr, made, &writer, nullptr), BTDX_OK);
    btdx_writer* second = nullptr;
    ASSERT_EQ(btdx_writer_new(nullptr, made, &second, nullptr), BTDX_OK);
    btdx_options_free(made);  // each writer keeps its settings
    std::vector<std::pair<std::string, std::string>> order(files.begin(), files.end());
    std::shuffle(order.begin(), order.end(), random);
    std::vector<std::unique_ptr<Held>> held;
    for (const auto& [path, bytes] : order) {
      std::string name = random() % 2 == 0 ? Stored(path) : path;
      for (btdx_writer* w : {writer, second}) {
        if (random() % 3 == 0) {
          held.push_back(std::make_unique<Held>(Held{bytes, 0}));
          ASSERT_EQ(btdx_writer_add_reader(w, name.data(), name.size(), bytes.size(), ReadHeld, ReleaseHeld,
                                           held.back().get(), nullptr),
                    BTDX_OK);
        } else {
          ASSERT_EQ(btdx_writer_add_memory(w, name.data(), name.size(), bytes.data(), bytes.size(), nullptr),
                    BTDX_OK);
        }
      }
    }
    const std::string title = "seed " + std::to_string(seed);
    const std::string path = (folder / "lib.arc").string();
    const Outcome finished = Called([&](btdx_error** e) { return btdx_writer_finish(writer, path.data(), path.size(), nullptr, e); });
    ASSERT_EQ(finished.status, BTDX_OK) << title << ": " << finished.message;
    std::string written;
    const Outcome streamed =
        Called([&](btdx_error** e) { return btdx_writer_finish_to(second, CollectBytes, &written, nullptr, e); });
    ASSERT_EQ(streamed.status, BTDX_OK) << title << ": " << streamed.message;
    // Finished once: a second finish is refused.
    EXPECT_EQ(btdx_writer_finish(writer, path.data(), path.size(), nullptr, nullptr), BTDX_ERR_INVALID_ARGUMENT);
    btdx_writer_free(writer);
    btdx_writer_free(second);
    for (const auto& h : held) EXPECT_EQ(h->releases, 1) << title;

    std::vector<std::string> arguments{"create"};
    const std::vector<std::string> flags = CommandOptions(options);
    arguments.insert(arguments.end(), flags.begin(), flags.end());
    arguments.insert(arguments.end(), {"-C", (folder / "tree").string(), (folder / "cmd.arc").string(), "."});
    const ChildResult command = RunBtdx(arguments);
    ASSERT_EQ(command.exitCode, 0) << title << ": " << command.err;
    const std::string expected = ReadWholeFile(folder / "cmd.arc");
    EXPECT_EQ(ReadWholeFile(path), expected) << title;
    EXPECT_EQ(written, expected) << title;
    ExpectModel(path, model, title);
  }
}

// A name as delete's patterns and update's same-name rule compare it:
// ASCII case ignored, "/" and "\" alike.
std::string KeyOf(std::string name) {
  for (char& c : name) {
    if (c == '/') c = '\\';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

// The model's reading of the three forms of pattern these tests remove
// with: a whole name, "LEVEL/*" (everything below a level) and "*TAIL".
bool ModelPicks(const std::string& pattern, const std::string& name) {
  const std::string wanted = KeyOf(pattern), key = KeyOf(name);
  if (wanted.size() >= 2 && wanted.ends_with("\\*")) return key.starts_with(wanted.substr(0, wanted.size() - 1));
  if (wanted.starts_with("*")) return key.ends_with(wanted.substr(1));
  return wanted == key;
}

// A writer on top of an archive, as the model sees it: the base's entries,
// those removed, and the files added (path as added, with "/").
struct WriterModel {
  Model base;
  std::set<std::string> removed;
  std::map<std::string, std::string> added;

  size_t BaseLeft() const { return base.size() - removed.size(); }
  // The base's kept entry that an added path replaces, if any.
  std::optional<std::string> Replaced(const std::string& path) const {
    for (const auto& [name, bytes] : base) {
      if (!removed.contains(name) && KeyOf(name) == KeyOf(path)) return name;
    }
    return std::nullopt;
  }
  // What the finished archive holds: update keeps a replaced record's name.
  Model Finished() const {
    Model out;
    for (const auto& [name, bytes] : base) {
      if (!removed.contains(name)) out[name] = bytes;
    }
    for (const auto& [path, bytes] : added) out[Replaced(path).value_or(Stored(path))] = bytes;
    return out;
  }
};

// Stops a job at its first news that comes before every entry is done, so
// that a stop never comes after the archive is complete.
int StopBeforeTheEnd(void* user, uint64_t done, uint64_t total, uint64_t, uint64_t) {
  if (total == 0 || done >= total) return 0;
  ++*static_cast<int*>(user);
  return 1;
}

// Random writers, each on top of the archive the one before finished: files
// added (new names, replacements, the same bytes again, names in another
// case), entries removed by name and by wildcard, removals refused, then
// finished onto the base's own open path, through the caller's writer, or
// from a base in memory; some stopped by their progress. Each finished
// archive is read back by the independent reader against the model and
// compared byte for byte with `btdx delete` of the base's entries removed
// and then `btdx update` of a folder holding the files added.
TEST(WritingTest, RandomWritersOnArchivesGiveTheCommandsBytesAndTheModelsEntries) {
  int stopsTaken = 0;
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    std::mt19937 random(300 + seed);
    TempFolder folder;
    fs::create_directories(folder / "lib");
    fs::create_directories(folder / "cmd");
    const std::string libArchive = (folder / "lib" / "a.arc").string();
    const std::string cmdArchive = (folder / "cmd" / "a.arc").string();
    Model model;
    {
      const fs::path tree = folder / "first";
      for (int i = 0; i < 7; ++i) {
        const std::string path = RandomPath(random);
        const std::string bytes = Contents(random);
        WriteFile(tree, path, bytes);
        model[Stored(path)] = bytes;
      }
      const std::string top = tree.string();
      const char* all[] = {"."};
      const size_t allLength[] = {1};
      ASSERT_EQ(btdx_create(libArchive.data(), libArchive.size(), top.data(), top.size(), all, allLength, 1,
                            nullptr, nullptr, nullptr),
                BTDX_OK);
      ASSERT_EQ(RunBtdx({"create", "-q", "-C", top, cmdArchive, "."}).exitCode, 0);
      ASSERT_EQ(ReadWholeFile(libArchive), ReadWholeFile(cmdArchive));
    }
    for (int step = 0; step < 6; ++step) {
      const std::string title = "seed " + std::to_string(seed) + " step " + std::to_string(step);
      StepOptions options;
      options.level = static_cast<int>(random() % 10);
      options.store = random() % 4 == 0;
      options.workers = 1 + static_cast<unsigned>(random() % 3);
      btdx_options* made = OptionsOf(options);
      const bool stopping = random() % 4 == 0;
      int stops = 0;
      if (stopping) {
        ASSERT_EQ(btdx_options_set_progress(made, StopBeforeTheEnd, &stops, nullptr), BTDX_OK);
      }
      // 0: onto the base's own path, the base open from it; 1: through the
      // caller's writer; 2: onto the path, the base open from memory.
      const auto finish = static_cast<uint32_t>(random() % 3);
      const std::string before = ReadWholeFile(libArchive);
      btdx_archive* base = nullptr;
      if (finish == 2) {
        ASSERT_EQ(btdx_archive_open_memory(before.data(), before.size(), nullptr, &base, nullptr), BTDX_OK);
      } else {
        ASSERT_EQ(btdx_archive_open(libArchive.data(), libArchive.size(), nullptr, &base, nullptr), BTDX_OK);
      }
      btdx_writer* writer = nullptr;
      ASSERT_EQ(btdx_writer_new(base, made, &writer, nullptr), BTDX_OK) << title;
      btdx_options_free(made);

      WriterModel state{model, {}, {}};
      std::vector<std::unique_ptr<Held>> held;  // behind the caller's readers
      std::vector<std::unique_ptr<std::string>> borrowed;
      const int operations = 1 + static_cast<int>(random() % 6);
      for (int op = 0; op < operations; ++op) {
        const auto kind = static_cast<uint32_t>(random() % 10);
        if (kind < 6) {  // add: a new name, a replacement, or the same bytes again
          std::string path = RandomPath(random);
          std::string bytes = Contents(random);
          if (const std::optional<std::string> old = state.Replaced(path); old && random() % 3 == 0) {
            bytes = state.base.at(*old);
          }
          // One spelling a name among the files added; else now and then
          // the file's own level in capitals, which still replaces.
          bool spelled = false;
          for (const auto& [other, b] : state.added) {
            if (KeyOf(other) == KeyOf(path)) {
              path = other;
              spelled = true;
            }
          }
          if (!spelled && random() % 4 == 0) {
            const size_t at = path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1;
            path[at] = static_cast<char>(path[at] - 'a' + 'A');
          }
          const std::string name = random() % 2 == 0 ? Stored(path) : path;
          Outcome added;
          if (random() % 3 == 0) {
            held.push_back(std::make_unique<Held>(Held{bytes, 0}));
            added = Called([&](btdx_error** e) {
              return btdx_writer_add_reader(writer, name.data(), name.size(), bytes.size(), ReadHeld, ReleaseHeld,
                                            held.back().get(), e);
            });
          } else {
            // Borrowed until the writer is freed.
            const std::string& kept = *borrowed.emplace_back(std::make_unique<std::string>(bytes));
            added = Called([&](btdx_error** e) {
              return btdx_writer_add_memory(writer, name.data(), name.size(), kept.data(), kept.size(), e);
            });
          }
          ASSERT_EQ(added.status, BTDX_OK) << title << ": " << added.message;
          state.added[path] = bytes;
          continue;
        }
        // remove: by name, below a level, by tail; now and then a pattern
        // that picks nothing, or one that picks everything.
        std::vector<std::string> patterns;
        const Model now = state.Finished();
        const int count = 1 + static_cast<int>(random() % 2);
        for (int i = 0; i < count; ++i) {
          const auto form = static_cast<uint32_t>(random() % 10);
          auto some = now.begin();
          std::advance(some, static_cast<long>(random() % now.size()));
          std::string name = some->first;
          if (form < 5) {
            std::replace(name.begin(), name.end(), '\\', random() % 2 == 0 ? '/' : '\\');
            if (random() % 3 == 0) name = KeyOf(name);
            patterns.push_back(name);
          } else if (form < 7) {
            patterns.push_back(std::string(1, static_cast<char>('p' + random() % 3)) + "/*");
          } else if (form < 9) {
            patterns.push_back("*" + std::to_string(random() % 4) + ".bin");
          } else {
            patterns.push_back(random() % 2 == 0 ? "zz*" : "*");
          }
        }
        std::set<std::string> baseHits, fileHits;
        bool unmatched = false;
        for (const std::string& pattern : patterns) {
          bool hit = false;
          for (const auto& [name, bytes] : state.base) {
            if (!state.removed.contains(name) && ModelPicks(pattern, name)) {
              baseHits.insert(name);
              hit = true;
            }
          }
          for (const auto& [path, bytes] : state.added) {
            if (ModelPicks(pattern, path)) {
              fileHits.insert(path);
              hit = true;
            }
          }
          unmatched = unmatched || !hit;
        }
        const size_t left = state.BaseLeft() - baseHits.size() + state.added.size() - fileHits.size();
        std::vector<const char*> starts;
        std::vector<size_t> lengths;
        for (const std::string& pattern : patterns) {
          starts.push_back(pattern.data());
          lengths.push_back(pattern.size());
        }
        const Outcome removed = Called([&](btdx_error** e) {
          return btdx_writer_remove(writer, starts.data(), lengths.data(), starts.size(), e);
        });
        const btdx_status expected =
            unmatched ? BTDX_ERR_NOT_FOUND : left == 0 ? BTDX_ERR_INVALID_ARGUMENT : BTDX_OK;
        ASSERT_EQ(removed.status, expected) << title << ": " << removed.message;
        if (expected != BTDX_OK) {
          EXPECT_FALSE(removed.message.empty()) << title;
          continue;  // refused as a whole: nothing changed
        }
        state.removed.insert(baseHits.begin(), baseHits.end());
        for (const std::string& path : fileHits) state.added.erase(path);
      }

      Outcome finished;
      std::string streamed;
      if (finish == 1) {
        finished = Called([&](btdx_error** e) { return btdx_writer_finish_to(writer, CollectBytes, &streamed, nullptr, e); });
      } else {
        finished = Called([&](btdx_error** e) {
          return btdx_writer_finish(writer, libArchive.data(), libArchive.size(), nullptr, e);
        });
      }
      // Finished once, whatever came of it.
      EXPECT_EQ(btdx_writer_add_memory(writer, "late.bin", 8, "x", 1, nullptr), BTDX_ERR_INVALID_ARGUMENT) << title;
      btdx_writer_free(writer);
      // The base reads the bytes it opened, also once its path names the new archive.
      uint32_t entries = 0;
      ASSERT_EQ(btdx_archive_entry_count(base, &entries, nullptr), BTDX_OK);
      EXPECT_EQ(entries, state.base.size()) << title;
      for (uint32_t i = 0; i < entries; ++i) {
        btdx_entry entry{};
        ASSERT_EQ(btdx_archive_entry(base, i, &entry, nullptr), BTDX_OK);
        const std::string& bytes = state.base.at(std::string(entry.name, entry.name_length));
        std::string read(bytes.size(), '\0');
        size_t length = 0;
        EXPECT_EQ(btdx_archive_read(base, i, read.data(), read.size(), &length, nullptr), BTDX_OK) << title;
        EXPECT_EQ(read.substr(0, length), bytes) << title;
      }
      btdx_archive_close(base);
      for (const auto& h : held) EXPECT_EQ(h->releases, 1) << title;
      ExpectAlone(folder / "lib", title);
      if (stops > 0) {
        ++stopsTaken;
        ASSERT_EQ(finished.status, BTDX_ERR_STOPPED) << title << ": " << finished.message;
        EXPECT_EQ(ReadWholeFile(libArchive), before) << title << ": a stopped writer changed the archive";
        continue;
      }
      ASSERT_EQ(finished.status, BTDX_OK) << title << ": " << finished.message;
      if (finish == 1) WriteWholeFileForTest(libArchive, streamed);
      model = state.Finished();
      ExpectModel(libArchive, model, title);

      // The commands, for the same steps.
      if (!state.removed.empty() && state.BaseLeft() == 0) {
        // `btdx delete` keeps one entry at least: the files added stand
        // alone in the new archive, which the commands cannot reach in
        // these two steps. The model has checked it; both go on from it.
        WriteWholeFileForTest(cmdArchive, ReadWholeFile(libArchive));
        continue;
      }
      if (!state.removed.empty()) {
        std::vector<std::string> arguments{"delete", "-q", cmdArchive};
        for (std::string name : state.removed) {
          std::replace(name.begin(), name.end(), '\\', '/');
          arguments.push_back(name);
        }
        const ChildResult deleted = RunBtdx(arguments);
        ASSERT_EQ(deleted.exitCode, 0) << title << ": " << deleted.err;
      }
      if (!state.added.empty()) {
        const fs::path tree = folder / ("added" + std::to_string(step));
        for (const auto& [path, bytes] : state.added) WriteFile(tree, path, bytes);
        std::vector<std::string> arguments{"update"};
        const std::vector<std::string> flags = CommandOptions(options);
        arguments.insert(arguments.end(), flags.begin(), flags.end());
        arguments.insert(arguments.end(), {"-C", tree.string(), cmdArchive, "."});
        const ChildResult updated = RunBtdx(arguments);
        ASSERT_EQ(updated.exitCode, 0) << title << ": " << updated.err;
      }
      EXPECT_EQ(ReadWholeFile(libArchive), ReadWholeFile(cmdArchive)) << title << ": the bytes differ";
    }
  }
  // The seeds are fixed: some of their writers were stopped.
  EXPECT_GT(stopsTaken, 0);
}

// What a writer on top of an archive refuses, each refusal of a removal
// leaving it as it was; and what it gives when nothing changed: the
// base's bytes again.
TEST(WritingTest, AWriterOnAnArchiveRefusesRemovalsWholeAndGoesOn) {
  TempFolder folder;
  const std::string path = (folder / "base.arc").string();
  {
    btdx_writer* writer = nullptr;
    ASSERT_EQ(btdx_writer_new(nullptr, nullptr, &writer, nullptr), BTDX_OK);
    for (const char* name : {"docs/a.txt", "docs/b.txt", "c.bin"}) {
      ASSERT_EQ(btdx_writer_add_memory(writer, name, std::strlen(name), name, std::strlen(name), nullptr), BTDX_OK);
    }
    ASSERT_EQ(btdx_writer_finish(writer, path.data(), path.size(), nullptr, nullptr), BTDX_OK);
    btdx_writer_free(writer);
  }
  const std::string bytes = ReadWholeFile(path);
  const std::string missing = (folder / "missing.arc").string();
  btdx_archive* none = nullptr;
  const Outcome notThere = Called([&](btdx_error** e) {
    return btdx_archive_open(missing.data(), missing.size(), nullptr, &none, e);
  });
  EXPECT_EQ(notThere.status, BTDX_ERR_NOT_FOUND) << notThere.message;
  EXPECT_EQ(none, nullptr);

  btdx_archive* base = nullptr;
  ASSERT_EQ(btdx_archive_open_memory(bytes.data(), bytes.size(), nullptr, &base, nullptr), BTDX_OK);
  btdx_writer* writer = nullptr;
  ASSERT_EQ(btdx_writer_new(base, nullptr, &writer, nullptr), BTDX_OK);
  ASSERT_EQ(btdx_writer_add_memory(writer, "new.txt", 7, "new", 3, nullptr), BTDX_OK);
  const char* nothing[] = {"zz*", "c.bin"};
  const char* everything[] = {"*"};
  const char* docs[] = {"DOCS/*"};
  const char* added[] = {"new.txt"};
  const size_t lengths[] = {3, 5};
  const size_t one[] = {1};
  const size_t docsLength[] = {6};
  const size_t addedLength[] = {7};
  const struct {
    const char* title;
    const char* const* patterns;
    const size_t* lengths;
    size_t count;
    btdx_status status;
  } cases[] = {
      {"a pattern that picks nothing, beside one that picks", nothing, lengths, 2, BTDX_ERR_NOT_FOUND},
      {"no pattern", nullptr, nullptr, 0, BTDX_ERR_INVALID_ARGUMENT},
      {"null patterns", nullptr, lengths, 1, BTDX_ERR_INVALID_ARGUMENT},
      {"every entry", everything, one, 1, BTDX_ERR_INVALID_ARGUMENT},
      {"a level, in capitals", docs, docsLength, 1, BTDX_OK},
      {"the level again: nothing left there to pick", docs, docsLength, 1, BTDX_ERR_NOT_FOUND},
      {"a file added", added, addedLength, 1, BTDX_OK},
  };
  for (const auto& c : cases) {
    const Outcome removed = Called([&](btdx_error** e) {
      return btdx_writer_remove(writer, c.patterns, c.lengths, c.count, e);
    });
    EXPECT_EQ(removed.status, c.status) << c.title << ": " << removed.message;
    if (c.status != BTDX_OK) {
      EXPECT_FALSE(removed.message.empty()) << c.title;
    }
  }
  // Only c.bin is left of the base, and the new file has gone again; a file
  // added under a removed name comes after it.
  ASSERT_EQ(btdx_writer_add_memory(writer, "docs\\a.txt", 10, "again", 5, nullptr), BTDX_OK);
  std::string written;
  ASSERT_EQ(btdx_writer_finish_to(writer, CollectBytes, &written, nullptr, nullptr), BTDX_OK);
  btdx_writer_free(writer);
  WriteWholeFileForTest(folder / "next.arc", written);
  const ReadBack read = ReadIndependently(folder / "next.arc");
  ASSERT_TRUE(read.archive.has_value()) << read.error;
  std::vector<std::pair<std::string, std::string>> entries;
  for (const ReadBackEntry& entry : read.archive->entries) entries.emplace_back(entry.name, entry.bytes);
  EXPECT_EQ(entries, (std::vector<std::pair<std::string, std::string>>{{"c.bin", "c.bin"}, {"docs\\a.txt", "again"}}));

  // Nothing added or removed: the base's bytes, to a writer and onto the
  // base's own path while it is open there.
  btdx_archive* opened = nullptr;
  ASSERT_EQ(btdx_archive_open(path.data(), path.size(), nullptr, &opened, nullptr), BTDX_OK);
  for (const bool toPath : {false, true}) {
    btdx_writer* same = nullptr;
    ASSERT_EQ(btdx_writer_new(opened, nullptr, &same, nullptr), BTDX_OK);
    std::string again;
    const Outcome finished = Called([&](btdx_error** e) {
      return toPath ? btdx_writer_finish(same, path.data(), path.size(), nullptr, e)
                    : btdx_writer_finish_to(same, CollectBytes, &again, nullptr, e);
    });
    btdx_writer_free(same);
    ASSERT_EQ(finished.status, BTDX_OK) << finished.message;
    EXPECT_EQ(toPath ? ReadWholeFile(path) : again, bytes) << (toPath ? "to its path" : "to a writer");
  }
  btdx_archive_close(opened);
  btdx_archive_close(base);
}

TEST(WritingTest, TheWritersFirstErrorSticks) {
  btdx_writer* writer = nullptr;
  ASSERT_EQ(btdx_writer_new(nullptr, nullptr, &writer, nullptr), BTDX_OK);
  const struct {
    const char* name;
  } bad[] = {{""}, {"a//b"}, {"../up"}, {"a/./b"}};
  for (const auto& c : bad) {
    btdx_writer* fresh = nullptr;
    ASSERT_EQ(btdx_writer_new(nullptr, nullptr, &fresh, nullptr), BTDX_OK);
    const Outcome added = Called([&](btdx_error** e) {
      return btdx_writer_add_memory(fresh, c.name, std::strlen(c.name), "x", 1, e);
    });
    EXPECT_EQ(added.status, BTDX_ERR_INVALID_ARGUMENT) << c.name;
    EXPECT_FALSE(added.message.empty()) << c.name;
    // Sticky: a sound name is refused the same way afterwards.
    EXPECT_EQ(btdx_writer_add_memory(fresh, "ok.txt", 6, "x", 1, nullptr), BTDX_ERR_INVALID_ARGUMENT) << c.name;
    btdx_writer_free(fresh);
  }
  ASSERT_EQ(btdx_writer_add_memory(writer, "docs/a.txt", 10, "a", 1, nullptr), BTDX_OK);
  // A file where a folder stands.
  EXPECT_EQ(btdx_writer_add_memory(writer, "docs", 4, "d", 1, nullptr), BTDX_ERR_INVALID_ARGUMENT);
  btdx_writer_free(writer);

  btdx_writer* empty = nullptr;
  ASSERT_EQ(btdx_writer_new(nullptr, nullptr, &empty, nullptr), BTDX_OK);
  std::string out;
  EXPECT_EQ(btdx_writer_finish_to(empty, CollectBytes, &out, nullptr, nullptr), BTDX_ERR_INVALID_ARGUMENT);
  EXPECT_TRUE(out.empty());
  btdx_writer_free(empty);
  Held released;
  EXPECT_EQ(btdx_writer_add_reader(nullptr, "a", 1, 1, ReadHeld, ReleaseHeld, &released, nullptr),
            BTDX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(released.releases, 1);
}

}  // namespace
}  // namespace btdx::lib
