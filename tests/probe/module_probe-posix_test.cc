// The probe's whole chain in this process: a made-up 64-bit process block,
// loader data and a ring of loader entries laid out in the process's own
// memory, reported by the stand-in ntdll, leading to a made-up ntdll image.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "frame/exit_path.h"
#include "frame/fatal_errors.h"
#include "frame/late_bound.h"
#include "made_up_image.h"
#include "mapped_image.h"
#include "platform/loader/stand_in_modules.h"
#include "probe/export_table.h"
#include "probe/module_list.h"
#include "probe/ntdll_probe.h"
#include "probe/startup_globals.h"
#include "support/child_process.h"
#include "support/exit_hooks.h"

namespace btdx {
namespace {

using namespace btdx::testing;
namespace stand_in = platform::stand_in;

ProcessHandle Self() { return CurrentProcessPseudoHandle(); }

// Stores the low `size` bytes of the value, lowest first, at an address of any alignment: 0xA000
// in 2 bytes becomes 00 A0. `size` may be at most 8, the width of the value.
void PutAt(uint8_t* memory, uint64_t value, size_t size) {
  for (size_t i = 0; i < size; ++i) memory[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The UTF-16LE bytes of an ASCII text.
std::string Wide(const std::string& text) {
  std::string bytes;
  // The braces append two characters; a string literal would end at its NUL and add none. "c.dll"
  // thus becomes 10 bytes.
  for (const char c : text) bytes += {c, '\0'};
  return bytes;
}

// Holds the base name only; LoaderLayout puts the System32 folder before it to make the full name.
struct TestModule {
  std::string baseName;
  uint64_t dllBase;
  uint16_t maximumLength = 0;  // 0: the text and its NUL
};

// The loader structures of a made-up process: the process block at 0, the
// loader data at 64, the entries from 256, the texts after them; the page
// after them cannot be read. Load order is the order given, memory order
// the reverse, initialization order as given.
class LoaderLayout {
 public:
  // An entry is written up to byte 104, where its second string ends, so 160 keeps neighbours
  // apart. With five modules the texts start at 256 + 5 * 160 = 1056. Entries and texts together
  // must fit into the readable pages.
  static constexpr size_t kEntriesAt = 256, kEntrySpacing = 160, kReadablePages = 4;

  // Writes the entries first and links them afterwards, once per order. An initialization order
  // holds indexes into `modules`; an empty one means load order.
  LoaderLayout(const std::vector<TestModule>& modules, std::vector<size_t> initializationOrder = {})
      : pages_((kReadablePages + 1) * PageSize()), count_(modules.size()) {
    // Makes a read that runs past the structures fail instead of finding stray bytes.
    pages_.MakeUnreadable(kReadablePages * PageSize(), PageSize());
    PutAt(At(24), LoaderData(), 8);  // Ldr
    PutAt(At(64), 48, 4);            // Length
    size_t text = kEntriesAt + kEntrySpacing * modules.size();
    for (size_t i = 0; i < modules.size(); ++i) {
      const TestModule& m = modules[i];
      // Entry gives an address while At takes an offset, hence the subtraction of the base.
      uint8_t* entry = At(Entry(i) - Base());
      PutAt(entry + 48, m.dllBase, 8);
      PutAt(entry + 56, m.dllBase + 0x100, 8);
      // The image size carries the index, so a record can be matched to its entry: the third
      // module has 0x1002.
      PutAt(entry + 64, 0x1000 + i, 4);
      // The full name gets the default buffer size, and the base name the one chosen by the test.
      // `text` moves on past each string: "C:\Windows\System32\c.dll" takes 50 bytes, 52 with its
      // NUL, and 16 filler bytes, so the next text starts 68 further on.
      text = WriteCountedString(entry + 72, "C:\\Windows\\System32\\" + m.baseName, 0, text);
      text = WriteCountedString(entry + 88, m.baseName, m.maximumLength, text);
    }
    std::vector<size_t> load(modules.size()), memory(modules.size());
    // For five modules the memory order becomes 4, 3, 2, 1, 0.
    for (size_t i = 0; i < modules.size(); ++i) load[i] = i, memory[i] = modules.size() - 1 - i;
    if (initializationOrder.empty()) initializationOrder = load;
    Link(0, load);
    Link(1, memory);
    Link(2, initializationOrder);
  }

  uint64_t Base() const { return pages_.Address(); }
  uint64_t ProcessBlock() const { return Base(); }
  uint64_t LoaderData() const { return Base() + 64; }
  uint64_t Entry(size_t i) const { return Base() + kEntriesAt + kEntrySpacing * i; }
  uint64_t ReadableEnd() const { return Base() + kReadablePages * PageSize(); }
  // Takes an offset from the base, not an address, and gives writable memory even from a const
  // layout.
  uint8_t* At(uint64_t offset) const { return pages_.Data() + offset; }

  // Changes the forward link of one order and leaves the backward link as it was. `target` is the
  // address of a link pair, which for order 0 is also the start of the entry.
  void SetFlink(size_t entry, int order, uint64_t target) { PutAt(At(Entry(entry) - Base() + 16 * order), target, 8); }
  // The load order's head lies 16 bytes into the loader data. Read as an entry, it has its module
  // base 48 bytes on, at 64, which is this field. A value here therefore looks like the base of
  // one more module.
  void SetEntryInProgress(uint64_t value) { PutAt(At(64 + 64), value, 8); }
  void SetLdr(uint64_t value) { PutAt(At(24), value, 8); }

 private:
  // The links of one order: each entry to the next, the last back to the
  // list head in the loader data.
  void Link(int order, const std::vector<size_t>& sequence) {
    const uint64_t head = LoaderData() + 16 + 16 * order;
    // Links lead to the pair of the same order inside the next entry, not to the entry's start: in
    // memory order they point 16 bytes into it, in initialization order 32. A reader has to
    // subtract that to find the other fields.
    const auto links = [&](size_t i) { return Entry(i) + 16 * order; };
    // With no modules both links of the head lead back to the head, which is an empty ring.
    PutAt(At(head - Base()), sequence.empty() ? head : links(sequence.front()), 8);
    PutAt(At(head - Base() + 8), sequence.empty() ? head : links(sequence.back()), 8);
    for (size_t j = 0; j < sequence.size(); ++j) {
      uint8_t* entryLinks = At(links(sequence[j]) - Base());
      PutAt(entryLinks, j + 1 < sequence.size() ? links(sequence[j + 1]) : head, 8);
      PutAt(entryLinks + 8, j > 0 ? links(sequence[j - 1]) : head, 8);
    }
  }

  // The text with its NUL, then bytes that are no part of it, up to the
  // string's buffer size and beyond.
  size_t WriteCountedString(uint8_t* string, const std::string& text, uint16_t maximumLength,
                            size_t at) {
    const std::string bytes = Wide(text);
    const auto length = static_cast<uint16_t>(bytes.size());
    // The default leaves room for the text and one NUL unit: 18 + 2 = 20 for "ntdll.dll".
    const uint16_t maximum = maximumLength != 0 ? maximumLength : static_cast<uint16_t>(length + 2);
    PutAt(string, length, 2);
    PutAt(string + 2, maximum, 2);
    PutAt(string + 8, Base() + at, 8);
    // Has to come before the text, which it would otherwise overwrite. The 0xEE bytes show up in a
    // result when a read takes more than the string's length.
    std::memset(At(at), 0xEE, maximum + 16u);
    std::memcpy(At(at), bytes.data(), bytes.size());
    PutAt(At(at + length), 0, 2);
    return at + maximum + 16u;
  }

  MappedPages pages_;
  size_t count_;
};

class ModuleProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stand_in::ResetSettings();
    SetExitHook(AbortOnExit);
    NtdllBase64 = 0;
    // Set to 1 here so that a start-up that finds no WOW64 support has to change it visibly to 0.
    Wow64ApiPresent = 1;
    handlesBefore_ = stand_in::OpenProcessHandleCount();
  }
  void TearDown() override {
    // Compares with the count taken in SetUp, so the test that leaves a handle open is the one
    // that fails.
    EXPECT_EQ(stand_in::OpenProcessHandleCount(), handlesBefore_) << "a process handle was left open";
    SetExitHook(nullptr);
    stand_in::ResetSettings();
    Wow64ApiPresent = 0;
    NtdllBase64 = 0;
    // Also runs after tests that never created a table.
    FreeExportTable();
  }
  int handlesBefore_ = 0;
};

std::vector<uint64_t> BasesOf(const std::vector<ModuleRecord>& list) {
  std::vector<uint64_t> bases;
  for (const ModuleRecord& record : list) bases.push_back(record.dllBase);
  return bases;
}

// The bases are plain markers for telling the modules apart; no image is mapped for them.
const std::vector<TestModule> kFiveModules = {{"a.dll", 0xA000}, {"b.dll", 0xB000}, {"c.dll", 0xC000},
                                              {"d.dll", 0xD000}, {"e.dll", 0xE000}};

TEST_F(ModuleProbeTest, EachOrderIsWalkedToItsListHead) {
  // The third order differs from load order and from its reverse, so a walk along the wrong links
  // cannot give the expected bases.
  const LoaderLayout layout(kFiveModules, {2, 0, 4, 1, 3});
  stand_in::SetProcessBlockAddress(layout.ProcessBlock());
  // The unknown order 7 is walked as load order.
  const struct {
    int32_t order;
    std::vector<uint64_t> bases;
  } cases[] = {{kLoadOrder, {0xA000, 0xB000, 0xC000, 0xD000, 0xE000}},
               {kMemoryOrder, {0xE000, 0xD000, 0xC000, 0xB000, 0xA000}},
               {kInitializationOrder, {0xC000, 0xA000, 0xE000, 0xB000, 0xD000}},
               {7, {0xA000, 0xB000, 0xC000, 0xD000, 0xE000}}};
  for (const auto& c : cases) {
    // Starts with three records, so that a walk that appended to the list instead of replacing it
    // would show.
    std::vector<ModuleRecord> list(3);
    EXPECT_EQ(ListModules64(Self(), list, c.order), 5) << c.order;
    EXPECT_EQ(BasesOf(list), c.bases) << c.order;
  }
  std::vector<ModuleRecord> list;
  ListModules64(Self(), list);
  ASSERT_EQ(list.size(), 5u);
  const ModuleRecord& c = list[2];
  EXPECT_EQ(c.entryPoint, 0xC100u);
  EXPECT_EQ(c.sizeOfImage, 0x1002u);
  // The length counts bytes without the NUL: five characters make 10. The name buffers below
  // follow the maximum length instead and so include the NUL, 12 bytes here.
  EXPECT_EQ(c.baseDllName.length, 10);
  const std::string base = Wide("c.dll") + std::string(2, '\0');
  EXPECT_EQ(c.baseName, ByteBuffer(base.data(), static_cast<int32_t>(base.size())));
  const std::string full = Wide("C:\\Windows\\System32\\c.dll") + std::string(2, '\0');
  EXPECT_EQ(c.fullName, ByteBuffer(full.data(), static_cast<int32_t>(full.size())));
}

// However the ring is broken, the walk ends.
TEST_F(ModuleProbeTest, ABrokenRingStillEnds) {
  // The walk ends on coming back to its first entry even if the head is left out, which gives five
  // modules and no repeats. An entry that leads to itself never gets back there, so the walk goes
  // on to its bound of kMostModuleEntries. An entry that cannot be read ends the list before it.
  const struct {
    const char* name;
    std::function<void(LoaderLayout&)> breakRing;
    std::vector<uint64_t> bases;  // empty: as many as the walk's bound
  } cases[] = {
      {"a module being loaded makes the head an entry",
       [](LoaderLayout& l) { l.SetEntryInProgress(0x5150); },
       {0xA000, 0xB000, 0xC000, 0xD000, 0xE000, 0x5150}},
      {"an entry that cannot be read whole",
       [](LoaderLayout& l) {
         // 100 bytes before the unreadable page, the base at 48 can still be read, but the base
         // name's header, from 88 to 104, crosses into that page. The entry must be left out
         // although its base is there.
         const uint64_t partial = l.ReadableEnd() - 100;
         PutAt(l.At(partial - l.Base() + 48), 0x9000, 8);  // its base, which is read
         l.SetFlink(2, 0, partial);
       },
       {0xA000, 0xB000, 0xC000}},
      {"a ring without its head", [](LoaderLayout& l) { l.SetFlink(4, 0, l.Entry(0)); },
       {0xA000, 0xB000, 0xC000, 0xD000, 0xE000}},
      {"an entry that leads to itself", [](LoaderLayout& l) { l.SetFlink(1, 0, l.Entry(1)); }, {}},
      {"no loader data", [](LoaderLayout& l) { l.SetLdr(0); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoaderLayout layout(kFiveModules);
    c.breakRing(layout);
    stand_in::SetProcessBlockAddress(layout.ProcessBlock());
    std::vector<ModuleRecord> list(2);
    const int32_t count = ListModules64(Self(), list);
    // This case and the entry that leads to itself both have empty `bases`, so the name tells them
    // apart: no modules here, the full bound there.
    if (std::string(c.name) == "no loader data") {
      EXPECT_EQ(count, 0);
      EXPECT_TRUE(list.empty());
    } else if (c.bases.empty()) {
      EXPECT_EQ(count, static_cast<int32_t>(kMostModuleEntries));
      EXPECT_EQ(list.back().dllBase, 0xB000u);
    } else {
      EXPECT_EQ(BasesOf(list), c.bases);
    }
  }
  // Without a process block address the old records must go as well.
  stand_in::SetProcessBlockAddress(std::nullopt);
  std::vector<ModuleRecord> list(2);
  EXPECT_EQ(ListModules64(Self(), list), 0);
  EXPECT_TRUE(list.empty());
}

TEST_F(ModuleProbeTest, CountedStringsFillTheirBufferAndNoMore) {
  const MappedPages memory(PageSize());
  const std::string text = Wide("ABCDEFGH");
  // The filler behind the 16 text bytes would appear in the result if more than `length` bytes
  // were kept.
  std::memset(memory.Data(), 0xEE, 64);
  std::memcpy(memory.Data(), text.data(), text.size());
  const auto bytes = [](const std::string& b) {
    return ByteBuffer(b.data(), static_cast<int32_t>(b.size()));
  };
  // The result has the maximum length: a shorter text is padded with zeros and a longer one is
  // cut, so length 8 of 16 gives 8 text bytes and 8 zeros. A maximum of 0 gives an empty buffer,
  // and so does 0x8000, which is negative as a signed 16-bit number.
  const struct {
    uint16_t length, maximumLength;
    ByteBuffer expected;
  } cases[] = {{16, 16, bytes(text)},
               {8, 16, bytes(text.substr(0, 8) + std::string(8, '\0'))},
               {16, 8, bytes(text.substr(0, 8))},
               {0x8000, 8, bytes(text.substr(0, 8))},
               {0, 4, bytes(std::string(4, '\0'))},
               {16, 0, ByteBuffer()},
               {16, 0x8000, ByteBuffer()}};
  // Both ways of reading have to give the same bytes.
  for (const int32_t wow64 : {1, 0}) {
    Wow64ApiPresent = wow64;
    for (const auto& c : cases) {
      const UnicodeString64 string{c.length, c.maximumLength, 0, memory.Address()};
      EXPECT_EQ(ReadRemoteUnicodeString(Self(), string), c.expected)
          << wow64 << " " << c.length << " " << c.maximumLength;
    }
  }
}

TEST_F(ModuleProbeTest, LowercasingStopsAtTheFirstNulUnit) {
  const auto wide = [](const std::string& b) {
    return ByteBuffer(b.data(), static_cast<int32_t>(b.size()));
  };
  // Units behind the first NUL keep their capitals, and an odd last byte, which is no whole unit,
  // is left alone.
  const struct {
    std::string in, out;
  } cases[] = {{Wide("NTDLL.DLL") + std::string(2, '\0'), Wide("ntdll.dll") + std::string(2, '\0')},
               {Wide("Ab") + std::string(2, '\0') + Wide("CD"), Wide("ab") + std::string(2, '\0') + Wide("CD")},
               {Wide("XY") + "Z", Wide("xy") + "Z"},
               {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(LowercaseWide(wide(c.in)), wide(c.out));
}

TEST_F(ModuleProbeTest, OnlyTheOwnProcessOpens) {
  // Called without an id it opens the own process. The handle counts as open until it is closed
  // below, or TearDown would fail the test.
  const ProcessHandle own = OpenProcessById();
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(stand_in::OpenProcessHandleCount(), handlesBefore_ + 1);
  CloseNativeHandle(own);
  EXPECT_EQ(OpenProcessById(platform::CurrentProcessId() + 1), nullptr);
}

// The decoys: a longer name that holds the letters, the right letters in a
// buffer of the wrong size; then the module itself in capitals, then a
// second one that comes too late.
std::vector<TestModule> ProcessModules(uint64_t ntdllBase) {
  // The third entry's 24-byte buffer comes back as 18 text bytes and 6 zeros, which differs from
  // the 20 bytes of the name with its NUL. The entry at index 3 has to be the first real match,
  // since a test below cuts the list there.
  return {{"kernel32.dll", 0x7FF000000000},
          {"myntdll.dll", 0x7FF100000000},
          {"ntdll.dll", 0x7FF200000000, 24},
          {"NTDLL.DLL", ntdllBase},
          {"ntdll.dll", 0x7FF300000000}};
}

void ExpectCreationState(const ExportTable& table) {
  // A new table is not empty: it holds one default record.
  EXPECT_EQ(table.records, std::vector<ExportRecord>{ExportRecord()});
  EXPECT_EQ(table.moduleName, Text());
  EXPECT_EQ(table.directory, ExportDirectoryBytes{});
}

TEST_F(ModuleProbeTest, TheProbeFillsTheExportTableFromNtdll) {
  const MappedImage ntdll = MapTestImage(MadeUpImage());
  const LoaderLayout layout(ProcessModules(ntdll.Base()));
  // The first reaches the image by the 32-bit region query, the second by
  // the 64-bit one.
  for (const std::optional<bool> isWow64 : {std::optional<bool>(), std::optional<bool>(false)}) {
    stand_in::SetWow64ProcessAnswer(isWow64);
    stand_in::SetProcessBlockAddress(layout.ProcessBlock());
    // The base and the table start afresh in each round, so that the second cannot pass on what
    // the first left behind.
    NtdllBase64 = 0;
    CreateExportTable();
    ProbeNtdllExports();
    EXPECT_EQ(NtdllBase64, ntdll.Base());
    const ExportTable& table = *GlobalExportTable();
    EXPECT_EQ(table.records, MadeUpRecords());
    EXPECT_EQ(table.moduleName, Text("made-up.dll"));
    const TestImage image = MadeUpImage();
    EXPECT_EQ(std::memcmp(table.directory.data(), image.sections[1].data.data(), 40), 0);
  }
}

TEST_F(ModuleProbeTest, WithoutNtdllTheTableKeepsItsCreationState) {
  const MappedImage ntdll = MapTestImage(MadeUpImage());
  std::vector<TestModule> modules = ProcessModules(ntdll.Base());
  // Removes the real module and the late one behind it, leaving just the three decoys.
  modules.erase(modules.begin() + 3, modules.end());
  const LoaderLayout layout(modules);
  // The second round has no process block at all and must end in the same state.
  for (const bool withProcessBlock : {true, false}) {
    stand_in::SetProcessBlockAddress(withProcessBlock ? std::optional(layout.ProcessBlock())
                                                      : std::nullopt);
    CreateExportTable();
    ProbeNtdllExports();
    EXPECT_EQ(NtdllBase64, 0u);
    ExpectCreationState(*GlobalExportTable());
  }
}

// On this system kernel32 lacks IsWow64Process: the probe is skipped and the
// GDI objects are made all the same.
TEST_F(ModuleProbeTest, StartUpWithoutWow64SkipsTheProbe) {
  CreateExportTable();
  EXPECT_EQ(InitStartupGlobals(), 0);
  // SetUp left this at 1, so the 0 comes from the start-up itself.
  EXPECT_EQ(Wow64ApiPresent, 0);
  EXPECT_EQ(NtdllBase64, 0u);
  ExpectCreationState(*GlobalExportTable());
  const auto fonts = stand_in::FontRequests();
  ASSERT_EQ(fonts.size(), 1u);
  const auto& f = fonts[0];
  EXPECT_EQ((std::vector<int64_t>{f.height, f.width, f.escapement, f.orientation, f.weight,
                                  f.italic, f.underline, f.strikeOut, f.charSet, f.outPrecision,
                                  f.clipPrecision, f.quality, f.pitchAndFamily}),
            (std::vector<int64_t>{12, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(f.faceName, u"simsun");
  EXPECT_EQ(stand_in::BrushColours(), (std::vector<uint32_t>{0x000000, 0xFFFFFF}));
  EXPECT_NE(StartupFont, nullptr);
  EXPECT_NE(BlackBrush, nullptr);
  EXPECT_NE(WhiteBrush, nullptr);
  EXPECT_NE(BlackBrush, WhiteBrush);
}

TEST_F(ModuleProbeTest, StartUpWithWow64RunsTheProbeBeforeTheFont) {
  const MappedImage ntdll = MapTestImage(MadeUpImage());
  const LoaderLayout layout(ProcessModules(ntdll.Base()));
  stand_in::SetWow64ProcessAnswer(true);
  stand_in::SetProcessBlockAddress(layout.ProcessBlock());
  CreateExportTable();
  EXPECT_EQ(InitStartupGlobals(), 0);
  EXPECT_EQ(Wow64ApiPresent, 1);
  EXPECT_EQ(NtdllBase64, ntdll.Base());
  EXPECT_EQ(GlobalExportTable()->records, MadeUpRecords());
  EXPECT_EQ(stand_in::FontRequests().size(), 1u);
  EXPECT_EQ(stand_in::BrushColours().size(), 2u);
}

TEST_F(ModuleProbeTest, FontArgumentsReachTheSystemInItsOrder) {
  FontOptions options;
  options.height = -16;
  options.weight = 0;
  options.italic = true;
  options.underline = true;
  options.strikeOut = true;
  options.charSet = 134;
  options.outPrecision = 3;
  options.clipPrecision = 2;
  options.quality = 5;
  options.pitchAndFamily = 49;
  // An empty buffer reaches the system as no face name at all.
  options.faceName = ByteBuffer();
  EXPECT_NE(CreateFontWithDefaults(options), nullptr);
  const auto fonts = stand_in::FontRequests();
  ASSERT_EQ(fonts.size(), 1u);
  const auto& f = fonts[0];
  EXPECT_EQ((std::vector<int64_t>{f.height, f.weight, f.italic, f.underline, f.strikeOut,
                                  f.charSet, f.outPrecision, f.clipPrecision, f.quality,
                                  f.pitchAndFamily}),
            (std::vector<int64_t>{-16, 0, 0, 0, 0, 134, 3, 2, 5, 49}));
  EXPECT_FALSE(f.faceNameGiven);
}

// Where kernel32 has IsWow64Process but ntdll lacks a WOW64 call that the
// probe makes, the program goes on without the probe instead of ending with
// a "DLL ERROR" box.
TEST(StartUpMendTest, WithoutTheWow64CallsTheProbeIsSkippedSilently) {
  for (const char* missing : {"NtWow64QueryInformationProcess64", "NtWow64ReadVirtualMemory64"}) {
    const auto child = RunInChild([missing] {
      // Functions looked up earlier may still be remembered in the process; they have to be
      // forgotten for the hidden one to be missed.
      late_bound::ForgetResolvedRows();
      stand_in::SetWow64ProcessAnswer(true);
      stand_in::HideFunction("ntdll", missing);
      CreateExportTable();
      InitStartupGlobals();
      // Worked out in the child, whose table the parent cannot see; only the printed line and the
      // exit code get back.
      const bool untouched = GlobalExportTable()->records == std::vector<ExportRecord>{ExportRecord()};
      Say("[flag " + std::to_string(Wow64ApiPresent) + "][table " +
          (untouched ? "untouched" : "changed") + "][brushes " +
          std::to_string(stand_in::BrushColours().size()) + "]");
    });
    EXPECT_EQ(child.exitCode, 0) << missing;
    // The comparison is exact, so an error box printed before the report would fail it. The flag
    // stays 1 because IsWow64Process itself was found.
    EXPECT_EQ(child.err, "[flag 1][table untouched][brushes 2]") << missing;
  }
}

// Goes through the status file word by word until the VmSize label and takes the number behind it,
// which is in kilobytes. Gives 0 if the label is not found.
uint64_t VirtualMemorySize() {
  std::ifstream status("/proc/self/status");
  std::string key;
  uint64_t kilobytes = 0;
  while (status >> key) {
    if (key == "VmSize:") {
      status >> kilobytes;
      break;
    }
  }
  return kilobytes * 1024;
}

// Serves as the exit hook of the memory test. The count is printed before the table is freed,
// since it cannot be read afterwards; -1 would mean that there was no table.
void ReportTableAndFree() {
  const ExportTable* table = GlobalExportTable();
  Say("[table of " + std::to_string(table == nullptr ? -1 : static_cast<long>(table->records.size())) +
      " records]");
  FreeExportTable();
  Say(GlobalExportTable() == nullptr ? "[freed]" : "[kept]");
}

// Memory runs out while the records of a huge export address table are being
// made; the exit path still releases the half-filled table.
TEST(ExportTableMemoryTest, RunningOutWhileFillingStillFreesTheTable) {
  if (!MemoryLimitsApply()) GTEST_SKIP() << "no memory limit holds in this build";
  constexpr int32_t kFunctions = 8 << 20;
  ChildOptions options;
  // The extra 192 MiB come to 24 bytes for each of the 8,388,608 slots. The address table alone
  // takes 4 of them, and the rest is too little for the records.
  options.memoryLimitBytes = VirtualMemorySize() + (192u << 20);
  const auto child = RunInChild([] {
    InstallOutOfMemoryHandler();
    TestImage image = MadeUpImage();
    image.sections[1].data = ExportData(kMadeUpExportRva, MadeUpExports());
    Put32(image.sections[1].data, 20, kFunctions);  // NumberOfFunctions
    Put32(image.sections[1].data, 28, 0x10000);     // AddressOfFunctions
    const uint32_t tableSize = 4u * kFunctions;
    // The image is made large enough to hold the whole address table from 0x10000 on, so the
    // reading meets the memory limit and not the end of the image.
    MappedImage mapped = LayOutImage(image.Headers(), 0x10000 + tableSize,
                                     {{0x2000, image.sections[1].data}});
    CreateExportTable();
    // Has to be in place before the reading starts, because the process ends in the middle of it.
    SetExitHook(ReportTableAndFree);
    ModuleInspector inspector;
    if (!inspector.OpenProcessModule(Self(), mapped.Base(), 1).IsEmpty()) Say("[not analysed]");
    inspector.ReadExports(Self(), *GlobalExportTable());
    // Printed only if memory held out, and then the comparison at the end fails.
    Say("[filled]");
  }, options);
  EXPECT_TRUE(child.exited);
  EXPECT_EQ(child.exitCode, 0);
  // 内存不足
  const std::string box = "error: \xc4\xda\xb4\xe6\xb2\xbb\xd7\xe3\n";
  // Stops the test if the output is shorter than the message; taking the rest from beyond the end
  // would throw.
  ASSERT_EQ(child.err.substr(0, box.size()), box) << child.err;
  const std::string rest = child.err.substr(box.size());
  long records = -1;
  ASSERT_EQ(std::sscanf(rest.c_str(), "[table of %ld records][freed]", &records), 1) << rest;
  EXPECT_GT(records, 0);
  EXPECT_LT(records, kFunctions);
  // sscanf counts the number as converted even when the text after it differs. Building the whole
  // line again also checks "[freed]" and that nothing follows it.
  EXPECT_EQ(rest, "[table of " + std::to_string(records) + " records][freed]");
}

}  // namespace
}  // namespace btdx
