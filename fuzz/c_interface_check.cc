#include "c_interface_check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "btdx/btdx.h"

namespace btdx::fuzzing {
namespace {

// Entries up to this size are also read whole into one buffer; larger
// ones (a record may claim 4 GiB) are streamed and counted.
constexpr size_t kWholeReadLimit = size_t{1} << 20;

class Checker {
 public:
  void Broken(const std::string& what) { broken_ += what + "\n"; }

  // A failure's error object holds its kind and a message.
  void Failed(btdx_status status, btdx_error* error, const char* call) {
    if (status == BTDX_OK) {
      if (error != nullptr) Broken(std::string(call) + ": an error object on success");
    } else if (error == nullptr) {
      Broken(std::string(call) + ": a failure without an error object");
    } else {
      size_t length = 0;
      const char* text = btdx_error_message(error, &length);
      if (btdx_error_code(error) != status) Broken(std::string(call) + ": the error's kind is not the status");
      if (length == 0 || std::strlen(text) != length) Broken(std::string(call) + ": no message");
    }
    btdx_error_free(error);
  }

  const std::string& broken() const { return broken_; }

 private:
  std::string broken_;
};

struct Streamed {
  std::string bytes;
  uint64_t count = 0;
  bool keep = true;
};

int TakePiece(void* user, const void* data, size_t size) {
  auto& streamed = *static_cast<Streamed*>(user);
  streamed.count += size;
  if (streamed.keep) streamed.bytes.append(static_cast<const char*>(data), size);
  return 0;
}

// Offsets spread over the entry, from a seed of the input.
uint64_t NextOffset(uint64_t& state, uint64_t size) {
  state = state * 6364136223846793005u + 1442695040888963407u;
  return size == 0 ? 0 : (state >> 17) % (size + 1);
}

void CheckEntry(Checker& check, const btdx_archive* archive, btdx_reader* reader, uint32_t position,
                uint64_t& seed) {
  btdx_entry entry{};
  btdx_error* error = nullptr;
  btdx_status status = btdx_archive_entry(archive, position, &entry, &error);
  check.Failed(status, error, "entry");
  if (status != BTDX_OK) return check.Broken("an entry below the count is refused");
  if (entry.position != position || entry.number != position + 1) check.Broken("the entry's numbers are wrong");

  size_t decodedLength = 0;
  char small[4];
  error = nullptr;
  status = btdx_archive_decoded_name(archive, position, small, sizeof small, &decodedLength, &error);
  check.Failed(status, error, "decoded name");

  Streamed streamed;
  streamed.keep = entry.size <= kWholeReadLimit;
  error = nullptr;
  const btdx_status each = btdx_archive_read_each(archive, position, TakePiece, &streamed, &error);
  check.Failed(each, error, "read each");
  if (each == BTDX_OK && streamed.count != entry.size) check.Broken("a sound entry streamed another size");
  if (streamed.count > entry.size) check.Broken("more bytes streamed than the entry's size");

  if (entry.size > kWholeReadLimit) return;
  std::string whole(entry.size, '\0');
  size_t length = 0;
  error = nullptr;
  const btdx_status read = btdx_archive_read(archive, position, whole.data(), whole.size(), &length, &error);
  check.Failed(read, error, "read");
  if ((read == BTDX_OK) != (each == BTDX_OK)) check.Broken("a whole read and a streamed one disagree on soundness");
  if (read != BTDX_OK) return;
  if (length != entry.size || whole != streamed.bytes) check.Broken("a whole read and a streamed one differ");

  // Reads at offsets give the same bytes as the whole read.
  std::string piece;
  for (int i = 0; i < 4; ++i) {
    const uint64_t offset = NextOffset(seed, entry.size);
    const size_t size = static_cast<size_t>(NextOffset(seed, 5000));
    piece.assign(size, '\0');
    size_t got = 0;
    error = nullptr;
    const btdx_status at = btdx_reader_read_at(reader, position, offset, piece.data(), size, &got, &error);
    check.Failed(at, error, "read at");
    if (at != BTDX_OK) {
      check.Broken("a read at an offset of a sound entry failed");
      continue;
    }
    const size_t expected = static_cast<size_t>(std::min<uint64_t>(size, entry.size - offset));
    if (got != expected || std::memcmp(piece.data(), whole.data() + offset, got) != 0) {
      check.Broken("a read at an offset differs from the whole read");
    }
  }
}

// What the btdx program shows of an archive: names as listings show them,
// entries that patterns pick, and what a path leads to, which agrees with
// btdx_archive_find.
void CheckShowing(Checker& check, const btdx_archive* archive, uint32_t count) {
  std::vector<unsigned char> picked(count, 7);
  const char* every[] = {"*"};
  const size_t everyLength[] = {1};
  btdx_error* error = nullptr;
  btdx_status status = btdx_archive_pick(archive, nullptr, nullptr, 0, picked.data(), picked.size(), nullptr,
                                         nullptr, &error);
  check.Failed(status, error, "pick");
  if (status != BTDX_OK || std::count(picked.begin(), picked.end(), 1) != static_cast<std::ptrdiff_t>(count)) {
    check.Broken("no patterns did not pick every entry");
  }
  uint32_t unmatched = 0;
  error = nullptr;
  status = btdx_archive_pick(
      archive, every, everyLength, 1, picked.data(), picked.size(),
      [](void* user, const char*, size_t) { return ++*static_cast<uint32_t*>(user), 0; }, &unmatched, &error);
  check.Failed(status, error, "pick");
  if (std::any_of(picked.begin(), picked.end(), [](unsigned char p) { return p > 1; })) {
    check.Broken("a pick left a mark that is neither 0 nor 1");
  }
  if (unmatched > 1) check.Broken("one pattern was told unmatched more than once");

  for (uint32_t position = 0; position < count; ++position) {
    btdx_entry entry{};
    btdx_archive_entry(archive, position, &entry, nullptr);
    size_t shownLength = 0;
    char small[4];
    error = nullptr;
    status = btdx_archive_shown_name(archive, position, small, sizeof small, &shownLength, &error);
    check.Failed(status, error, "shown name");
    // Names kept as stored are shown byte for byte, separators aside.
    if (status != BTDX_OK || shownLength != entry.name_length) check.Broken("a shown name is not the stored one");

    uint32_t found = 0;
    const btdx_status find = btdx_archive_find(archive, entry.name, entry.name_length, &found, nullptr);
    struct Steps {
      std::vector<std::pair<btdx_found, uint32_t>> told;
    } steps;
    const size_t length = entry.name_length;
    error = nullptr;
    status = btdx_archive_look_up(
        archive, &entry.name, &length, 1,
        [](void* user, size_t, btdx_found kind, const btdx_entry* at, const char*, size_t) {
          static_cast<Steps*>(user)->told.emplace_back(kind, at != nullptr ? at->position : UINT32_MAX);
          return 0;
        },
        &steps, &error);
    check.Failed(status, error, "look up");
    if (status != BTDX_OK || steps.told.empty()) check.Broken("a look-up of an entry's own name told nothing");
    if (find == BTDX_OK &&
        (steps.told.size() != 1 || steps.told[0].first != BTDX_FOUND_ENTRY || steps.told[0].second != found)) {
      check.Broken("a look-up and find disagree on an entry's own name");
    }
  }
}

}  // namespace

std::string CheckCInterface(const uint8_t* data, size_t size) {
  Checker check;
  btdx_archive* opened = nullptr;
  btdx_error* error = nullptr;
  const btdx_status status = btdx_archive_open_memory(data, size, nullptr, &opened, &error);
  check.Failed(status, error, "open");
  if (status != BTDX_OK) {
    if (opened != nullptr) check.Broken("a failed opening handed out an archive");
    return check.broken();
  }
  const std::unique_ptr<btdx_archive, void (*)(btdx_archive*)> archive(opened, btdx_archive_close);
  btdx_header header{};
  if (btdx_archive_header(opened, &header, nullptr) != BTDX_OK) check.Broken("no header of an open archive");
  if (header.archive_size != size) check.Broken("the header's size is not the input's");
  btdx_options* options = nullptr;
  btdx_options_new(&options, nullptr);
  btdx_options_set_cache_size(options, 1 << 20, nullptr);
  btdx_reader* made = nullptr;
  error = nullptr;
  const btdx_status reading = btdx_reader_open(opened, options, &made, &error);
  btdx_options_free(options);
  check.Failed(reading, error, "reader");
  if (reading != BTDX_OK) return check.broken() + "no reader of an open archive\n";
  const std::unique_ptr<btdx_reader, void (*)(btdx_reader*)> reader(made, btdx_reader_close);

  uint64_t seed = size;
  uint32_t walked = 0;
  btdx_archive_walk(
      opened, [](void* user, const btdx_entry*) { return ++*static_cast<uint32_t*>(user), 0; }, &walked, nullptr);
  if (walked != header.entry_count) check.Broken("the walk and the count disagree");
  for (uint32_t position = 0; position < header.entry_count; ++position) {
    CheckEntry(check, opened, made, position, seed);
    btdx_entry entry{};
    btdx_archive_entry(opened, position, &entry, nullptr);
    uint32_t found = 0;
    error = nullptr;
    const btdx_status find = btdx_archive_find(opened, entry.name, entry.name_length, &found, &error);
    check.Failed(find, error, "find");
    if (find == BTDX_OK && found >= header.entry_count) check.Broken("find gave a position past the count");
  }
  CheckShowing(check, opened, header.entry_count);
  btdx_verify_summary summary{};
  error = nullptr;
  const btdx_status verified = btdx_archive_verify(opened, nullptr, nullptr, &summary, &error);
  check.Failed(verified, error, "verify");
  if (verified != BTDX_OK || summary.entries != header.entry_count) check.Broken("verify did not check every entry");
  return check.broken();
}

}  // namespace btdx::fuzzing
