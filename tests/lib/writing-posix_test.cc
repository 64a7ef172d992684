// Writing through the C interface, held to a model and to the commands:
// random trees and random sequences of create, update and delete, each
// step taken once through btdx_create/btdx_update/btdx_delete and once by
// the built btdx program; the two archives are the same bytes, and the
// independent reader finds in them exactly what the model holds.
#include "btdx/btdx.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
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

}  // namespace
}  // namespace btdx::lib
