// The module inspector: one executable image looked at either in the memory
// of a process (a process handle and a 64-bit image base) or in a file. Every
// operation reads the image through ReadBytes, at offsets from the image
// base. Operations that can fail return a Text: empty on success, otherwise
// a fixed message.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "probe/image_layout.h"
#include "runtime/values.h"

namespace btdx {

using ProcessHandle = void*;

// The handle by which a process names itself (-1).
ProcessHandle CurrentProcessPseudoHandle();

// 1 when kernel32 offers IsWow64Process. Set once at start-up; it gates the
// probe and picks the 64-bit memory calls by default.
inline int32_t Wow64ApiPresent = 0;

struct ExportTable;

// One 20-byte import descriptor.
struct ImportDescriptor {
  uint32_t originalFirstThunk = 0;
  uint32_t timeDateStamp = 0;
  uint32_t forwarderChain = 0;
  uint32_t name = 0;
  uint32_t firstThunk = 0;
  friend bool operator==(const ImportDescriptor&, const ImportDescriptor&) = default;
};

class ModuleInspector {
 public:
  // The operations, in their fixed order.
  void Destroy();
  std::unique_ptr<ModuleInspector> Clone() const;
  // Empties the header bytes, the module name, the process and base and the
  // header flags and offsets; the analysed tables stay until replaced.
  void Reset();
  // Loads a whole file as the image and analyses it; "file missing" when
  // there is none.
  Text OpenFileImage(const Text& path);
  // Attaches to the image at `moduleBase` in `process` and analyses it. The
  // flag defaults to Wow64ApiPresent.
  Text OpenProcessModule(ProcessHandle process, uint64_t moduleBase,
                         std::optional<int32_t> use64BitAccess = std::nullopt);
  Text AnalyzeDosHeader();
  Text AnalyzeNtHeaders();
  // Fills `table` with one record per export address slot; returns their
  // number.
  int32_t ReadExports(std::optional<ProcessHandle> process, ExportTable& table);
  // Fills `list` with the import descriptors up to the all-zero one; returns
  // their number.
  int32_t ReadImports(std::optional<ProcessHandle> process, std::vector<ImportDescriptor>& list);
  // Replaces `out` with up to `count` bytes at `offset`; returns how many.
  int32_t ReadBytes(int64_t offset, int32_t count, ByteBuffer& out);
  // Replaces `text` with the NUL-ended text at `offset`; returns its length.
  int32_t ReadText(int64_t offset, Text& text);
  bool IsOffsetInImage(int64_t offset);
  int32_t IsDosSignatureOk() const { return dosSignatureOk_; }
  int32_t IsNtSignatureOk() const { return ntSignatureOk_; }
  bool IsPe32Plus() const { return optionalMagic_ == kPe32PlusMagic; }
  bool IsPe32() const { return optionalMagic_ == kPe32Magic; }
  uint16_t GetOptionalMagic() const { return optionalMagic_; }
  NtHeaders32 GetNtHeaders32() const { return ntHeaders32_; }
  NtHeaders64 GetNtHeaders64() const { return ntHeaders64_; }
  int32_t GetSectionCount() const { return static_cast<int32_t>(sections_.size()); }
  // The section at `position`, counted from 1; an empty record outside.
  SectionRecord GetSection(int32_t position) const;
  // Directory `number`, 1 to 16; 0 outside.
  int64_t GetDirectoryRva(int32_t number) const;
  int64_t GetDirectoryFileOffset(int32_t number) const;
  // 0 when no section holds the address or offset.
  int64_t RvaToFileOffset(int64_t rva) const;
  int64_t FileOffsetToRva(int64_t offset) const;
  Text GetModuleName() const { return moduleName_; }

  // The attachment as it stands.
  int32_t IsFromMemory() const { return fromMemory_; }
  int32_t UsesWow64Access() const { return use64BitAccess_; }
  int32_t IsTargetNotWow64() const { return targetNotWow64_; }
  ProcessHandle Process() const { return process_; }
  uint64_t ModuleBase() const { return moduleBase_; }
  int64_t NtHeadersOffset() const { return ntHeadersOffset_; }
  const ByteBuffer& HeaderBytes() const { return headerBytes_; }
  const DataDirectories& Directories() const { return dataDirectories_; }
  const ExportDirectoryBytes& ExportDirectoryCopy() const { return exportDirectory_; }

 private:
  // Where an image address (an RVA) lies for ReadBytes: the RVA itself in
  // memory, its file offset in a file.
  int64_t ImageOffset(int64_t rva) const;
  // Up to 16 bytes at `offset`; returns how many were obtained.
  int32_t ReadTextChunk(int64_t offset, uint8_t (&chunk)[16]);
  bool IsOffsetInQueriedRegion(int64_t offset);

  ByteBuffer headerBytes_;
  int32_t fromMemory_ = 0;
  ProcessHandle process_ = nullptr;
  uint64_t moduleBase_ = 0;
  int32_t dosSignatureOk_ = 0;
  int32_t ntSignatureOk_ = 0;
  int64_t ntHeadersOffset_ = 0;
  int32_t use64BitAccess_ = 0;
  int32_t targetNotWow64_ = 0;
  uint16_t optionalMagic_ = 0;
  NtHeaders32 ntHeaders32_;
  NtHeaders64 ntHeaders64_;
  DataDirectories dataDirectories_{};
  std::vector<SectionRecord> sections_;
  ExportDirectoryBytes exportDirectory_{};
  Text moduleName_;
};

// Reads of process memory that never fail: they give the bytes obtained,
// possibly fewer than asked, down to none.
ByteBuffer ReadMemory64(std::optional<ProcessHandle> process, uint64_t address, int64_t count);
ByteBuffer ReadMemory32(std::optional<ProcessHandle> process, uint32_t address, int32_t count);

// 1 when the process is not a WOW64 process, as far as the system can tell;
// 0 also when it offers no way to ask.
int32_t IsNotWow64Process(ProcessHandle process);

bool IsAllZero(const ByteBuffer& bytes);

}  // namespace btdx
