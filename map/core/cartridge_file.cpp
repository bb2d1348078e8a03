#include "map/core/cartridge_file.h"

#include <sys/types.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "map/core/fatal.h"
#include "map/core/bitwriter.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

// Appended bytes are gathered here and handed to the stream in blocks, so
// that the many small appends of the section writers cost a copy each.
constexpr size_t kPendingBlock = size_t{1} << 20;
constexpr uint64_t kLargestLength = 0xFFFFFFFFu;

// Header field positions.
constexpr size_t kHdrLength = 0x00, kHdrMarker = 0x02, kHdrChecksum = 0x06, kHdrFileLength = 0x0A,
                 kHdrContentMask = 0x0E, kHdrRelease = 0x0F, kHdrDate = 0x11, kHdrDescription = 0x13,
                 kHdrMinFirst = 0x3F, kHdrMinSecond = 0x43, kHdrMaxFirst = 0x47, kHdrMaxSecond = 0x4B,
                 kHdrLevelCount = 0x4F, kHdrCodeValue = 0x70, kHdrOwner = 0x8B;
constexpr size_t kDescriptionField = 41;
constexpr uint32_t kMarker = 0xFFAAFFAAu;
constexpr uint16_t kRelease = 233;

// Where the patch pass copies each section slot, in CartridgeSlot order.
constexpr uint16_t kSlotField[kCartridgeSlotCount] = {
    0x50,  // levels
    0x54,  // chains
    0x58,  // database
    0x60,  // data dictionary
    0x64,  // display dictionary
    0x7D,  // code table
    0x81,  // royalties
    0xCB,  // 8-bit Huffman table
    0xD9,  // generic nearest extension
    0xDD,  // start index
    0xE3,  // language dictionary
    0xEB,  // anticlutter dictionary
    0xEF,  // fonts
    0xF3,  // 16-bit Huffman table
};

// The owner block: tag, length, data entries, padded with 0xFF to 64 bytes.
constexpr uint8_t kOwnerEntries[] = {
    0x01, 0x03, 0x53, 0x1D, 0xFF,                                                     //
    0x15, 0x14, 0x04, 0x01, 'N',  'O',  'R',  'V',  'A',  ' ',  'I',  'T',  'A',  'L',  //
    'Y',  0x00, 0x53, 0x52, 0x30, 0x30, 0x00, 0xFF,                                   //
    0x17, 0x03, 0x41, 0x01, 0xFF,                                                     //
    0x18, 0x01, 0xFF,                                                                 //
    0x14, 0x00,
};
constexpr size_t kOwnerBlock = 64;
static_assert(sizeof kOwnerEntries == 37);

uint8_t* Field(size_t at) { return Cartridge.header.data() + at; }
void PutByte(size_t at, uint8_t v) { Cartridge.header[at] = v; }
void PutWord(size_t at, uint16_t v) { SetWord(Field(at), v); }
void PutLong(size_t at, uint32_t v) { SetLong(Field(at), v); }

[[noreturn]] void StreamFailure(const char* what) {
  std::fprintf(stderr, "\nCan't %s %s\n", what, Cartridge.fileName.c_str());
  FatalExit();
}

void RequirePhase(CartridgePhase phase) {
  if (Cartridge.phase != phase || Cartridge.stream == nullptr) {
    std::printf("ERROR: cartridge file %s is not open for %s\n", Cartridge.fileName.c_str(),
                phase == CartridgePhase::Appending ? "appending" : "rewriting");
    FatalExit();
  }
}

void FlushPending() {
  size_t n = Cartridge.pendingUsed;
  if (n == 0) return;
  Cartridge.pendingUsed = 0;
  if (std::fwrite(Cartridge.pending.data(), 1, n, Cartridge.stream) != n) StreamFailure("write");
}

// Moves the running offset on by length, refusing to pass the 32-bit range.
void AdvanceOffset(uint64_t length) {
  if (Cartridge.runningOffset + length > kLargestLength) {
    std::printf("ERROR: cartridge file %s would pass 4 GB: offset %" PRIu32 ", %" PRIu64 " bytes more\n",
                Cartridge.fileName.c_str(), Cartridge.runningOffset, length);
    FatalExit();
  }
  Cartridge.runningOffset = static_cast<uint32_t>(Cartridge.runningOffset + length);
}

// A seek writes out what the stream holds first: a failure there is a
// failed write.
[[noreturn]] void SeekFailure() { StreamFailure(std::ferror(Cartridge.stream) ? "write" : "seek in"); }

int64_t StreamLength() {
  if (fseeko(Cartridge.stream, 0, SEEK_END) != 0) SeekFailure();
  off_t len = ftello(Cartridge.stream);
  if (len < 0) StreamFailure("seek in");
  return static_cast<int64_t>(len);
}

// A write at a file position that leaves the running offset alone.
void WriteAt(uint64_t position, const void* data, size_t length) {
  if (fseeko(Cartridge.stream, static_cast<off_t>(position), SEEK_SET) != 0) SeekFailure();
  if (std::fwrite(data, 1, length, Cartridge.stream) != length) StreamFailure("write");
}

// The cartridge while it is written: a file beside its name, which takes
// the name, replacing an earlier cartridge in one step, only once it is
// whole and on the disk. Killed at any write, the run leaves the earlier
// cartridge as it was.
std::unique_ptr<plat::FileBeside> g_beside;
// Whether the cartridge took its name whole.
bool g_fileWhole = false;

// The three passes share the one stream of the file beside its name: the
// patch and checksum passes take it up again at its start.
void ResumeForRewriting() {
  if (!g_beside || !g_beside->file()) {
    std::printf("ERROR: cartridge file %s is not open for rewriting\n", Cartridge.fileName.c_str());
    FatalExit();
  }
  Cartridge.stream = g_beside->file();
  Cartridge.phase = CartridgePhase::Rewriting;
}

// Ends a pass: what it wrote is handed to the file, which stays open
// (Cartridge.stream) for the next pass.
void EndPass() {
  Cartridge.phase = CartridgePhase::Closed;
  if (std::fflush(Cartridge.stream) != 0 || std::ferror(Cartridge.stream)) StreamFailure("write");
}

// Sets the fixed fields of the header image: length, marker, content mask,
// release, date, description, the constants and the code value.
void FillFixedHeaderFields() {
  // The date is taken once per run, so every header write of the run
  // stores the same bytes and the checksum stays true across midnight.
  if (!Cartridge.headerDate) Cartridge.headerDate = CartridgeDate(plat::NowUtc());
  PutWord(kHdrLength, static_cast<uint16_t>(kCartridgeHeaderSize));
  PutLong(kHdrMarker, kMarker);
  PutByte(kHdrContentMask, ContentMask(Cartridge.contentLetters));
  PutWord(kHdrRelease, kRelease);
  PutWord(kHdrDate, *Cartridge.headerDate);
  std::memset(Field(kHdrDescription), 0, kDescriptionField);
  std::memcpy(Field(kHdrDescription), Cartridge.description.data(),
              std::min(Cartridge.description.size(), kDescriptionField - 1));
  PutByte(0x3C, 4);
  PutByte(0x3D, 2);
  PutByte(0x3E, 2);
  PutLong(kHdrCodeValue, Cartridge.codeValue);
  PutLong(0x74, 0);
  PutLong(0x78, 0xFFFFFFFFu);
  PutByte(0x7C, 0);
  PutWord(0xE1, 0x07FF);
}

// A run that ends before the cartridge is whole (any fatal end while it is
// written, patched or summed) leaves an earlier cartridge of its name as it
// was. Where there is none, the file as far as it was written takes the
// name with the placeholder header of its creation: the fixed fields alone,
// every section offset, the length and the checksum zero, so that it marks
// the failure and never passes for a whole cartridge. While it is appended,
// the bytes still waiting in the pending block are written first. A file
// whose header cannot be put back gets no name. Nothing can be reported at
// that point.
// Registered with atexit once the file is first created, so it runs before
// the record it reads is destroyed.
void KeepPartialFile() {
  if (!g_beside || !g_beside->file() || g_fileWhole) return;
  FILE* f = g_beside->file();
  if (Cartridge.phase == CartridgePhase::Appending && Cartridge.pendingUsed > 0)
    std::fwrite(Cartridge.pending.data(), 1, Cartridge.pendingUsed, f);
  // What did not fit (a full disk) stays out; the header still goes in.
  std::clearerr(f);
  Cartridge.pendingUsed = 0;
  Cartridge.stream = nullptr;
  Cartridge.phase = CartridgePhase::Closed;
  Cartridge.header.fill(0);
  FillFixedHeaderFields();
  if (fseeko(f, 0, SEEK_SET) == 0 &&
      std::fwrite(Cartridge.header.data(), 1, Cartridge.header.size(), f) == Cartridge.header.size())
    g_beside->Commit(/*replace=*/false);
  g_beside.reset();
}

}  // namespace

void ResetCartridgeOutput() {
  g_beside.reset();
  Cartridge.stream = nullptr;
  Cartridge.phase = CartridgePhase::Closed;
  Cartridge.boxMinX = Cartridge.boxMinY = 2000000000;
  Cartridge.boxMaxX = Cartridge.boxMaxY = -2000000000;
  Cartridge.runningOffset = 0;
  Cartridge.header.fill(0);
  Cartridge.sectionOffsets.fill(0);
  Cartridge.patches.clear();
  Cartridge.headerDate.reset();
  Cartridge.pendingUsed = 0;
  Cartridge.multiObjectCodeSize = 0;
  ClearCartridgeCounters();
  g_fileWhole = false;
}

void ClearCartridgeCounters() {
  Cartridge.chainByteCount = 0;
  Cartridge.databaseByteCount = 0;
  Cartridge.levelCount = 0;
  Cartridge.cellRecordCount = 0;
}

void CreateCartridgeFile() {
  static const bool keeperRegistered = std::atexit(KeepPartialFile) == 0;
  (void)keeperRegistered;
  // The cartridge is the file the run hands over: synced before it takes
  // its name, which a side file of a killed earlier run no longer holds.
  g_beside = std::make_unique<plat::FileBeside>(Cartridge.fileName);
  if (!g_beside->file()) {
    g_beside.reset();
    std::fprintf(stderr, "\nCan't fopen %s for %s\n", Cartridge.fileName.c_str(), "wb");
    FatalExit();
  }
  Cartridge.stream = g_beside->file();
  g_fileWhole = false;
  Cartridge.phase = CartridgePhase::Appending;
  Cartridge.runningOffset = 0;
  Cartridge.pending.resize(kPendingBlock);
  Cartridge.pendingUsed = 0;
  WriteCartridgeHeader();
}

void WriteToCartridge(const void* buffer, size_t length) {
  RequirePhase(CartridgePhase::Appending);
  AdvanceOffset(length);
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
  if (length < kPendingBlock - Cartridge.pendingUsed) {
    if (length > 0) std::memcpy(Cartridge.pending.data() + Cartridge.pendingUsed, bytes, length);
    Cartridge.pendingUsed += length;
    return;
  }
  FlushPending();
  if (length >= kPendingBlock) {
    if (std::fwrite(bytes, 1, length, Cartridge.stream) != length) StreamFailure("write");
  } else {
    std::memcpy(Cartridge.pending.data(), bytes, length);
    Cartridge.pendingUsed = length;
  }
}

FILE* CartridgeStream() {
  RequirePhase(CartridgePhase::Appending);
  FlushPending();
  return Cartridge.stream;
}

void AddToRunningOffset(uint64_t bytes) {
  RequirePhase(CartridgePhase::Appending);
  FlushPending();
  AdvanceOffset(bytes);
  off_t at = ftello(Cartridge.stream);
  if (at != static_cast<off_t>(Cartridge.runningOffset)) {
    std::printf("ERROR: cartridge file %s is at byte %lld, the running offset at %" PRIu32 "\n",
                Cartridge.fileName.c_str(), static_cast<long long>(at), Cartridge.runningOffset);
    FatalExit();
  }
}

void RecordSectionStart(CartridgeSlot slot) {
  Cartridge.sectionOffsets[static_cast<size_t>(slot)] = Cartridge.runningOffset;
}

void RecordHeaderSectionStart(HeaderSectionField field) {
  uint32_t value = Cartridge.runningOffset;
  if (field == HeaderSectionField::Pictures) value -= kCartridgeHeaderSize;
  PutLong(static_cast<size_t>(field), value);
}

size_t AddPatchPosition(uint32_t position) {
  Cartridge.patches.push_back(PatchPair{position, 0, false});
  return Cartridge.patches.size() - 1;
}

size_t WritePatchPlaceholder() {
  size_t index = AddPatchPosition(Cartridge.runningOffset);
  const uint8_t zero[4] = {0, 0, 0, 0};
  WriteToCartridge(zero, sizeof zero);
  return index;
}

void SetPatchValue(size_t index, uint32_t value) {
  if (index >= Cartridge.patches.size()) {
    std::printf("ERROR: no patch position %zu recorded\n", index);
    FatalExit();
  }
  Cartridge.patches[index].value = value;
  Cartridge.patches[index].hasValue = true;
}

uint8_t ContentMask(const std::string& letters) {
  static const struct {
    char letter;
    uint8_t value;
  } table[] = {{'M', 1}, {'T', 2}, {'A', 4}, {'S', 8}, {'I', 16}, {'R', 32}, {'U', 64}};
  uint8_t mask = 0;
  for (char c : letters) {
    // The table's letters are ASCII: no other letter upper-cases to one.
    const char up = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    for (const auto& row : table)
      if (row.letter == up) mask = static_cast<uint8_t>(mask + row.value);
  }
  return mask;
}

uint16_t CartridgeDate(const std::tm& utc) {
  unsigned year = static_cast<unsigned>(utc.tm_year + 1900 - 1995) & 0x7Fu;
  unsigned month = static_cast<unsigned>(utc.tm_mon + 1) & 0x0Fu;
  unsigned day = static_cast<unsigned>(utc.tm_mday) & 0x1Fu;
  return static_cast<uint16_t>(year << 9 | month << 5 | day);
}

void WriteCartridgeHeader() {
  FillFixedHeaderFields();
  if (Cartridge.phase == CartridgePhase::Appending) {
    if (Cartridge.runningOffset != 0) {
      std::printf("ERROR: cartridge header must open the file %s\n", Cartridge.fileName.c_str());
      FatalExit();
    }
    WriteToCartridge(Cartridge.header.data(), Cartridge.header.size());
  } else {
    RequirePhase(CartridgePhase::Rewriting);
    WriteAt(0, Cartridge.header.data(), Cartridge.header.size());
  }
}

void CloseCartridgeFile() {
  RequirePhase(CartridgePhase::Appending);
  FlushPending();
  if (std::fflush(Cartridge.stream) != 0) StreamFailure("write");
  int64_t length = StreamLength();
  if (length != static_cast<int64_t>(Cartridge.runningOffset)) {
    std::printf("ERROR: cartridge file %s holds %lld bytes, the running offset is %" PRIu32 "\n",
                Cartridge.fileName.c_str(), static_cast<long long>(length), Cartridge.runningOffset);
    FatalExit();
  }
  EndPass();
}

void WriteLeftOvers() {
  ResumeForRewriting();
  for (int slot = 0; slot < kCartridgeSlotCount; ++slot)
    PutLong(kSlotField[slot], Cartridge.sectionOffsets[static_cast<size_t>(slot)]);
  for (size_t zero : {0x5C, 0x68, 0x6C, 0x85, 0xCF, 0xD3}) PutLong(zero, 0);
  // The level extents in the order of the level records: south, west,
  // north, east.
  PutLong(kHdrMinFirst, static_cast<uint32_t>(Cartridge.boxMinY));
  PutLong(kHdrMinSecond, static_cast<uint32_t>(Cartridge.boxMinX));
  PutLong(kHdrMaxFirst, static_cast<uint32_t>(Cartridge.boxMaxY));
  PutLong(kHdrMaxSecond, static_cast<uint32_t>(Cartridge.boxMaxX));
  PutByte(kHdrLevelCount, Cartridge.levelCount);
  PutWord(0x89, 0);
  std::memset(Field(kHdrOwner), 0xFF, kOwnerBlock);
  std::memcpy(Field(kHdrOwner), kOwnerEntries, sizeof kOwnerEntries);
  PutByte(0xD7, 1);
  PutByte(0xD8, 0xFF);
  PutWord(0xFB, 0x9664);
  PutByte(0xFD, 12);
  PutByte(0xFE, 9);
  WriteCartridgeHeader();

  int64_t length = StreamLength();
  for (const PatchPair& patch : Cartridge.patches) {
    if (!patch.hasValue) continue;
    if (patch.position < kCartridgeHeaderSize || patch.position + int64_t{4} > length) {
      std::printf("ERROR: patch position %" PRIu32 " lies outside the sections of %s\n", patch.position,
                  Cartridge.fileName.c_str());
      FatalExit();
    }
    uint8_t value[4];
    SetLong(value, patch.value);
    WriteAt(patch.position, value, sizeof value);
  }
  EndPass();
}

void WriteChecksum() {
  ResumeForRewriting();
  int64_t length = StreamLength();
  std::printf("WriteChecksum: len is %lld\n", static_cast<long long>(length));
  PutLong(kHdrFileLength, static_cast<uint32_t>(length));
  PutLong(kHdrChecksum, 0);
  WriteCartridgeHeader();
  if (std::fflush(Cartridge.stream) != 0 || fseeko(Cartridge.stream, 0, SEEK_SET) != 0) StreamFailure("write");

  uint32_t sum = 0;
  int64_t read = 0;
  std::vector<uint8_t> block(kPendingBlock);
  size_t n;
  while ((n = std::fread(block.data(), 1, block.size(), Cartridge.stream)) > 0) {
    for (size_t i = 0; i < n; ++i) sum += block[i];
    read += static_cast<int64_t>(n);
  }
  if (std::ferror(Cartridge.stream) || read != length) StreamFailure("read");

  PutLong(kHdrChecksum, sum);
  WriteCartridgeHeader();
  EndPass();
  // Whole now: on the disk, then in place of an earlier cartridge in one
  // step. A cartridge the run reports done survives a power cut after it.
  Cartridge.stream = nullptr;
  if (!g_beside->Commit()) {
    g_beside.reset();
    StreamFailure("close");
  }
  g_beside.reset();
  g_fileWhole = true;
}

void WriteByteToCartridge(uint8_t value) { WriteToCartridge(&value, 1); }

void WriteWordToCartridge(uint16_t value) {
  uint8_t b[2];
  SetWord(b, value);
  WriteToCartridge(b, 2);
}

void WriteLongToCartridge(uint32_t value) {
  uint8_t b[4];
  SetLong(b, value);
  WriteToCartridge(b, 4);
}
