/*
 * Builds the catalogue of archives for the end-to-end tests, each paired with the exact output,
 * the error text and the file tree that unpacking it must give. Groups of cases cover well-formed
 * archives, data past the end, silent rejections, broken name tables and names that lead out of
 * the folder; one function joins them. Most archives come from the archive writer with a changed
 * layout, and a few are put together by hand where the writer's own arrangement would not do. A
 * separate function reads a folder back into the same tree form, so that expected and actual can
 * be compared directly.
 */
#include "support/archive_cases.h"

#include "support/archive_writer.h"
#include "support/temp_folder.h"

namespace btdx::testing {
namespace {

using W = ArchiveWriter;

// One line of the listing: the number counts from 1, and the name appears as stored, with its
// backslashes.
std::string Line(int number, const std::string& name, const std::string& size) {
  return std::to_string(number) + " " + name + " " + size + "\r\n";
}

// The smallest archive: one file of 5 bytes stored as a.txt, 72 bytes in all.
std::string SeventyTwoByteExample() {
  // The header takes 24 bytes and the record 36, so the data starts at 60. Five bytes of data put
  // the name table at 65, and its entry of 2 + 5 bytes ends the archive at 72. The four bytes
  // after the magic are arbitrary.
  return "BTDX" + std::string("\xde\xad\xbe\xef", 4) + "GNRL" + W::Little32(1) + W::Little64(65) +
         W::Record(60, 5) + "hello" + W::NameEntry("a.txt");
}

constexpr const char* kPackedNotice =
    "btdx-unpack: stored packed, written as its zlib stream (btdx extract inflates it)";

// Leaving out the last argument demands an empty standard error, so a case that expects a notice
// has to pass its text.
ArchiveCase Case(std::string title, std::string bytes, std::string out, Tree tree,
                 std::string err = {}) {
  return {std::move(title), std::move(bytes), std::move(out), std::move(tree), std::move(err)};
}

std::vector<ArchiveCase> WellFormed() {
  std::vector<ArchiveCase> cases;
  cases.push_back(Case("SeventyTwoByteExample", SeventyTwoByteExample(),
                       Line(1, "a.txt", "5 bytes"), {{"a.txt", "hello"}}));
  {
    // The record's size is the inflated one: the file gets that many bytes
    // from where the stream starts, the stream and what follows it.
    const std::string text(300, 'z');
    // The text of 300 equal bytes deflates to far less than 300, so the expected content runs on
    // through "as is" and the name table. The substr below stops at the end of the archive, just
    // as the unpacked file does.
    const W packed({{"packed.txt", text, true}, {"plain.txt", "as is"}});
    const std::string bytes = packed.Bytes();
    cases.push_back(Case("PackedEntryIsWrittenAsStoredWithANotice", bytes,
                         Line(1, "packed.txt", "300 bytes") + Line(2, "plain.txt", "5 bytes"),
                         {{"packed.txt", bytes.substr(static_cast<std::size_t>(packed.DataOffsets()[0]), text.size())},
                          {"plain.txt", "as is"}},
                         std::string(kPackedNotice) + ": packed.txt\n"));
  }
  // 3000 / 1024 is 2.9296, and the expected "2.92 KB" shows that the size text cuts the digits
  // off; rounding would give 2.93.
  const std::string big(3000, 'x');
  cases.push_back(Case(
      "NestedLevels",
      W({{"docs\\guide\\intro.txt", "intro"}, {"docs\\readme.txt", "read me"},
         {"top.bin", big}, {"empty.dat", ""}}).Bytes(),
      Line(1, "docs\\guide\\intro.txt", "5 bytes") + Line(2, "docs\\readme.txt", "7 bytes") +
          Line(3, "top.bin", "2.92 KB") + Line(4, "empty.dat", "0 bytes"),
      {{"docs/", ""}, {"docs/guide/", ""}, {"docs/guide/intro.txt", "intro"},
       {"docs/readme.txt", "read me"}, {"top.bin", big}, {"empty.dat", ""}}));
  // Both entries are listed, but they share one path, so the tree holds a single file with the
  // second content.
  cases.push_back(Case("DuplicateNamesKeepTheLaterFile",
                       W({{"same.txt", "first"}, {"same.txt", "second"}}).Bytes(),
                       Line(1, "same.txt", "5 bytes") + Line(2, "same.txt", "6 bytes"),
                       {{"same.txt", "second"}}));
  // Empty levels vanish from the path on disk, while the listing keeps the stored name unchanged.
  // A trailing separator still names a file, not a folder.
  cases.push_back(Case(
      "TrailingAndDoubledSeparators",
      W({{"dir\\file\\", "trailing"}, {"a\\\\b.txt", "doubled"}, {"\\rooted.txt", "lead"}}).Bytes(),
      Line(1, "dir\\file\\", "8 bytes") + Line(2, "a\\\\b.txt", "7 bytes") +
          Line(3, "\\rooted.txt", "4 bytes"),
      {{"dir/", ""}, {"dir/file", "trailing"}, {"a/", ""}, {"a/b.txt", "doubled"},
       {"rooted.txt", "lead"}}));
  {
    // A name with a NUL is cut there; the next entry starts after the full
    // declared length. The last name may be cut short by the end of the file.
    std::string table = W::NameEntry(5, std::string("ab\0cd", 5)) + W::NameEntry("next.txt") +
                        W::NameEntry(20, "cut");
    ArchiveLayout layout;
    // The first entry declares 5 bytes, so the second starts at 2 + 5 = 7 in the table although
    // the name shown is "ab". The last one declares 20 bytes and has 3. The table must stay at the
    // end of the archive for that name to be cut.
    layout.rawNameTable = table;
    cases.push_back(Case("NulInANameAndTheLastNameCutShort",
                         W({{"x", "1"}, {"y", "22"}, {"z", "333"}}, layout).Bytes(),
                         Line(1, "ab", "1 bytes") + Line(2, "next.txt", "2 bytes") +
                             Line(3, "cut", "3 bytes"),
                         {{"ab", "1"}, {"next.txt", "22"}, {"cut", "333"}}));
  }
  {
    ArchiveLayout layout;
    // The first bytes after the table could pass for further length fields, so this catches a
    // reader that goes by the bytes left instead of the file count.
    layout.afterNameTable = std::string("\0\0\7\0junk", 8);
    cases.push_back(Case("BytesAfterTheNameTableAreIgnored", W({{"k.txt", "kk"}}, layout).Bytes(),
                         Line(1, "k.txt", "2 bytes"), {{"k.txt", "kk"}}));
  }
  {
    // Any bytes 4 to 7 are accepted.
    ArchiveLayout layout;
    layout.version = 0xFFFFFFFF;
    cases.push_back(Case("AnyVersionWord", W({{"v", "v"}}, layout).Bytes(),
                         Line(1, "v", "1 bytes"), {{"v", "v"}}));
  }
  return cases;
}

std::vector<ArchiveCase> RecordsAndDataPastTheEnd() {
  std::vector<ArchiveCase> cases;
  {
    // The table sits where the records would be: the reader meets the end of
    // the archive, and every missing record lists and writes an empty file.
    const std::string table = W::NameEntry("a") + W::NameEntry("b") + W::NameEntry("c");
    // Header and table make 24 + 9 = 33 bytes. The first record would start at 24 with its size
    // field at 24 + 28 = 52, already past the end.
    std::string bytes = "BTDX" + W::Little32(1) + "GNRL" + W::Little32(3) + W::Little64(24) + table;
    cases.push_back(Case("RecordsPastTheEnd", bytes,
                         Line(1, "a", "0 bytes") + Line(2, "b", "0 bytes") + Line(3, "c", "0 bytes"),
                         {{"a", ""}, {"b", ""}, {"c", ""}}));
  }
  {
    // Data offset beyond the end: an empty file. Size beyond the end: the
    // bytes that are there.
    const std::string table = W::NameEntry("far.bin") + W::NameEntry("long.bin");
    // Two records end at 24 + 72 = 96, where "sixsix" starts. The second file claims 50 bytes from
    // there but finds 6 of data and 19 of name table, 25 in all.
    const std::string records = W::Record(100000, 4) + W::Record(96, 50);
    std::string bytes = "BTDX" + W::Little32(1) + "GNRL" + W::Little32(2) +
                        W::Little64(24 + 72 + 6) + records + "sixsix" + table;
    // The listing shows the sizes the records claim, not the number of bytes written.
    cases.push_back(Case("DataPastTheEnd", bytes,
                         Line(1, "far.bin", "4 bytes") + Line(2, "long.bin", "50 bytes"),
                         {{"far.bin", ""}, {"long.bin", "sixsix" + table}}));
  }
  {
    // A size of 2 GiB or more is unsigned: its size text, and the file gets
    // what the archive holds.
    const std::string table = W::NameEntry("huge.bin");
    // The data starts at 24 + 36 = 60 and the table at 63. The size 0x80000000 is 2147483648,
    // which a signed 32-bit reading would turn negative.
    std::string bytes = "BTDX" + W::Little32(1) + "GNRL" + W::Little32(1) +
                        W::Little64(24 + 36 + 3) + W::Record(60, 0x80000000u) + "abc" + table;
    cases.push_back(Case("SizeOfTwoGibibytesIsUnsigned", bytes, Line(1, "huge.bin", "2.00 GB"),
                         {{"huge.bin", "abc" + table}}));
  }
  return cases;
}

std::vector<ArchiveCase> SilentRejections() {
  // Expects no output, no error text and no files.
  const auto silent = [](std::string title, std::string bytes) {
    return Case(std::move(title), std::move(bytes), "", {});
  };
  // The cases below cut or overwrite this valid archive at fixed places: the magic is bytes 0 to
  // 3, the variant bytes 8 to 11, and the file count starts at 12.
  const std::string good = W({{"a.txt", "hello"}}).Bytes();
  std::vector<ArchiveCase> cases;
  cases.push_back(silent("EmptyFile", ""));
  cases.push_back(silent("ShorterThanTheMagic", "BTD"));
  cases.push_back(silent("MagicInLowerCase", "btdx" + good.substr(4)));
  cases.push_back(silent("VariantInLowerCase", good.substr(0, 8) + "gnrl" + good.substr(12)));
  cases.push_back(silent("OtherVariant", good.substr(0, 8) + "DX10" + good.substr(12)));
  cases.push_back(silent("HeaderCutAfterTheVariant", good.substr(0, 12)));
  for (int32_t count : {0, -1, INT32_MIN}) {
    ArchiveLayout layout;
    layout.fileCount = count;
    // The title spells out the sign as a word, so -1 becomes "FileCountNegative1". The count is
    // widened before it is negated because -INT32_MIN does not fit in 32 bits.
    cases.push_back(silent("FileCount" + std::string(count < 0 ? "Negative" : "") +
                               std::to_string(count < 0 ? -int64_t{count} : count),
                           W({{"a.txt", "hello"}}, layout).Bytes()));
  }
  return cases;
}

std::vector<ArchiveCase> BrokenNameTables() {
  // The message goes to standard output, and the empty tree means that no file may be written, not
  // even one whose name was read before the break.
  const auto broken = [](std::string title, std::string bytes) {
    return Case(std::move(title), std::move(bytes), BrokenNameTableLine(), {});
  };
  const std::vector<StoredFile> two = {{"one.txt", "1"}, {"two.txt", "2"}};
  const auto withTable = [&](std::string table) {
    ArchiveLayout layout;
    layout.rawNameTable = std::move(table);
    return W(two, layout).Bytes();
  };
  // Changes the offset in the header alone; the table itself stays where it was.
  const auto withOffset = [&](int64_t offset) {
    ArchiveLayout layout;
    layout.nameTableOffset = offset;
    return W(two, layout).Bytes();
  };
  // Taken from the undamaged archive. Replacing the offset does not change the length, so this is
  // also the size of the archives made by withOffset.
  const int64_t size = static_cast<int64_t>(W(two).Bytes().size());
  std::vector<ArchiveCase> cases;
  cases.push_back(broken("LengthZero", withTable(W::NameEntry("one.txt") + W::NameEntry(0, ""))));
  cases.push_back(broken("LengthZeroFirst", withTable(W::NameEntry(0, "") + W::NameEntry("two.txt"))));
  cases.push_back(broken("TooFewNames", withTable(W::NameEntry("one.txt"))));
  // The first entry declares 40 bytes, but 7 + 9 = 16 follow. It swallows the second entry, which
  // leaves nothing to read for file two. A cut name is accepted for the last file only.
  cases.push_back(broken("NameCutBeforeTheLastEntry", withTable(W::NameEntry(40, "one.txt") +
                                                                W::NameEntry("two.txt"))));
  // Unlike a last name that is cut short, a name with no bytes at all is an error.
  cases.push_back(broken("LengthFieldWithNothingAfterIt",
                         withTable(W::NameEntry("one.txt") + W::NameEntry(7, ""))));
  cases.push_back(broken("HalfALengthField", withTable(W::NameEntry("one.txt") + "\x07")));
  cases.push_back(broken("TableAtTheEnd", withOffset(size)));
  cases.push_back(broken("TablePastTheEnd", withOffset(size + 1000)));
  cases.push_back(broken("TableOffsetNegative", withOffset(-5)));
  {
    ArchiveLayout layout;  // a huge count and a short table
    // The archive still holds two records and two names, so the table runs out at the third name.
    layout.fileCount = INT32_MAX;
    cases.push_back(broken("HugeFileCount", W(two, layout).Bytes()));
  }
  return cases;
}

std::vector<ArchiveCase> HostileNames() {
  const std::string refused = "leads out of the output folder";
  std::vector<ArchiveCase> cases;
  // Names are refused whether the levels are separated by "\" or "/". "safe\.." leads back to the
  // output folder itself and is refused as well.
  const std::vector<std::string> names = {"..\\evil.txt", "a\\..\\..\\evil.txt", "a/../../evil.txt",
                                          "..", "safe\\..", "..\\"};
  for (size_t i = 0; i < names.size(); ++i) {
    // The refused entry is still listed, and the one after it is still unpacked. The tree has no
    // "a" or "safe" folder, so a refused name must not leave its leading folders behind. Titles
    // use the index because the names hold dots and separators.
    cases.push_back(Case("Hostile" + std::to_string(i),
                         W({{names[i], "evil"}, {"kept.txt", "ok"}}).Bytes(),
                         Line(1, names[i], "4 bytes") + Line(2, "kept.txt", "2 bytes"),
                         {{"kept.txt", "ok"}}, refused));
  }
  // Dots that are not a parent level are ordinary names.
  cases.push_back(Case("DotsThatStayInside",
                       W({{"a..b", "4"}, {".\\x", "5"}, {"..c\\d", "6"}}).Bytes(),
                       Line(1, "a..b", "1 bytes") + Line(2, ".\\x", "1 bytes") +
                           Line(3, "..c\\d", "1 bytes"),
                       {{"a..b", "4"}, {"x", "5"}, {"..c/", ""}, {"..c/d", "6"}}));
  return cases;
}

}  // namespace

std::string SampleArchive() {
  // The binary file's length is given explicitly because its first byte is zero, which would
  // otherwise end the string at once.
  return W({{"readme.txt", "This folder was unpacked from sample.arc.\n"},
            {"docs\\guide.txt", "Each stored file is written beside the archive.\n"},
            {"docs\\notes\\todo.txt", "- nothing left to do\n"},
            {"data\\numbers.bin", std::string("\x00\x01\x02\x03\xfc\xfd\xfe\xff", 8)}})
      .Bytes();
}

std::string BrokenNameTableLine() {
  // Written as byte escapes, so the comparison does not depend on the encoding of the source file.
  return "\xb4\xed\xce\xf3\xb5\xc4\xc1\xd0\xcd\xb7,GNRL \xca\xfd\xc1\xbf\xb2\xbb\xd5\xfd\xc8\xb7"
         "\xa1\xa3\r\n";
}

std::vector<ArchiveCase> ArchiveCases() {
  std::vector<ArchiveCase> all;
  // The elements of an initializer list are const. Taking each group by value gives a copy whose
  // cases can be moved from.
  for (auto group : {WellFormed(), RecordsAndDataPastTheEnd(), SilentRejections(),
                     BrokenNameTables(), HostileNames()}) {
    for (ArchiveCase& c : group) all.push_back(std::move(c));
  }
  return all;
}

// Gives the folder in the form of ArchiveCase::expectedTree. The map sorts the paths, so the order
// in which the system lists them does not matter.
Tree TreeBelow(const std::filesystem::path& folder, const std::string& except) {
  Tree tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    // The generic form uses "/" on every platform, as the expected trees do.
    const std::string relative = entry.path().lexically_relative(folder).generic_string();
    // Compared with the whole relative path, so a file of the same name in a subfolder is kept.
    if (relative == except) continue;
    if (entry.is_directory()) {
      tree[relative + "/"] = "";
    } else {
      tree[relative] = ReadWholeFile(entry.path());
    }
  }
  return tree;
}

}  // namespace btdx::testing
