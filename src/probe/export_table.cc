#include "probe/export_table.h"

#include <algorithm>
#include <memory>

#include "probe/module_object.h"
#include "runtime/byte_operations.h"

namespace btdx {
namespace {

std::unique_ptr<ExportTable>& TableSlot() {
  static std::unique_ptr<ExportTable> table;
  return table;
}

// A count of table entries as a byte count, kept to 32 bits as the image's
// own arithmetic keeps it; a product that wraps past 2^31 reads nothing.
int32_t TableBytes(int32_t entries, uint32_t entrySize) {
  return static_cast<int32_t>(static_cast<uint32_t>(entries) * entrySize);
}

}  // namespace

void CreateExportTable() { TableSlot() = std::make_unique<ExportTable>(); }

void FreeExportTable() { TableSlot().reset(); }

ExportTable* GlobalExportTable() { return TableSlot().get(); }

int32_t ModuleInspector::ReadExports(std::optional<ProcessHandle> process, ExportTable& table) {
  if (process) process_ = *process;
  table.records.clear();
  const DataDirectory entry = dataDirectories_[0];
  if (entry.virtualAddress == 0 || entry.size == 0) return 0;
  ByteBuffer bytes;
  if (ReadBytes(ImageOffset(entry.virtualAddress), kExportDirectorySize, bytes) <
      kExportDirectorySize) {
    return 0;
  }
  std::copy_n(bytes.Data(), kExportDirectorySize, exportDirectory_.begin());
  const ExportDirectory directory = ExportDirectory::FromBytes(exportDirectory_);
  if (directory.numberOfFunctions < 0 || directory.numberOfNames < 0 ||
      directory.addressOfFunctions == 0 ||
      directory.numberOfNames > directory.numberOfFunctions) {
    return 0;
  }
  table.directory = exportDirectory_;
  if (directory.name != 0) ReadText(ImageOffset(directory.name), table.moduleName);

  // One record for each group of four bytes that arrived, a short last group
  // included.
  ReadBytes(ImageOffset(directory.addressOfFunctions), TableBytes(directory.numberOfFunctions, 4),
            bytes);
  for (int32_t at = 0; at < bytes.Length(); at += 4) {
    const int32_t index = at / 4;
    const auto slotRva = static_cast<int32_t>(static_cast<uint32_t>(directory.addressOfFunctions) +
                                              4u * static_cast<uint32_t>(index));
    const auto functionRva = static_cast<int64_t>(LittleEndianAt(bytes, at, 4));
    table.records.push_back({slotRva, functionRva, index, Text()});
  }

  ByteBuffer ordinals;
  ByteBuffer namePointers;
  ReadBytes(ImageOffset(directory.addressOfNameOrdinals), TableBytes(directory.numberOfNames, 2),
            ordinals);
  ReadBytes(ImageOffset(directory.addressOfNames), TableBytes(directory.numberOfNames, 4),
            namePointers);
  const auto recordCount = static_cast<int64_t>(table.records.size());
  for (int64_t i = 0; i < directory.numberOfNames; ++i) {
    const auto ordinal = static_cast<int16_t>(LittleEndianAt(ordinals, 2 * i, 2));
    const auto namePointer = static_cast<int32_t>(LittleEndianAt(namePointers, 4 * i, 4));
    // A name pointer of 0 or below names nothing: its slot gets the empty
    // name.
    Text name;
    if (namePointer > 0) ReadText(ImageOffset(namePointer), name);
    if (ordinal >= 0 && ordinal < recordCount) {
      table.records[static_cast<size_t>(ordinal)].name = name;
    }
    // Past both tables every entry reads 0 and repeats this step's effect.
    if (2 * i >= ordinals.Length() && 4 * i >= namePointers.Length()) break;
  }
  return static_cast<int32_t>(table.records.size());
}

}  // namespace btdx
