#include "writer_model.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "cli/exit_code.h"
#include "create/engine.h"
#include "format/archive.h"
#include "support/collecting_sink.h"
#include "support/in_process.h"
#include "support/independent_reader.h"
#include "support/temp_folder.h"

namespace btdx::fuzzing {
namespace fs = std::filesystem;

uint64_t SeededChoices::Below(uint64_t bound) {
  // splitmix64
  state_ += 0x9E3779B97F4A7C15u;
  uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  z ^= z >> 31;
  // The state has moved on even when the bound leaves no choice, so each call takes one step of
  // the sequence. A bound of 0 gives 0 instead of a division by zero.
  return bound <= 1 ? 0 : z % bound;
}

namespace {

// Seeds the generator that answers once an input is used up, so that inputs which differ, even in
// one byte, go on with different numbers in nearly every case. An empty input hashes to the
// starting value.
uint64_t HashOf(const uint8_t* data, size_t size) {
  uint64_t hash = 0xCBF29CE484222325u;  // FNV-1a
  for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 0x100000001B3u;
  return hash;
}

}  // namespace

InputChoices::InputChoices(const uint8_t* data, size_t size)
    : data_(data), size_(size), after_(HashOf(data, size)) {}

// Takes as many bytes as bound - 1 needs, the first one highest, and reduces the result: a bound
// of 12 takes one byte, and 29 gives 29 % 12 = 5, while a bound of 2^32 takes four. A bound that
// leaves no choice takes no byte. Once the input is used up, the generator seeded with its hash
// answers.
uint64_t InputChoices::Below(uint64_t bound) {
  if (bound <= 1) return 0;
  if (at_ >= size_) return after_.Below(bound);
  uint64_t value = 0;
  // The input may end in the middle of a number; the value then comes from the bytes there were,
  // and the modulo still keeps it below the bound.
  for (uint64_t span = bound - 1; span > 0 && at_ < size_; span >>= 8) value = value << 8 | data_[at_++];
  return value % bound;
}

namespace {

constexpr uint64_t kChunk = create::kChunkSize;
// Record i starts at byte 24 + 36 * i, and the entries' bytes follow the last record: with two
// entries they start at byte 96. Stamp writes by this layout and CheckArchive measures by it, so
// both depend on these two numbers.
constexpr size_t kRecordsAt = 24;
constexpr size_t kRecordSize = 36;
constexpr size_t kUnreadSize = 20;  // record bytes 0-15 and 32-35
const char* const kArchiveName = "made.arc";
const char* const kTreeName = "tree";
const char* const kOutputName = "out";
const char* const kListName = "list";  // paths for -T

// Bytes for files, from one number of the choices.
class Stream {
 public:
  // An odd state is never zero. Zero must be kept out because the shifts and exclusive-ors in Next
  // would turn it into zero again for good.
  explicit Stream(uint64_t seed) : state_(seed * 2 + 1) {}
  uint64_t Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 2685821657736338717u;
  }
  // The bound must not be 0: there is no guard here, unlike in the choices' own Below.
  uint64_t Below(uint64_t bound) { return Next() % bound; }

 private:
  uint64_t state_;
};

// How a file's bytes were made: they decide whether deflating pays.
enum class Fill { kText, kNoise, kRepeated, kMixed };

const char* FillName(Fill fill) {
  switch (fill) {
    case Fill::kText: return "text";
    case Fill::kNoise: return "noise";
    case Fill::kRepeated: return "one byte repeated";
    case Fill::kMixed: return "noise and text";
  }
  return "";
}

// The fill travels with the bytes because CheckEntry asks it whether a file had to become smaller,
// and the failure text names it.
struct Content {
  std::string bytes;
  Fill fill = Fill::kText;
};

// Adds whole words until there are enough bytes, then cuts to the exact size. The cut may fall
// inside a word or a multi-byte character, which is fine for contents. The 16 spare bytes take the
// last word's overshoot without a new allocation.
std::string Words(size_t size, Stream& stream) {
  static const char* const kWords[] = {"archive ", "record ", "chunk ",   "deflate ", "name\n", "table ",
                                       "entry ",   "level\t", "stored ", "caf\xC3\xA9 ", "\xE6\x97\xA5 "};
  std::string text;
  text.reserve(size + 16);
  while (text.size() < size) text += kWords[stream.Below(std::size(kWords))];
  text.resize(size);
  return text;
}

std::string Noise(size_t size, Stream& stream) {
  std::string bytes(size, '\0');
  // Each number gives eight bytes, lowest first, and the inner test cuts the last one short: 11
  // bytes take two numbers, the second giving three bytes.
  for (size_t i = 0; i < size; i += 8) {
    const uint64_t value = stream.Next();
    for (size_t b = 0; b < 8 && i + b < size; ++b) bytes[i + b] = static_cast<char>(value >> (8 * b));
  }
  return bytes;
}

// Draws just two numbers from the choices, the fill and a 32-bit seed, however long the content
// is. The bytes themselves come from the Stream, so a large file does not use up the fuzzer's
// input.
Content MakeContent(Choices& choices, uint64_t size) {
  Content content;
  // The bound is the number of values in Fill; one added there needs a larger bound here, and a
  // case in the switch below.
  content.fill = static_cast<Fill>(choices.Below(4));
  Stream stream(choices.Below(uint64_t{1} << 32));
  const auto length = static_cast<size_t>(size);
  switch (content.fill) {
    case Fill::kText: content.bytes = Words(length, stream); break;
    case Fill::kNoise: content.bytes = Noise(length, stream); break;
    case Fill::kRepeated: content.bytes.assign(length, static_cast<char>(stream.Next())); break;
    case Fill::kMixed:
      // Runs of noise and text of about a third of a chunk: some chunks of
      // a large file deflate well, others not at all.
      while (content.bytes.size() < length) {
        // The last run is cut to what is still missing, so the loop ends at exactly the wanted
        // length.
        const size_t run = std::min<size_t>(length - content.bytes.size(), 100000 + stream.Below(300000));
        content.bytes += stream.Below(2) == 0 ? Noise(run, stream) : Words(run, stream);
      }
      break;
  }
  return content;
}

// A file marked large gets a size around or above the chunk's in most draws and otherwise falls
// through to the common sizes. Those lean to the small side: of ten values two give an empty file
// and four give at most 300 bytes, so that most steps stay quick.
uint64_t SizeOf(Choices& choices, bool large) {
  if (large && !choices.OneIn(3)) {
    // Sizes about the chunk's, and larger ones of several chunks.
    static constexpr uint64_t kEdges[] = {kChunk - 1, kChunk, kChunk + 1, 2 * kChunk, 2 * kChunk + 1,
                                          3 * kChunk - 7};
    if (choices.OneIn(2)) return kEdges[choices.Below(std::size(kEdges))];
    return choices.Between(kChunk + 2, 3 * kChunk + kChunk / 2);
  }
  switch (choices.Below(10)) {
    case 0:
    case 1: return 0;
    case 2:
    case 3: return choices.Between(1, 16);
    case 4:
    case 5: return choices.Between(17, 4096);
    case 6: {
      // About the size that the writer writes straight rather than gathers.
      static constexpr uint64_t kAround[] = {65535, 65536, 65537};
      if (choices.OneIn(4)) return kAround[choices.Below(std::size(kAround))];
      return choices.Between(4097, 131072);
    }
    case 7: return choices.Between(131073, 600000);
    default: return choices.Between(1, 300);
  }
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Independent of the locale, and bytes from 0x80 up pass unchanged, so a multi-byte character
// keeps its bytes. The model relies on this wherever it treats names as equal.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char FlipAscii(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  return c;
}

// The key under which two stored names, or two paths, are one entry:
// ASCII case and the separators alike.
std::string KeyOf(std::string name) {
  // "Docs/É.TXT" and "docs\É.txt" get one key, while "é" and "É" stay apart because their bytes
  // are not ASCII.
  for (char& c : name) c = c == '/' ? '\\' : LowerAscii(c);
  return name;
}

// Trees use "/" and the archive "\". Turning a name one way and back with PathOf loses nothing,
// because the level names made here contain neither character.
std::string StoredOf(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::string PathOf(std::string stored) {
  std::replace(stored.begin(), stored.end(), '\\', '/');
  return stored;
}

// Some of the ASCII letters of `level` in the other case.
std::string CaseVariant(const std::string& level, Choices& choices) {
  // The result may equal `level`, when it has no ASCII letters or none was picked; a caller that
  // needs a different name has to compare.
  std::string variant = level;
  for (char& c : variant) {
    if (IsAsciiLetter(c) && choices.OneIn(2)) c = FlipAscii(c);
  }
  return variant;
}

// A level name: pieces of ASCII and of multi-byte UTF-8 ("É" and "é" are
// two names, since only ASCII case is folded), never "." or "..", never
// starting with "-" (an option to the command line).
std::string LevelName(Choices& choices) {
  static const char* const kPieces[] = {
      "a", "b", "x", "Y", "Q", "m", "N", "0", "7", ".", "_", " ", "-",
      "\xC3\xA9",          // é
      "\xC3\x89",          // É
      "\xC3\x9F",          // ß
      "\xD0\xB6",          // ж
      "\xD0\x96",          // Ж
      "\xE6\x97\xA5\xE6\x9C\xAC",  // 日本
      "\xF0\x9F\x98\x80",  // an emoji, four bytes
      "read", "Docs", "ME", "tXt", "z9"};
  static const char* const kExtensions[] = {".txt", ".BIN", ".Dat"};
  std::string name;
  for (uint64_t pieces = choices.Between(1, 4); pieces > 0; --pieces) {
    name += kPieces[choices.Below(std::size(kPieces))];
  }
  if (choices.OneIn(4)) name += kExtensions[choices.Below(std::size(kExtensions))];
  // "-a" becomes "n-a" and ".." becomes "n..". A name of dots and spaces alone is caught as well,
  // not just the two special ones. At least one piece has been added by now, so front() has a
  // character to read.
  if (name.front() == '-' || name.find_first_not_of(". ") == std::string::npos) name = "n" + name;
  return name;
}

// Every name that a run may use, each either a folder or a file for good,
// no two with one key.
struct Universe {
  struct Folder {
    int parent;  // -1: the top
    std::string level;
  };
  struct File {
    int folder;  // -1: the top
    std::string leaf;
    bool large = false;
    bool wide = false;  // one of a wide folder's many small files
  };
  std::vector<Folder> folders;
  std::vector<File> files;
  // Holds the keys of full paths, folders and files together, so a file cannot take a folder's
  // name either.
  std::set<std::string> keys;

  std::string FolderPath(int folder) const {
    std::string path;
    // Climbs from the folder to the top and puts each level in front of what it has: for "b"
    // inside "a" it builds "b", then "a/b". The climb ends because a folder's parent has always
    // been added before it and so has a smaller index.
    for (int f = folder; f >= 0; f = folders[f].parent) path = folders[f].level + (path.empty() ? "" : "/") + path;
    return path;
  }
  std::string FilePath(const File& file) const {
    return file.folder < 0 ? file.leaf : FolderPath(file.folder) + "/" + file.leaf;
  }
  bool AddFolder(int parent, std::string level) {
    // The key covers the whole path, so one level name may occur under several parents. After a
    // false return nothing was added, and the last folder in the list is then not the one asked
    // for.
    const std::string path = (parent < 0 ? "" : FolderPath(parent) + "/") + level;
    if (!keys.insert(KeyOf(path)).second) return false;
    folders.push_back({parent, std::move(level)});
    return true;
  }
  bool AddFile(File file) {
    if (!keys.insert(KeyOf(FilePath(file))).second) return false;
    files.push_back(std::move(file));
    return true;
  }
};

Universe MakeUniverse(Choices& choices, const ModelLimits& limits) {
  Universe universe;
  // Gives -1 for the top or the index of an existing folder. The list's size is read at each call,
  // so folders added in the meantime can be picked too.
  const auto anyFolder = [&] { return static_cast<int>(choices.Below(universe.folders.size() + 1)) - 1; };
  for (uint64_t n = choices.Below(7); n > 0; --n) universe.AddFolder(anyFolder(), LevelName(choices));
  if (choices.OneIn(5)) {
    // Deep: a chain of folders.
    int parent = anyFolder();
    for (uint64_t depth = choices.Between(8, 24); depth > 0; --depth) {
      // A name already taken ends the chain early. `parent` is then still the last folder that was
      // really added, so the file put below it has a folder to lie in.
      if (!universe.AddFolder(parent, LevelName(choices))) break;
      parent = static_cast<int>(universe.folders.size()) - 1;
    }
    universe.AddFile({parent, LevelName(choices)});
  }
  for (uint64_t n = choices.Between(1, 12); n > 0; --n) universe.AddFile({anyFolder(), LevelName(choices)});
  // Marks up to largeFiles files. One file may be drawn twice, so fewer may end up large. The list
  // can be empty if the keys of all files were already taken by folders, hence the second test:
  // there would be nothing to index.
  for (int large = static_cast<int>(choices.Below(static_cast<uint64_t>(limits.largeFiles) + 1));
       large > 0 && !universe.files.empty(); --large) {
    universe.files[choices.Below(universe.files.size())].large = true;
  }
  if (limits.wideFolders && choices.OneIn(8)) {
    // Wide: more small files than one job gathers, and more entries than
    // the writer puts out records at once.
    if (universe.AddFolder(anyFolder(), "wide" + std::to_string(choices.Below(100)))) {
      const int wide = static_cast<int>(universe.folders.size()) - 1;
      const uint64_t count = choices.Between(1025, 2300);
      // The number makes each name unique whatever its start: n0, N1, é2, Z_3, n4 and so on. The
      // varied starts mix upper case, lower case and non-ASCII bytes in the sorting, and the names
      // cost no further choices.
      for (uint64_t i = 0; i < count; ++i) {
        static const char* const kStarts[] = {"n", "N", "\xC3\xA9", "Z_"};
        universe.AddFile({wide, kStarts[i % std::size(kStarts)] + std::to_string(i), false, true});
      }
    }
  }
  return universe;
}

// One step's tree on disk, paths with "/" relative to its top.
struct Tree {
  std::map<std::string, Content> files;
  std::set<std::string> folders;
};

// What the archive must hold.
struct ModelEntry {
  std::string name;  // stored
  Content content;
  // A newly written record must hold zeros here. Stamp puts other bytes in, and later updates and
  // deletes must carry them along.
  std::string unread = std::string(kUnreadSize, '\0');
  // As the last step left it: a carried entry keeps both.
  std::optional<uint32_t> packedSize;
  std::optional<std::string> stored;
  // Written by the last command, with these settings.
  bool fresh = false;
  bool store = false;
  // 6 also stands for a command line without --level, as in Write. CheckEntry merely asks whether
  // the level is above 0.
  int level = 6;
};

struct Model {
  bool exists = false;
  uint32_t version = 1;
  // In the order of the archive's records: entry i is compared with record i, so each command's
  // effect on the order must be modelled as well.
  std::vector<ModelEntry> entries;
};

// Goes through the universe and decides for each file whether it is on disk in this step, how its
// letters are cased and whether it holds the model's bytes or new ones. Entries are looked up by
// key, so a file finds its entry whatever the case of either.
Tree MakeTree(Choices& choices, const Universe& universe, const Model& model, bool update) {
  Tree tree;
  std::map<std::string, const ModelEntry*> byKey;
  for (const ModelEntry& entry : model.entries) byKey[KeyOf(entry.name)] = &entry;
  std::vector<std::string> folderPaths(universe.folders.size());
  for (size_t f = 0; f < universe.folders.size(); ++f) {
    const Universe::Folder& folder = universe.folders[f];
    const std::string level = choices.OneIn(4) ? CaseVariant(folder.level, choices) : folder.level;
    // A parent comes before its children in the list, so its spelling for this step is already
    // known here. Everything below a folder then shares that one spelling.
    folderPaths[f] = (folder.parent < 0 ? "" : folderPaths[static_cast<size_t>(folder.parent)] + "/") + level;
    // All folders of the universe are made, whether or not a file falls into them. Those that stay
    // empty are what the notice of empty folders is tried on.
    tree.folders.insert(folderPaths[f]);
  }
  // An update's tree may hold its entries' bytes again: all of them and
  // nothing more (an update that changes nothing), or some of them.
  enum class Sameness { kSome, kAll, kHalf };
  const auto sameness = update ? static_cast<Sameness>(choices.Below(3)) : Sameness::kSome;
  // A wide folder's files: a share of them, from one number of the choices.
  Stream wide(choices.Below(uint64_t{1} << 32));
  const uint64_t wideShare = choices.Below(4);  // of 3: none to all
  for (const Universe::File& file : universe.files) {
    const std::string folder = file.folder < 0 ? "" : folderPaths[static_cast<size_t>(file.folder)] + "/";
    const auto found = byKey.find(KeyOf(universe.FilePath(file)));
    const ModelEntry* held = found == byKey.end() ? nullptr : found->second;
    if (sameness == Sameness::kAll) {
      // Files unknown to the archive are left out here, and the known ones get their held bytes.
      // The leaf's case may still vary, because an entry is found by its key and a change of case
      // alone is not a change.
      if (held != nullptr) tree.files[folder + (choices.OneIn(3) ? CaseVariant(file.leaf, choices) : file.leaf)] = held->content;
      continue;
    }
    if (file.wide) {
      // With a share of 0 no number is low enough and no file is present; with 3 all are; 1 and 2
      // give about a third and two thirds.
      if (wide.Below(3) < wideShare) {
        Content content;
        content.bytes = std::string(static_cast<size_t>(wide.Below(40)), static_cast<char>('a' + wide.Below(26)));
        content.fill = Fill::kRepeated;
        tree.files[folder + file.leaf] = std::move(content);
      }
      continue;
    }
    // A create finds about two thirds of the files. An update finds about half of those the
    // archive holds and a third of the others, so one step can replace, add and carry over
    // entries.
    const bool present = update ? (held != nullptr ? !choices.OneIn(2) : choices.OneIn(3)) : !choices.OneIn(3);
    if (!present) continue;
    const std::string leaf = choices.OneIn(3) ? CaseVariant(file.leaf, choices) : file.leaf;
    const bool same = held != nullptr && (sameness == Sameness::kHalf ? choices.OneIn(2) : choices.OneIn(6));
    tree.files[folder + leaf] = same ? held->content : MakeContent(choices, SizeOf(choices, file.large));
  }
  // If a command names both files, Collect expects it to be refused, since they would be one
  // entry. A tree with nothing but held bytes is left alone, as the extra file gets new content.
  if (!tree.files.empty() && sameness != Sameness::kAll && choices.OneIn(12)) {
    // A file beside one whose name differs from its own in ASCII case only.
    auto it = tree.files.begin();
    std::advance(it, static_cast<std::ptrdiff_t>(choices.Below(tree.files.size())));
    const std::string path = it->first;
    const size_t leafAt = path.rfind('/') + 1;  // 0 at the top
    std::string other = path.substr(0, leafAt) + CaseVariant(path.substr(leafAt), choices);
    if (other != path && !tree.files.count(other)) tree.files[other] = MakeContent(choices, choices.Below(100));
  }
  return tree;
}

void WriteTree(const Tree& tree, const fs::path& top) {
  // Nothing of an earlier step may stay: a leftover file would be stored by a command that names
  // "." although the step's tree does not know it.
  fs::remove_all(top);
  fs::create_directories(top);
  for (const std::string& folder : tree.folders) fs::create_directories(top / folder);
  for (const auto& [path, content] : tree.files) {
    fs::create_directories((top / path).parent_path());
    testing::WriteWholeFileForTest(top / path, content.bytes);
  }
}

std::string SizeText(uint64_t size) { return std::to_string(size) + (size == 1 ? " byte" : " bytes"); }

std::string Described(const Tree& tree) {
  std::string text = "tree: " + std::to_string(tree.files.size()) + " files\n";
  size_t shown = 0;
  for (const auto& [path, content] : tree.files) {
    // Keeps a wide tree from flooding the failure text: of 45 files, 40 are listed and the last
    // line says "and 5 more".
    if (++shown > 40) {
      text += "    ... and " + std::to_string(tree.files.size() - 40) + " more\n";
      break;
    }
    text += "    " + path + " (" + SizeText(content.bytes.size()) + ", " + FillName(content.fill) + ")\n";
  }
  return text;
}

std::string Described(const Model& model) {
  std::string text = "the model: " + std::to_string(model.entries.size()) + " entries\n";
  for (size_t i = 0; i < model.entries.size(); ++i) {
    if (i == 40) {
      text += "    ... and " + std::to_string(model.entries.size() - 40) + " more\n";
      break;
    }
    const ModelEntry& entry = model.entries[i];
    text += "    " + std::to_string(i) + " " + entry.name + " (" + SizeText(entry.content.bytes.size()) + ", " +
            FillName(entry.content.fill) + (entry.fresh ? ", written" : ", carried") + ")\n";
  }
  return text;
}

// The paths that a command names: "." or some of the tree's files and
// folders, in the forms a user may type them; now and then one that names
// nothing or leaves the top.
std::vector<std::string> PathsFor(Choices& choices, const Tree& tree) {
  if (choices.OneIn(3)) return {"."};
  std::vector<std::string> files, folders, tops;
  for (const auto& [path, content] : tree.files) files.push_back(path);
  folders.assign(tree.folders.begin(), tree.folders.end());
  std::set<std::string> topSet;
  // Takes the first level of each path: "docs/a.txt" gives "docs". For a file at the top find
  // returns npos, and substr then yields the whole name.
  for (const std::string& path : files) topSet.insert(path.substr(0, path.find('/')));
  for (const std::string& path : folders) topSet.insert(path.substr(0, path.find('/')));
  tops.assign(topSet.begin(), topSet.end());
  const auto pick = [&](const std::vector<std::string>& from) -> std::string {
    // An empty list gives ".", so each draw yields some path even for a tree without files or
    // folders.
    return from.empty() ? "." : from[choices.Below(from.size())];
  };
  std::vector<std::string> paths;
  for (uint64_t n = choices.Between(1, 4); n > 0; --n) {
    switch (choices.Below(12)) {
      case 0:
      case 1:
      case 2: paths.push_back(pick(tops)); break;
      case 3:
      case 4:
      case 5: paths.push_back(pick(files)); break;
      case 6:
      case 7: paths.push_back(pick(folders)); break;
      case 8: {
        const std::string path = pick(choices.OneIn(2) ? files : folders);
        // The path goes in place of "%", and Resolved brings all of these forms back to it:
        // "q/../docs" is "docs" for the model, whether or not there is a folder q.
        static const char* const kForms[] = {"./%", "%/", "%/.", "q/../%", ".//%"};
        std::string form = kForms[choices.Below(std::size(kForms))];
        form.replace(form.find('%'), 1, path);
        paths.push_back(form);
        break;
      }
      case 9: paths.push_back("."); break;
      // Repeats a path already named, when there is one. The model stores such a file once and
      // does not call it a clash.
      case 10: paths.push_back(paths.empty() ? pick(files) : paths[choices.Below(paths.size())]); break;
      default:
        // Kept rare because a single such path makes the model expect the whole command to fail,
        // whatever the other paths are.
        if (choices.OneIn(4)) {
          paths.push_back("missing");
        } else if (choices.OneIn(3)) {
          paths.push_back("../outside");
        } else {
          paths.push_back(pick(files));
        }
        break;
    }
  }
  return paths;
}

// The files that the paths name, in the order the writer stores them; or
// a refusal (a path that leaves the top or names nothing, two names that
// are one entry).
struct Collected {
  std::vector<std::string> paths;
  bool refused = false;
  std::set<std::string> emptyFolders;  // met on the way, not stored
};

// Works on the text alone. "a/./b//../c" gives "a/c", and the top itself gives an empty string. A
// path that starts with "/" or climbs above the top gives nullopt, even if it would come back in
// later: "../tree/a" is refused at its first level, when there is nothing to take away.
std::optional<std::string> Resolved(const std::string& given) {
  if (!given.empty() && given.front() == '/') return std::nullopt;
  std::vector<std::string> levels;
  for (size_t start = 0;;) {
    const size_t end = given.find('/', start);
    const std::string level = given.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (level == "..") {
      if (levels.empty()) return std::nullopt;
      levels.pop_back();
    } else if (!level.empty() && level != ".") {
      levels.push_back(level);
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::string path;
  for (const std::string& level : levels) path += (path.empty() ? "" : "/") + level;
  return path;
}

bool Matches(const std::string& patternText, const std::string& nameText);

bool AnyMatches(const std::vector<std::string>& patterns, const std::string& path) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& pattern) { return Matches(pattern, path); });
}

// `exclude`: a path that one of them matches is left out, a folder with
// all below it, the top never.
Collected Collect(const Tree& tree, const std::vector<std::string>& given, const std::vector<std::string>& exclude) {
  // The empty path is the top, which a pattern such as "*" would match; the test keeps it in.
  const auto excluded = [&](const std::string& path) { return !path.empty() && AnyMatches(exclude, path); };
  // Whether a level between the folder `from` and the file `path` below it,
  // or the file itself, is left out.
  const auto excludedBelow = [&](const std::string& from, const std::string& path) {
    // Tries each level below `from` and then the path: for "a" and "a/b/c" it asks about "a/b",
    // then "a/b/c". `from` is not asked about again, since the caller has tested it already.
    for (size_t at = from.empty() ? 0 : from.size() + 1; (at = path.find('/', at)) != std::string::npos; ++at) {
      if (excluded(path.substr(0, at))) return true;
    }
    return excluded(path);
  };
  Collected collected;
  std::set<std::string> seen;
  std::set<std::string> keys;
  const auto keep = [&](const std::string& path) {
    // The order of the two tests matters. The same path named twice is dropped quietly; a
    // different path with the same key is two files for one entry and refuses the command. Asked
    // by key first, a repeated path would look like a clash.
    if (!seen.insert(path).second) return;
    if (!keys.insert(KeyOf(path)).second) {
      collected.refused = true;
      return;
    }
    collected.paths.push_back(path);
  };
  for (const std::string& one : given) {
    const std::optional<std::string> path = Resolved(one);
    if (!path) {
      collected.refused = true;
      continue;
    }
    // Comes before the tests for existence, so a given path that a pattern leaves out is not
    // refused even when nothing is there. Just the path itself is tested here, not the folders
    // above it.
    if (excluded(*path)) continue;
    if (tree.files.count(*path)) {
      keep(*path);
      continue;
    }
    if (!path->empty() && !tree.folders.count(*path)) {
      collected.refused = true;
      continue;
    }
    // A folder: the files below it in the byte order of their stored names.
    std::vector<std::pair<std::string, std::string>> below;
    // The slash at the end keeps "ab/x" from counting as below "a". For the top the prefix is
    // empty, and then each path matches.
    const std::string prefix = path->empty() ? "" : *path + "/";
    // Its folders with nothing in them, itself too (but the top); a folder
    // left out is not walked, so not found empty either.
    for (const std::string& folder : tree.folders) {
      if (folder != *path && folder.compare(0, prefix.size(), prefix) != 0) continue;
      if (folder != *path && excludedBelow(*path, folder)) continue;
      const std::string inside = folder + "/";
      const auto holds = [&](const std::string& item) { return item.compare(0, inside.size(), inside) == 0; };
      // Asks the tree and not the files kept: a folder whose files are all left out by patterns
      // still has something in it and is not reported as empty.
      const bool empty = std::none_of(tree.files.begin(), tree.files.end(), [&](const auto& file) { return holds(file.first); }) &&
                         std::none_of(tree.folders.begin(), tree.folders.end(), holds);
      // Being a set, it names a folder once even if two given paths lead to it, and in byte order,
      // which is the order Write expects in the messages.
      if (empty) collected.emptyFolders.insert(folder);
    }
    for (const auto& [file, content] : tree.files) {
      if (file.compare(0, prefix.size(), prefix) == 0 && !excludedBelow(*path, file)) {
        below.emplace_back(StoredOf(file), file);
      }
    }
    // The order of tree.files will not do, because the separators sort differently: "a/b" comes
    // before "a0", but "a\b" comes after it. Bytes are compared as unsigned, so those of "é" come
    // after all of ASCII.
    std::sort(below.begin(), below.end(), [](const auto& a, const auto& b) {
      return std::lexicographical_compare(a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
                                          [](char x, char y) {
                                            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
                                          });
    });
    for (const auto& [stored, file] : below) keep(file);
  }
  return collected;
}

// A shell wildcard as delete takes it, matched the plain way: on
// characters of UTF-8, ASCII case folded, "/" and "\" alike.
std::vector<char32_t> Characters(const std::string& text) {
  std::vector<char32_t> characters;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte tells the length: 0xC3 starts two bytes, 0xE6 three and 0xF0 four.
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The mask leaves the lead byte's value bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four. For "É", bytes C3 89, that is 3, and 3 << 6 | 9 gives 0xC9.
    char32_t value = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (size_t k = 1; k < length && i + k < text.size(); ++k) {
      value = value << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    // Folding happens after decoding, and for patterns and names alike. A range in a set thus has
    // its ends folded too, so "[B-D]" matches "c".
    if (value == '\\') value = '/';
    if (value >= 'A' && value <= 'Z') value += 'a' - 'A';
    characters.push_back(value);
    i += length;
  }
  return characters;
}

bool Matches(const std::string& patternText, const std::string& nameText) {
  const std::vector<char32_t> pattern = Characters(patternText);
  const std::vector<char32_t> name = Characters(nameText);
  // Whether the pattern from `p` matches the name from `n`; every set in
  // the patterns made here is closed.
  std::map<std::pair<size_t, size_t>, bool> known;
  std::function<bool(size_t, size_t)> from = [&](size_t p, size_t n) -> bool {
    // A pattern used up matches just when the name is used up as well; the whole name must be
    // covered, not a part of it.
    if (p == pattern.size()) return n == name.size();
    // Each pair of positions is worked out once. Without this, a pattern with several stars would
    // try the same remainders over and over.
    const auto found = known.find({p, n});
    if (found != known.end()) return found->second;
    bool result = false;
    if (pattern[p] == '*') {
      result = from(p + 1, n) || (n < name.size() && from(p, n + 1));
    } else if (n < name.size()) {
      if (pattern[p] == '?') {
        result = from(p + 1, n + 1);
      } else if (pattern[p] == '[') {
        // Reads the set up to its closing bracket. For "[a-c]" against "b", `at` stands on "a",
        // sees "-" followed by something other than "]", tests the range and moves three on to the
        // bracket.
        size_t at = p + 1;
        const bool negated = pattern[at] == '!' || pattern[at] == '^';
        if (negated) ++at;
        bool inside = false;
        const size_t first = at;
        // A "]" in the first place is a member of the set and not its end, which is why the
        // position after the "[" or "[!" is remembered.
        while (pattern[at] != ']' || at == first) {
          if (pattern[at + 1] == '-' && pattern[at + 2] != ']') {
            inside = inside || (name[n] >= pattern[at] && name[n] <= pattern[at + 2]);
            at += 3;
          } else {
            inside = inside || name[n] == pattern[at];
            ++at;
          }
        }
        // A set takes exactly one character. `inside != negated` is true for a member of a plain
        // set and for a non-member of a negated one.
        result = inside != negated && from(at + 1, n + 1);
      } else {
        result = pattern[p] == name[n] && from(p + 1, n + 1);
      }
    }
    known[{p, n}] = result;
    return result;
  };
  return from(0, 0);
}

// The UTF-8 characters of a name, each as its bytes.
std::vector<std::string> Utf8Pieces(const std::string& text) {
  // Keeps the original bytes of each character. Patterns are put together from such pieces, so a
  // "?" or a set replaces a whole character and never half of one.
  std::vector<std::string> pieces;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    pieces.push_back(text.substr(i, length));
    i += length;
  }
  return pieces;
}

// A pattern made from one of the entries' names: the name itself, with
// "?", "*", sets or ranges in places, a folder's entries, all of them, or
// one that matches nothing.
std::string PatternFor(Choices& choices, const std::vector<std::string>& names) {
  if (choices.OneIn(15)) return choices.OneIn(2) ? "*" : "no such entry*";
  // The list must not be empty. Write tests its lists before calling, and in Delete the model has
  // at least one entry: a create without files and a delete that would leave nothing are both
  // expected to fail.
  const std::vector<std::string> pieces = Utf8Pieces(names[choices.Below(names.size())]);
  std::string pattern;
  switch (choices.Below(6)) {
    case 0:
      for (const std::string& piece : pieces) pattern += piece;
      break;
    case 1:
      for (const std::string& piece : pieces) pattern += choices.OneIn(4) ? "?" : piece;
      break;
    case 2:
      // Keeps from none to all of the leading characters, so the pattern ranges from "*" to the
      // full name followed by a star.
      for (uint64_t i = 0, keep = choices.Below(pieces.size() + 1); i < keep; ++i) pattern += pieces[i];
      pattern += "*";
      break;
    case 3:
      pattern = "*";
      for (uint64_t i = choices.Below(pieces.size() + 1); i < pieces.size(); ++i) pattern += pieces[i];
      break;
    case 4:
      for (const std::string& piece : pieces) {
        if (!choices.OneIn(3)) {
          pattern += piece;
          continue;
        }
        // A multi-byte character gets 0 and so never becomes a range; it can still stand in a set.
        const char lower = piece.size() == 1 ? LowerAscii(piece[0]) : '\0';
        // Differs from the piece in either case, so that "[!q]" still matches the character it
        // replaces; for "q" itself the set becomes "[!#]".
        const std::string other = lower == 'q' ? "#" : "q";
        // From b to y both neighbours are letters as well: "c" or "C" gives "[b-d]".
        if (lower >= 'b' && lower <= 'y' && choices.OneIn(2)) {
          pattern += std::string("[") + static_cast<char>(lower - 1) + "-" + static_cast<char>(lower + 1) + "]";
        } else if (choices.OneIn(2)) {
          pattern += "[" + piece + other + "]";
        } else {
          pattern += "[!" + other + "]";
        }
      }
      break;
    default: {
      // The entries of the folder the name lies in.
      std::string name;
      for (const std::string& piece : pieces) name += piece;
      const size_t last = name.rfind('\\');
      // `docs\a.txt` gives `docs\*`, which also takes entries of deeper folders, since the star
      // crosses separators. A name at the top gives "*", which matches all entries.
      pattern = last == std::string::npos ? "*" : name.substr(0, last) + "\\*";
      break;
    }
  }
  // Neither this nor the change of separators below alters what the pattern matches, because
  // Characters folds both. They try whether the command folds them too.
  if (choices.OneIn(3)) {
    for (char& c : pattern) {
      if (IsAsciiLetter(c) && choices.OneIn(2)) c = FlipAscii(c);
    }
  }
  if (choices.OneIn(2)) std::replace(pattern.begin(), pattern.end(), '\\', '/');
  return pattern;
}

// What the model says a command does.
struct Expected {
  // For any other code than kDone, Run ignores the fields below: it asks for some error message
  // and an unchanged archive.
  int exitCode = cli::kDone;
  Model model;      // after it
  std::string out;  // its standard output
  std::string err;  // its standard error, when it succeeds
  bool untouched = false;  // the archive keeps its bytes and stays the same file
};

std::string Lines(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += PathOf(name) + "\n";
  return text;
}

class ModelRun {
 public:
  ModelRun(Choices& choices, const ModelLimits& limits, const fs::path& folder)
      : choices_(choices), limits_(limits), folder_(folder), universe_(MakeUniverse(choices, limits)) {}

  ModelOutcome Go();

 private:
  fs::path Archive() const { return folder_ / kArchiveName; }
  std::string Shown(const std::vector<std::string>& arguments) const;
  // Each returns false after noting what differed.
  bool Write(bool update);
  bool Delete();
  bool Stamp();
  bool Run(const std::vector<std::string>& arguments, const Expected& expected);
  bool CheckArchive();
  bool CheckEntry(size_t i, const testing::ReadBackEntry& got);
  bool CheckProjectReader(const testing::ReadBackArchive& independent);
  bool CheckExtracted();
  bool CheckNothingLeft();
  // Returns false so that a check can note and leave in one statement. The callers stop at the
  // first false, so the text of the first difference is the one Go reports.
  bool Differs(const std::string& what) {
    failure_ = what;
    return false;
  }

  Choices& choices_;
  const ModelLimits& limits_;
  const fs::path folder_;
  // Made once for the run, so that later steps meet the names that earlier ones stored.
  const Universe universe_;
  Model model_;
  std::vector<std::string> log_;
  // Describes the tree of the last Write for the failure text; Delete and Stamp clear it, since
  // they use no tree.
  std::string treeText_;
  std::string note_;  // said after the next command line
  std::string failure_;
  // Counts the commands that go through Run. Stamps and the extractions made as checks are not
  // counted, although a stamp does get its line in log_.
  int commands_ = 0;
};

std::string ModelRun::Shown(const std::vector<std::string>& arguments) const {
  std::string line = "btdx";
  const std::string top = folder_.string();
  for (std::string argument : arguments) {
    // The folder's own path becomes $FOLDER, so a logged line reads the same wherever the run took
    // place. Arguments with characters that a shell treats specially, and empty ones, are put in
    // single quotes.
    if (argument.compare(0, top.size(), top) == 0) argument = "$FOLDER" + argument.substr(top.size());
    const bool plain = !argument.empty() && argument.find_first_of(" '*?[]!\\\t\n") == std::string::npos;
    line += " " + (plain ? argument : "'" + argument + "'");
  }
  return line;
}

ModelOutcome ModelRun::Go() {
  ModelOutcome outcome;
  bool same = true;
  // Makes limits_.steps + 1 turns at most. The first can only be a create, and if that is rightly
  // refused there is still no archive, so the next turn tries a create again.
  for (int step = 0; same && step <= limits_.steps; ++step) {
    if (!model_.exists) {
      same = Write(false);
      continue;
    }
    // Of 20 values, 0 and 1 create the archive anew over the old one, 2 to 11 update it, 12 to 17
    // delete from it, and 18 and 19 stamp it.
    const uint64_t kind = choices_.Below(20);
    if (kind < 2) {
      same = Write(false);
    } else if (kind < 12) {
      same = Write(true);
    } else if (kind < 18) {
      same = Delete();
    } else {
      same = Stamp();
    }
  }
  outcome.steps = commands_;
  if (!same) {
    for (size_t i = 0; i < log_.size(); ++i) outcome.failure += "step " + std::to_string(i + 1) + ": " + log_[i] + "\n";
    // When the difference was found before Run took over the expected model, the model shown here
    // is still the one from before that command.
    outcome.failure += "what differed after the last step: " + failure_ + "\n" + treeText_ + Described(model_);
  }
  return outcome;
}

// Puts a new tree on disk, draws the options and paths of a create or update, works out with
// Collect what must come of them and gives both to Run. The expected model starts as a copy of the
// present one, so a refusal needs no further work.
bool ModelRun::Write(bool update) {
  const Tree tree = MakeTree(choices_, universe_, model_, update);
  WriteTree(tree, folder_ / kTreeName);
  treeText_ = Described(tree);
  const std::vector<std::string> paths = PathsFor(choices_, tree);
  std::vector<std::string> arguments{update ? "update" : "create"};
  const bool verbose = choices_.OneIn(4);
  bool quiet = false;
  if (verbose) {
    arguments.push_back("-v");
  } else if (choices_.OneIn(2)) {
    arguments.push_back("-q");
    quiet = true;
  }
  // The number of jobs has no part in what is expected: contents, order and messages must be the
  // same for any of them.
  if (!choices_.OneIn(5)) arguments.insert(arguments.end(), {"-j", std::to_string(choices_.Between(1, 4))});
  const bool store = choices_.OneIn(3);
  int level = 6;
  if (store) {
    arguments.push_back("--store");
  } else if (choices_.OneIn(2)) {
    level = static_cast<int>(choices_.Below(10));
    arguments.insert(arguments.end(), {"--level", std::to_string(level)});
  }
  // The model's names are UTF-8 with or without this option, so it must make no difference.
  if (choices_.OneIn(8)) arguments.insert(arguments.end(), {"--names", "utf-8"});
  // Now and then files and folders left out, and files kept unpacked, by
  // patterns made from the tree's paths.
  std::vector<std::string> treeNames;
  for (const auto& [path, content] : tree.files) treeNames.push_back(StoredOf(path));
  for (const std::string& path : tree.folders) treeNames.push_back(StoredOf(path));
  std::vector<std::string> exclude, storeMatching;
  // A pattern may leave out everything. Unless a path is refused, the model then expects a usage
  // error, as for a command that names no files.
  if (!treeNames.empty() && choices_.OneIn(4)) {
    for (uint64_t n = choices_.Between(1, 2); n > 0; --n) exclude.push_back(PatternFor(choices_, treeNames));
  }
  if (!treeNames.empty() && !store && choices_.OneIn(3)) {
    for (uint64_t n = choices_.Between(1, 2); n > 0; --n) storeMatching.push_back(PatternFor(choices_, treeNames));
    // A file of more than a chunk kept unpacked among packed ones: the
    // writer copies such a file straight into its place only where that
    // place is known.
    std::vector<std::string> large;
    for (const auto& [path, content] : tree.files) {
      if (content.bytes.size() > kChunk) large.push_back(StoredOf(path));
    }
    if (!large.empty() && !choices_.OneIn(4)) storeMatching.push_back(PatternFor(choices_, large));
  }
  for (const std::string& pattern : exclude) arguments.insert(arguments.end(), {"--exclude", pattern});
  for (const std::string& pattern : storeMatching) arguments.insert(arguments.end(), {"--store-matching", pattern});
  arguments.insert(arguments.end(), {"-C", (folder_ / kTreeName).string(), Archive().string()});
  // Some paths in full (below the folder, they are taken relative to it);
  // the last ones, now and then, from a file of lines (-T), which come after
  // the others.
  const size_t listed = choices_.OneIn(6) ? static_cast<size_t>(choices_.Below(paths.size() + 1)) : 0;
  std::string lines;
  for (size_t i = 0; i < paths.size(); ++i) {
    // Collect is still given the relative form, so both spellings have to mean the same file to
    // the command.
    const std::string path =
        choices_.OneIn(8) ? (folder_ / kTreeName / paths[i]).string() : paths[i];
    if (i < paths.size() - listed) {
      arguments.push_back(path);
    } else {
      // Either line ending may occur, and blank lines between the paths. The expected result takes
      // no account of them, so the command has to pass over both.
      lines += path + (choices_.OneIn(2) ? "\r\n" : "\n") + (choices_.OneIn(4) ? "\n" : "");
    }
  }
  if (listed > 0) {
    testing::WriteWholeFileForTest(folder_ / kListName, lines);
    arguments.insert(arguments.end(), {"-T", (folder_ / kListName).string()});
    std::string shown;
    for (char c : lines) shown += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    // Run appends the note to the next logged command and empties it, so it cannot turn up at a
    // later one.
    note_ = " (the -T file: " + shown + ")";
  }

  const Collected collected = Collect(tree, paths, exclude);
  Expected expected;
  expected.model = model_;
  // A refusal outweighs an empty list: if one path is refused and no file was collected, the code
  // for failure is expected and not the one for wrong usage.
  if (collected.refused) {
    expected.exitCode = cli::kSomeFailed;
  } else if (collected.paths.empty()) {
    expected.exitCode = cli::kUsage;
  } else {
    // Name and path are given apart because a replaced entry keeps its stored name, perhaps in
    // other case, while its bytes come from the tree's file. Packed size and stored bytes stay
    // unset until CheckArchive has read them.
    const auto written = [&](std::string name, const std::string& path) {
      ModelEntry entry;
      entry.name = std::move(name);
      entry.content = tree.files.at(path);
      entry.fresh = true;
      entry.store = store || AnyMatches(storeMatching, path);
      entry.level = level;
      return entry;
    };
    Model& next = expected.model;
    std::vector<std::string> names;
    if (!update) {
      // A create starts over: the version goes back to 1, and earlier entries leave nothing
      // behind, their unread bytes included.
      next = Model{true, 1, {}};
      for (const std::string& path : collected.paths) next.entries.push_back(written(StoredOf(path), path));
    } else {
      std::map<std::string, std::string> byKey;
      // No file is lost here by sharing a key, since Collect refuses such a pair and that case was
      // dealt with above.
      for (const std::string& path : collected.paths) byKey.emplace(KeyOf(path), path);
      bool changed = false;
      for (ModelEntry& entry : next.entries) {
        entry.fresh = false;
        const auto found = byKey.find(KeyOf(entry.name));
        if (found == byKey.end()) continue;
        // A file that holds the entry's bytes leaves it as it is stored.
        if (tree.files.at(found->second).bytes == entry.content.bytes) {
          byKey.erase(found);
          continue;
        }
        changed = true;
        // Replaced: the record keeps its name and its unread bytes.
        ModelEntry replaced = written(entry.name, found->second);
        replaced.unread = entry.unread;
        entry = std::move(replaced);
        // Files that met their entry are taken out, so that what remains in byKey are the new
        // ones.
        byKey.erase(found);
      }
      // New entries go to the end in the order of the collected paths; iterating over byKey would
      // give the order of the keys instead. Nothing is erased in this loop, so byKey being empty
      // afterwards still means that there was no new file.
      for (const std::string& path : collected.paths) {
        if (byKey.count(KeyOf(path))) next.entries.push_back(written(StoredOf(path), path));
      }
      // Nothing to change: the archive stays the file it was.
      expected.untouched = !changed && byKey.empty();
    }
    if (verbose && !update) {
      for (const ModelEntry& entry : next.entries) names.push_back(entry.name);
    }
    expected.out = Lines(names);
    // update -v: what changed, marked; nothing of what was carried over.
    if (verbose && update) {
      for (const ModelEntry& entry : next.entries) {
        if (!entry.fresh) continue;
        // model_ still describes the archive before the command, so an entry whose key is found
        // there was replaced, and any other was added.
        const bool replaced = std::any_of(model_.entries.begin(), model_.entries.end(), [&](const ModelEntry& old) {
          return KeyOf(old.name) == KeyOf(entry.name);
        });
        expected.out += (replaced ? "replaced: " : "added: ") + PathOf(entry.name) + "\n";
      }
    }
    // One notice of the empty folders, each named with -v; none with -q.
    const size_t empty = collected.emptyFolders.size();
    if (empty > 0 && !quiet) {
      expected.err = "btdx: " + (empty == 1 ? std::string("1 empty folder") : std::to_string(empty) + " empty folders") +
                     " not stored: an archive holds files only" + (verbose ? "\n" : " (-v names them)\n");
      if (verbose) {
        for (const std::string& folder : collected.emptyFolders) expected.err += "btdx: " + folder + ": empty folder, not stored\n";
      }
    }
  }
  return Run(arguments, expected);
}

// Makes patterns from the names in the model, sorts the entries into removed and kept by its own
// matcher, and expects the survivors in their old order.
bool ModelRun::Delete() {
  std::vector<std::string> arguments{"delete"};
  // -n: what would go is told, and nothing changes.
  const bool dryRun = choices_.OneIn(5);
  if (dryRun) arguments.push_back(choices_.OneIn(2) ? "-n" : "--dry-run");
  const bool verbose = choices_.OneIn(3);
  if (verbose) {
    arguments.push_back("-v");
  } else if (choices_.OneIn(2)) {
    arguments.push_back("-q");
  }
  arguments.push_back(Archive().string());
  std::vector<std::string> patterns;
  std::vector<std::string> names;
  for (const ModelEntry& entry : model_.entries) names.push_back(entry.name);
  for (uint64_t n = choices_.Between(1, 3); n > 0; --n) patterns.push_back(PatternFor(choices_, names));
  arguments.insert(arguments.end(), patterns.begin(), patterns.end());
  treeText_.clear();

  Expected expected;
  expected.model = model_;
  std::vector<bool> matched(patterns.size(), false);
  std::vector<std::string> removed;
  std::vector<ModelEntry> kept;
  for (const ModelEntry& entry : model_.entries) {
    bool remove = false;
    // Goes on after a match, because each pattern must be known to have matched something, even
    // when another one already removes the entry.
    for (size_t p = 0; p < patterns.size(); ++p) {
      if (Matches(patterns[p], entry.name)) remove = matched[p] = true;
    }
    if (remove) {
      removed.push_back(entry.name);
    } else {
      kept.push_back(entry);
      kept.back().fresh = false;
    }
  }
  // One pattern without a match, or a delete that would leave no entry, fails the whole command.
  // This is tested before the dry run, which is expected to fail in the same cases.
  if (std::find(matched.begin(), matched.end(), false) != matched.end() || kept.empty()) {
    expected.exitCode = cli::kSomeFailed;
  } else if (dryRun) {
    // Nothing is written, so none of the entries counts as written by the last command; all are
    // checked as carried over.
    for (ModelEntry& entry : expected.model.entries) entry.fresh = false;
    // A dry run lists the names whatever the other options say, even with -q, whereas a real
    // delete does so with -v alone.
    expected.out = Lines(removed);
    expected.untouched = true;
  } else {
    expected.model.entries = std::move(kept);
    if (verbose) expected.out = Lines(removed);
  }
  return Run(arguments, expected);
}

bool ModelRun::Stamp() {
  // What another writer may leave: a version of its own, and bytes of its
  // own in the record fields that btdx does not read.
  std::string bytes = testing::ReadWholeFile(Archive());
  Stream stream(choices_.Below(uint64_t{1} << 32));
  if (choices_.OneIn(2)) {
    model_.version = static_cast<uint32_t>(stream.Next());
    // The version lies in bytes 4 to 7, lowest first: 0x01020304 is stored as 04 03 02 01.
    for (size_t b = 0; b < 4; ++b) bytes[4 + b] = static_cast<char>(model_.version >> (8 * b));
  }
  std::string which;
  for (size_t i = 0; i < model_.entries.size(); ++i) {
    model_.entries[i].fresh = false;
    if (!choices_.OneIn(3)) continue;
    std::string& unread = model_.entries[i].unread;
    for (char& c : unread) c = static_cast<char>(stream.Next());
    // For entry 2 the record starts at 24 + 2 * 36 = 96, so its unread bytes are 96 to 111 and 128
    // to 131. They are kept joined in the model, in the same order in which CheckEntry joins them.
    const size_t record = kRecordsAt + i * kRecordSize;
    std::copy_n(unread.begin(), 16, bytes.begin() + static_cast<std::ptrdiff_t>(record));
    std::copy_n(unread.begin() + 16, 4, bytes.begin() + static_cast<std::ptrdiff_t>(record + 32));
    which += " " + std::to_string(i);
  }
  testing::WriteWholeFileForTest(Archive(), bytes);
  treeText_.clear();
  log_.push_back("the archive's unread bytes set by hand: version " + std::to_string(model_.version) +
                 ", records" + (which.empty() ? " none" : which));
  // The readers must accept the stamped archive as it is, before a later update or delete has to
  // carry those bytes along.
  return CheckArchive() && CheckNothingLeft();
}

bool ModelRun::Run(const std::vector<std::string>& arguments, const Expected& expected) {
  // Taken before the command runs, as the only record of the old archive for the checks of
  // commands that must not change it.
  const bool existed = fs::exists(Archive());
  const std::string before = existed ? testing::ReadWholeFile(Archive()) : std::string();
  const fs::file_time_type changedBefore = existed ? fs::last_write_time(Archive()) : fs::file_time_type();
  const testing::CommandOutcome outcome = testing::RunInProcess(arguments);
  ++commands_;
  // Logged before anything is compared, so a command that differs is the last line of the log.
  log_.push_back(Shown(arguments) + std::exchange(note_, "") + "  -> exit " + std::to_string(outcome.exitCode));
  if (outcome.exitCode != expected.exitCode) {
    return Differs("exit code " + std::to_string(outcome.exitCode) + ", the model's " +
                   std::to_string(expected.exitCode) + "; standard error: " + outcome.err);
  }
  // model_ is left alone on this path: the archive has to be the same as before, so the model
  // still describes it.
  if (expected.exitCode != cli::kDone) {
    if (outcome.err.empty()) return Differs("a command that failed said nothing");
    if (fs::exists(Archive()) != existed) {
      return Differs(existed ? "the archive is gone" : "an archive was written");
    }
    if (existed && testing::ReadWholeFile(Archive()) != before) return Differs("the archive changed");
    return CheckNothingLeft();
  }
  if (outcome.err != expected.err) {
    return Differs("standard error of a command that succeeded:\n" + outcome.err + "the model's:\n" + expected.err);
  }
  if (outcome.out != expected.out) {
    return Differs("standard output:\n" + outcome.out + "the model's:\n" + expected.out);
  }
  if (expected.untouched) {
    if (testing::ReadWholeFile(Archive()) != before) return Differs("a command that changes nothing changed the archive");
    // Equal bytes are not enough, since an archive written anew with the same content would pass
    // the comparison above; its time of last change gives it away.
    if (fs::last_write_time(Archive()) != changedBefore) {
      return Differs("a command that changes nothing wrote the archive again");
    }
  }
  // Must come before the checks, which compare with model_; CheckArchive also stores in it what it
  // read.
  model_ = expected.model;
  return CheckArchive() && CheckExtracted() && CheckNothingLeft();
}

bool ModelRun::CheckArchive() {
  const testing::ReadBack back = testing::ReadIndependently(Archive());
  if (!back.archive) return Differs("the independent reader refuses the archive: " + back.error);
  const testing::ReadBackArchive& archive = *back.archive;
  if (archive.version != model_.version) {
    return Differs("version " + std::to_string(archive.version) + ", the model's " + std::to_string(model_.version));
  }
  // Has to come before the loops below, which use one index for both lists.
  if (archive.entries.size() != model_.entries.size()) {
    return Differs(std::to_string(archive.entries.size()) + " entries, the model's " +
                   std::to_string(model_.entries.size()));
  }
  // Tight: each entry's bytes right after the previous one's, from the end
  // of the records; the name table right after the last; nothing after it.
  uint64_t at = kRecordsAt + kRecordSize * archive.entries.size();
  // Two entries that store 10 and 0 bytes must start at 96 and 106, and the name table at 106 too.
  // A gap left by a removed or replaced entry shows at the first entry after it.
  for (size_t i = 0; i < archive.entries.size(); ++i) {
    const testing::ReadBackEntry& entry = archive.entries[i];
    if (entry.offset != at) {
      return Differs("entry " + std::to_string(i) + " (" + entry.name + ") starts at byte " +
                     std::to_string(entry.offset) + ", not at " + std::to_string(at) +
                     " where the bytes before it end");
    }
    at += entry.storedSize();
  }
  if (archive.nameTableOffset != at) {
    return Differs("the name table starts at byte " + std::to_string(archive.nameTableOffset) +
                   ", not at " + std::to_string(at) + " where the entries' bytes end");
  }
  if (archive.nameTableEnd != archive.fileSize) {
    return Differs(std::to_string(archive.fileSize - archive.nameTableEnd) + " bytes after the name table");
  }
  for (size_t i = 0; i < archive.entries.size(); ++i) {
    if (!CheckEntry(i, archive.entries[i])) return false;
  }
  if (!CheckProjectReader(archive)) return false;
  // What a later step must find again while the entries are carried over.
  for (size_t i = 0; i < archive.entries.size(); ++i) {
    // Done once all comparisons have passed. A new or replaced entry begins without these values
    // and gets them here; after that, CheckEntry holds the entry to them for as long as it is
    // carried over.
    model_.entries[i].packedSize = archive.entries[i].packedSize;
    model_.entries[i].stored = archive.entries[i].stored;
  }
  return true;
}

bool ModelRun::CheckEntry(size_t i, const testing::ReadBackEntry& got) {
  const ModelEntry& entry = model_.entries[i];
  const std::string which = "entry " + std::to_string(i) + " (" + entry.name + "): ";
  if (got.name != entry.name) return Differs(which + "the stored name is " + got.name);
  if (got.size != entry.content.bytes.size()) {
    return Differs(which + "size " + std::to_string(got.size) + ", the model's " +
                   std::to_string(entry.content.bytes.size()));
  }
  if (got.bytes != entry.content.bytes) {
    size_t first = 0;
    while (got.bytes[first] == entry.content.bytes[first]) ++first;
    return Differs(which + "other bytes than the model's, from byte " + std::to_string(first) + " (" +
                   std::to_string(std::count(got.bytes.begin(), got.bytes.end(), '\0')) + " zero bytes in all)");
  }
  // Joins the two unread parts of the record, 16 bytes and 4, as they are kept in the model.
  const std::string unread = got.record.substr(0, 16) + got.record.substr(32, 4);
  if (unread != entry.unread) return Differs(which + "the record's bytes that btdx does not read changed");
  // An entry that was not written must come through byte for byte: packing its content again, even
  // to a valid result, counts as a difference.
  if (!entry.fresh) {
    if (entry.packedSize && got.packedSize != *entry.packedSize) {
      return Differs(which + "carried over with packed size " + std::to_string(got.packedSize) + ", not " +
                     std::to_string(*entry.packedSize));
    }
    if (entry.stored && got.stored != *entry.stored) return Differs(which + "carried over with other stored bytes");
    return true;
  }
  // A packed size of 0 marks content stored as it is. Packing is accepted only if it saves
  // something: 100 bytes packed in 100 are a difference, in 99 they are not. With --store or a
  // matching pattern no packed size is accepted at all.
  if (got.packedSize != 0 && (entry.store || got.packedSize >= got.size)) {
    return Differs(which + "packed in " + std::to_string(got.packedSize) + " bytes" +
                   (entry.store ? " with --store" : ", no fewer than its size"));
  }
  // Asks for packing just where the gain is certain: one byte repeated at least 1024 times at a
  // level above 0. For shorter files and the other fills either form is accepted.
  if (got.packedSize == 0 && !entry.store && entry.level > 0 && entry.content.fill == Fill::kRepeated &&
      got.size >= 1024) {
    return Differs(which + "stored as it is, though one byte repeated deflates to far less");
  }
  return true;
}

bool ModelRun::CheckProjectReader(const testing::ReadBackArchive& independent) {
  Result<format::Archive> archive = format::Archive::Open(Archive());
  if (!archive) return Differs("the project's reader refuses the archive: " + archive.error().message);
  if (archive->entryCount() != independent.entries.size()) {
    return Differs("the project's reader finds " + std::to_string(archive->entryCount()) + " entries");
  }
  if (archive->version() != independent.version) return Differs("the project's reader reads another version");
  for (uint32_t i = 0; i < archive->entryCount(); ++i) {
    const format::Entry entry = archive->entry(i);
    const testing::ReadBackEntry& other = independent.entries[i];
    const std::string which = "entry " + std::to_string(i) + " (" + other.name + "): the project's reader ";
    if (entry.name != other.name || entry.offset != other.offset || entry.packedSize != other.packedSize ||
        entry.size != other.size) {
      return Differs(which + "reads another record: " + std::string(entry.name) + " at " +
                     std::to_string(entry.offset) + ", " + std::to_string(entry.packedSize) + " packed, size " +
                     std::to_string(entry.size));
    }
    testing::CollectingSink sink;
    const Status read = archive->Read(entry, sink);
    if (!read) return Differs(which + "fails: " + read.error().message);
    if (sink.bytes() != model_.entries[i].content.bytes) return Differs(which + "gives other bytes");
  }
  return true;
}

bool ModelRun::CheckExtracted() {
  const fs::path out = folder_ / kOutputName;
  // Files from the previous extraction must go, or an entry deleted since would still be found on
  // disk and reported as not in the model.
  fs::remove_all(out);
  // The number of jobs is drawn from the choices, so this check takes part in their sequence and
  // moves the draws of later steps.
  const std::vector<std::string> arguments{"extract", "-q", "-j", std::to_string(choices_.Between(1, 4)), "-C",
                                           out.string(), Archive().string()};
  const testing::CommandOutcome outcome = testing::RunInProcess(arguments);
  if (outcome.exitCode != cli::kDone || !outcome.err.empty()) {
    return Differs(Shown(arguments) + ": exit " + std::to_string(outcome.exitCode) + ", " + outcome.err);
  }
  std::map<std::string, const std::string*> expected;
  // Points into model_, which does not change during this check. Paths are compared exactly, case
  // included, so a file extracted under another spelling is both missing and unknown.
  for (const ModelEntry& entry : model_.entries) expected[PathOf(entry.name)] = &entry.content.bytes;
  std::vector<std::string> differing;
  std::set<std::string> found;
  std::error_code error;
  for (fs::recursive_directory_iterator walk(out, error), end; !error && walk != end; walk.increment(error)) {
    const std::string path = walk->path().lexically_relative(out).generic_string();
    if (walk->is_directory()) continue;
    const auto model = expected.find(path);
    if (!walk->is_regular_file()) {
      differing.push_back(path + " is not a file");
    } else if (model == expected.end()) {
      differing.push_back(path + " is not in the model");
    } else if (testing::ReadWholeFile(walk->path()) != *model->second) {
      differing.push_back(path + " has other bytes");
    }
    found.insert(path);
  }
  // A walk that breaks off is a difference of its own, as the files not reached would otherwise be
  // reported only as missing.
  if (error) differing.push_back("the output cannot be walked: " + error.message());
  // The walk finds what is there and should not be; this loop finds what should be there and is
  // not.
  for (const auto& [path, bytes] : expected) {
    if (!found.count(path)) differing.push_back(path + " is missing");
  }
  if (differing.empty()) return true;
  std::string text = "the extracted tree differs from the model's:";
  for (size_t i = 0; i < differing.size() && i < 10; ++i) text += "\n    " + differing[i];
  return Differs(text);
}

// Runs after failed commands as well as successful ones, so a temporary file must be gone in both
// cases. It looks at the top of the folder alone, where the archive and the run's other items lie.
bool ModelRun::CheckNothingLeft() {
  for (const auto& item : fs::directory_iterator(folder_)) {
    const std::string name = item.path().filename().string();
    if (name != kArchiveName && name != kTreeName && name != kOutputName && name != kListName) {
      return Differs("left behind: " + name);
    }
  }
  return true;
}

}  // namespace

// The folder must hold nothing else beforehand, since any other item would be reported as left
// behind. The archive, tree and output of the last step stay in it for the caller to look at or
// remove.
ModelOutcome RunWriterModel(Choices& choices, const ModelLimits& limits, const fs::path& folder) {
  ModelRun run(choices, limits, folder);
  return run.Go();
}

}  // namespace btdx::fuzzing
