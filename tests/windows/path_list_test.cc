// The installer's PATH editing: a table of PATHs that people have, and
// random PATHs of any length edited again and again, each held to a model
// that keeps the PATH as a list of entries.
#include "path_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace btdx::path_list {
namespace {

const std::wstring kFolder = L"C:\\Users\\Test User\\AppData\\Local\\Programs\\btdx";

// As Windows compares folder names: ASCII letters without regard to case,
// quotes and a trailing '\' aside (the program expands variables too).
bool NamesTheFolder(std::wstring_view entry) {
  const std::wstring_view a = Undecorated(entry), b = Undecorated(kFolder);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The model: the PATH as the list of what stands between its ';'s (none
// for an empty PATH).
std::vector<std::wstring> EntriesOf(const std::wstring& path) {
  std::vector<std::wstring> entries;
  if (path.empty()) return entries;
  std::wstring entry;
  for (wchar_t c : path) {
    if (c == L';') {
      entries.push_back(entry);
      entry.clear();
    } else {
      entry += c;
    }
  }
  entries.push_back(entry);
  return entries;
}

std::wstring Joined(const std::vector<std::wstring>& entries) {
  std::wstring path;
  for (size_t i = 0; i < entries.size(); ++i) path += (i == 0 ? L"" : L";") + entries[i];
  return path;
}

// The folder is added as the last entry, ahead of the empty one that a
// final ';' makes, unless an entry names it.
std::vector<std::wstring> ModelAdd(std::vector<std::wstring> entries) {
  for (const std::wstring& entry : entries) {
    if (!entry.empty() && NamesTheFolder(entry)) return entries;
  }
  if (entries.size() >= 2 && entries.back().empty()) {
    entries.insert(entries.end() - 1, kFolder);
  } else {
    entries.push_back(kFolder);
  }
  return entries;
}

// The last entry that is the folder exactly goes; nothing else does.
std::vector<std::wstring> ModelRemove(std::vector<std::wstring> entries) {
  for (size_t i = entries.size(); i-- > 0;) {
    if (entries[i] == kFolder) {
      entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  return entries;
}

struct Case {
  const char* title;
  std::wstring before;
  std::wstring added;    // what WithFolder gives
  std::wstring removed;  // what WithoutFolder gives of that
};

TEST(PathListTest, AddsOnceAndRemovesWhatItAddedAlone) {
  const std::wstring f = kFolder;
  const std::vector<Case> cases = {
      {"no PATH", L"", f, L""},
      {"one entry", L"C:\\a", L"C:\\a;" + f, L"C:\\a"},
      {"a final ';' stays final", L"C:\\a;", L"C:\\a;" + f + L";", L"C:\\a;"},
      {"only a ';'", L";", L";" + f + L";", L";"},
      {"empty entries kept", L"C:\\a;;%SystemRoot%\\x;;", L"C:\\a;;%SystemRoot%\\x;;" + f + L";",
       L"C:\\a;;%SystemRoot%\\x;;"},
      {"there already", L"C:\\a;" + f + L";C:\\b", L"C:\\a;" + f + L";C:\\b", L"C:\\a;C:\\b"},
      {"there in other letters: not added, and not ours to remove",
       L"C:\\a;c:\\users\\test user\\appdata\\local\\programs\\BTDX", L"C:\\a;c:\\users\\test user\\appdata\\local\\programs\\BTDX",
       L"C:\\a;c:\\users\\test user\\appdata\\local\\programs\\BTDX"},
      {"there with a final '\\'", L"C:\\a;" + f + L"\\", L"C:\\a;" + f + L"\\", L"C:\\a;" + f + L"\\"},
      {"there in quotes", L"\"" + f + L"\";C:\\a", L"\"" + f + L"\";C:\\a", L"\"" + f + L"\";C:\\a"},
      {"a longer folder is another", L"C:\\a;" + f + L"2", L"C:\\a;" + f + L"2;" + f, L"C:\\a;" + f + L"2"},
      {"the folder above is another", L"C:\\Users\\Test User\\AppData\\Local\\Programs",
       L"C:\\Users\\Test User\\AppData\\Local\\Programs;" + f, L"C:\\Users\\Test User\\AppData\\Local\\Programs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const Edited added = WithFolder(c.before, kFolder, NamesTheFolder);
    EXPECT_EQ(added.path, c.added);
    EXPECT_EQ(added.changed, c.added != c.before);
    const Edited removed = WithoutFolder(added.path, kFolder);
    EXPECT_EQ(removed.path, c.removed);
    EXPECT_EQ(removed.changed, c.removed != added.path);
  }
}

TEST(PathListTest, AnEntryAddedAfterTheFolderStaysWhenTheFolderGoes) {
  const std::vector<Case> cases = {
      {"after a final ';'", L"C:\\a;" + kFolder + L";C:\\later", L"", L"C:\\a;C:\\later"},
      {"with a ';' of its own", L"C:\\a;" + kFolder + L";;C:\\later", L"", L"C:\\a;;C:\\later"},
      {"ahead of it", L"C:\\first;" + kFolder, L"", L"C:\\first"},
      {"the folder twice: the last goes", kFolder + L";C:\\a;" + kFolder, L"", kFolder + L";C:\\a"},
      {"alone but for a ';' before it", L";" + kFolder, L"", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(WithoutFolder(c.before, kFolder).path, c.removed);
  }
}

TEST(PathListTest, FoldersThatCannotBeOneEntryAreRefused) {
  EXPECT_TRUE(FitsOnPath(kFolder));
  EXPECT_TRUE(FitsOnPath(L"C:\\Program Files\\btdx"));
  EXPECT_FALSE(FitsOnPath(L""));
  EXPECT_FALSE(FitsOnPath(L"C:\\a;b"));
  EXPECT_FALSE(FitsOnPath(L"C:\\\"quoted\""));
}

// Entries that the random PATHs are made of: the folder and its look-alikes,
// empty ones, variables, long ones that take a PATH past any fixed buffer.
std::wstring RandomEntry(std::mt19937& random) {
  switch (std::uniform_int_distribution<int>(0, 9)(random)) {
    case 0: return kFolder;
    case 1: return L"c:\\users\\test user\\appdata\\local\\programs\\BTDX";
    case 2: return kFolder + L"\\";
    case 3: return L"";
    case 4: return L"%SystemRoot%\\system32";
    case 5: return kFolder + L"-old";
    case 6: return L"\"C:\\Program Files\\tool\"";
    default: {
      std::wstring entry = L"C:\\tools\\";
      const int length = std::uniform_int_distribution<int>(1, 600)(random);
      for (int i = 0; i < length; ++i) {
        entry += static_cast<wchar_t>(std::uniform_int_distribution<int>(L'a', L'z')(random));
      }
      return entry;
    }
  }
}

TEST(PathListTest, RandomPathsEditedAsTheModelSays) {
  std::mt19937 random(20270105);
  for (int round = 0; round < 3000; ++round) {
    const int entries = std::uniform_int_distribution<int>(0, 14)(random);
    std::wstring path;
    for (int i = 0; i < entries; ++i) path += (i == 0 ? L"" : L";") + RandomEntry(random);
    SCOPED_TRACE("round " + std::to_string(round) + ", a PATH of " + std::to_string(path.size()) + " characters");

    const Edited added = WithFolder(path, kFolder, NamesTheFolder);
    const std::vector<std::wstring> modelAdded = ModelAdd(EntriesOf(path));
    ASSERT_EQ(EntriesOf(added.path), modelAdded);
    ASSERT_EQ(added.changed, modelAdded != EntriesOf(path));

    const Edited removed = WithoutFolder(added.path, kFolder);
    const std::vector<std::wstring> modelRemoved = ModelRemove(modelAdded);
    ASSERT_EQ(removed.path, Joined(modelRemoved));
    ASSERT_EQ(removed.changed, modelRemoved != modelAdded);
    // What was added and then taken away leaves the PATH as it was, byte
    // for byte.
    if (added.changed) {
      ASSERT_EQ(removed.path, path);
    }
  }
}

}  // namespace
}  // namespace btdx::path_list
