#include "contacts_file.h"

#include <cstring>
#include <string_view>

#include "fixed_text.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace waybook {

namespace {

struct FieldDescriptor {
  const char* name;
  uint32_t type;
  uint32_t size;
};

// Types: 2 UTF-16LE text, 3 signed 32-bit, 4 one byte, 5 64-bit.
const FieldDescriptor kDescriptors[kContactsDescriptorCount] = {
    {".validity", 4, 1}, {"element", 4, 1},   {"name", 2, 100},     {"folder", 2, 50},
    {"description", 2, 100}, {"phone", 2, 50}, {"latitude", 3, 4}, {"longitude", 3, 4},
    {"type", 4, 1},      {"icon", 4, 1},      {"alarm", 4, 1},      {"range", 5, 8},
    {"properties", 3, 4}, {"deviceid", 3, 4},
};

uint32_t ReadBE32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void AppendBE32(std::string& out, uint32_t v) {
  out += static_cast<char>(v >> 24);
  out += static_cast<char>(v >> 16);
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v);
}

// What the reader does for a field, by the descriptor's name.
enum class FieldKind { Name, Folder, Description, Phone, Latitude, Longitude, Type, Icon,
                       Alarm, Range, Skip4 };

struct KnownField {
  const char* name;
  FieldKind kind;
  size_t bytes;  // bytes the reader takes for it
};

const KnownField kKnownFields[] = {
    {"name", FieldKind::Name, 100},
    {"folder", FieldKind::Folder, 50},
    {"description", FieldKind::Description, 100},
    {"phone", FieldKind::Phone, 50},
    {"latitude", FieldKind::Latitude, 4},
    {"longitude", FieldKind::Longitude, 4},
    {"type", FieldKind::Type, 1},
    {"icon", FieldKind::Icon, 1},
    {"alarm", FieldKind::Alarm, 1},
    {"range", FieldKind::Range, 8},
    {"properties", FieldKind::Skip4, 4},
    {"deviceid", FieldKind::Skip4, 4},
};

const KnownField* LookUpField(const std::string& name) {
  for (const KnownField& f : kKnownFields)
    if (plat::EqualNoCase(name, f.name)) return &f;
  return nullptr;
}

// Reads `bytes` bytes of UTF-16LE text into the field; the field keeps its
// terminating NUL after bytes/2 code units.
template <size_t N>
void ReadText(const uint8_t* p, size_t bytes, std::array<char16_t, N>& field) {
  size_t units = bytes / 2;
  for (size_t i = 0; i < units && i < N - 1; ++i)
    field[i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
  field[units < N ? units : N - 1] = 0;
}

int8_t ReadSmall(uint8_t b) { return b >= 0x80 ? 0 : static_cast<int8_t>(b); }

// The records of a contacts file's bytes. *whole tells whether the file is
// whole: a header and descriptor table that fit, and the file ending where
// the records its header counts end. A file cut short, and one that holds
// more than its count says (records the count leaves out, other bytes),
// is not: its count does not say what it holds.
std::vector<ContactRecord> DecodeContactsFile(const std::string& bytes, bool* whole) {
  *whole = false;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t size = bytes.size();
  if (size < kContactsHeaderSize) return {};
  const int32_t count = static_cast<int32_t>(ReadBE32(data + 12));
  if (count < 0) return {};
  const uint8_t mask = data[16];
  const uint32_t descriptors = ReadMaskedU32(data + 21, mask);
  if (descriptors < 1 ||
      descriptors > (size - kContactsHeaderSize) / kContactsDescriptorSize)
    return {};

  // Descriptors 2 to n give the record layout; the first (validity) is
  // counted as its one byte.
  std::vector<const KnownField*> layout;
  uint64_t recordSize = 1;
  uint64_t consumed = 2;
  for (uint32_t i = 1; i < descriptors; ++i) {
    const uint8_t* d = data + kContactsHeaderSize + i * kContactsDescriptorSize;
    char name[17] = {};
    for (int k = 0; k < 16; ++k) name[k] = static_cast<char>(d[k] ^ mask);
    recordSize += ReadMaskedU32(d + 20, mask);
    const KnownField* f = LookUpField(name);
    layout.push_back(f);
    if (f) consumed += f->bytes;
  }
  // A record must hold its validity and element bytes and every field the
  // reader takes from it.
  if (recordSize < 2 || consumed > recordSize) return {};

  std::vector<ContactRecord> records;
  const uint64_t start = kContactsHeaderSize + uint64_t{descriptors} * kContactsDescriptorSize;
  *whole = start + static_cast<uint64_t>(count) * recordSize == size;
  if (count == 0 || start + recordSize > size) return {};  // not even one whole record
  std::vector<uint8_t> rec(static_cast<size_t>(recordSize));
  for (int32_t r = 0; r < count; ++r) {
    const uint64_t pos = start + static_cast<uint64_t>(r) * recordSize;
    if (pos + recordSize > size) break;
    for (size_t k = 0; k < rec.size(); ++k) rec[k] = data[pos + k] ^ mask;
    if (rec[0] != 1 || rec[1] != 0) continue;
    ContactRecord c;
    size_t at = 2;
    for (const KnownField* f : layout) {
      if (!f) continue;
      const uint8_t* p = rec.data() + at;
      switch (f->kind) {
        case FieldKind::Name: ReadText(p, f->bytes, c.name); break;
        case FieldKind::Folder: ReadText(p, f->bytes, c.folder); break;
        case FieldKind::Description: ReadText(p, f->bytes, c.description); break;
        case FieldKind::Phone: ReadText(p, f->bytes, c.phone); break;
        case FieldKind::Latitude: c.latitude = static_cast<int32_t>(ReadBE32(p)); break;
        case FieldKind::Longitude: c.longitude = static_cast<int32_t>(ReadBE32(p)); break;
        case FieldKind::Type: c.type = ReadSmall(p[0]); break;
        case FieldKind::Icon: c.icon = ReadSmall(p[0]); break;
        case FieldKind::Alarm: c.alarm = ReadSmall(p[0]); break;
        case FieldKind::Range: c.range = ReadBE32(p + 4); break;
        case FieldKind::Skip4: break;
      }
      at += f->bytes;
    }
    records.push_back(c);
  }
  if (!records.empty()) records[0].count = static_cast<int32_t>(records.size());
  return records;
}

// The field's UTF-16LE code units NUL-padded to `bytes` when its length is
// 1 to maxLength, else `fallback` (or zeros).
template <size_t N>
void AppendText(std::string& out, const std::array<char16_t, N>& field, size_t maxLength,
                size_t bytes, std::u16string_view fallback = {}) {
  size_t length = FixedTextLength(field);
  std::u16string_view text = (length >= 1 && length <= maxLength)
                                 ? std::u16string_view(field.data(), length)
                                 : fallback;
  size_t written = 0;
  for (char16_t u : text) {
    if (written + 2 > bytes) break;
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
    written += 2;
  }
  out.append(bytes - written, '\0');
}

std::string EncodeContactsFile(const std::vector<ContactRecord>& records) {
  std::string out;
  out.reserve(kContactsHeaderSize + kContactsDescriptorCount * kContactsDescriptorSize +
              records.size() * kContactsRecordSize);
  out += "IMAP";
  AppendBE32(out, 17);
  AppendBE32(out, 2);
  AppendBE32(out, static_cast<uint32_t>(records.size()));
  out += static_cast<char>(ContactsFileMask);
  AppendBE32(out, 12);
  AppendBE32(out, kContactsDescriptorCount);
  AppendBE32(out, kContactsDescriptorSize);
  for (const FieldDescriptor& d : kDescriptors) {
    char name[16] = {};
    std::memcpy(name, d.name, std::strlen(d.name));
    out.append(name, sizeof name);
    AppendBE32(out, d.type);
    AppendBE32(out, d.size);
  }
  for (const ContactRecord& c : records) {
    out += '\x01';  // validity
    out += '\0';    // element
    AppendText(out, c.name, 49, 100);
    AppendText(out, c.folder, 24, 50, u"Default");
    AppendText(out, c.description, 49, 100);
    AppendText(out, c.phone, 24, 50);
    AppendBE32(out, static_cast<uint32_t>(c.latitude));
    AppendBE32(out, static_cast<uint32_t>(c.longitude));
    out += static_cast<char>(c.type < 0 ? 1 : c.type);
    out += static_cast<char>(c.icon < 0 ? 0 : c.icon);
    out += static_cast<char>(c.alarm < 0 ? 0 : c.alarm);
    if (c.range <= 0) {
      out.append(8, '\0');
    } else {
      // The low 32 bits, behind four bytes repeating their sign.
      uint32_t low = static_cast<uint32_t>(c.range);
      out.append(4, (low & 0x80000000u) ? '\xFF' : '\0');
      AppendBE32(out, low);
    }
    out.append(8, '\0');  // properties, deviceid
  }
  for (size_t i = 17; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ ContactsFileMask);
  return out;
}

// The records of a file's bytes when the file is whole, nothing otherwise.
std::optional<std::vector<ContactRecord>> DecodeWholeContactsFile(const std::string& bytes) {
  bool whole;
  std::vector<ContactRecord> records = DecodeContactsFile(bytes, &whole);
  if (!whole) return std::nullopt;
  return records;
}

std::u16string_view NameOf(const ContactRecord& c) {
  return std::u16string_view(c.name.data(), FixedTextLength(c.name));
}

// Whether a merge already holds the record: one of the same name; for a
// record without a name, an unnamed one at the same position (unnamed
// places elsewhere are other places).
bool AlreadyHeld(const std::vector<ContactRecord>& held, const ContactRecord& c) {
  const std::u16string_view name = NameOf(c);
  for (const ContactRecord& r : held) {
    if (NameOf(r) != name) continue;
    if (!name.empty() || (r.latitude == c.latitude && r.longitude == c.longitude)) return true;
  }
  return false;
}

}  // namespace

uint32_t ReadMaskedU32(const uint8_t* bytes, uint8_t mask) {
  const uint8_t plain[4] = {static_cast<uint8_t>(bytes[0] ^ mask),
                            static_cast<uint8_t>(bytes[1] ^ mask),
                            static_cast<uint8_t>(bytes[2] ^ mask),
                            static_cast<uint8_t>(bytes[3] ^ mask)};
  return ReadBE32(plain);
}

std::optional<std::vector<ContactRecord>> ReadContactsFile(const std::string& contactsPath) {
  std::string bytes;
  if (plat::ReadRegularFile(contactsPath, &bytes) != plat::ReadResult::kRead) return std::nullopt;
  return DecodeWholeContactsFile(bytes);
}

std::optional<std::vector<ContactRecord>> ReadContactsForMerge(const std::string& contactsPath) {
  std::string bytes;
  switch (plat::ReadRegularFile(contactsPath, &bytes)) {
    case plat::ReadResult::kMissing: return std::vector<ContactRecord>{};
    case plat::ReadResult::kRefused: return std::nullopt;
    case plat::ReadResult::kRead: break;
  }
  // An empty file holds no contacts that a merge could lose.
  if (bytes.empty()) return std::vector<ContactRecord>{};
  return DecodeWholeContactsFile(bytes);
}

int WriteContactRecords(const std::vector<ContactRecord>& records,
                        const std::string& contactsPath) {
  if (records.empty()) return 0;
  const std::string bytes = EncodeContactsFile(records);
  // Replaced whole, so the user's contacts survive a write that fails
  // half-way.
  return plat::WriteFileWhole(contactsPath, bytes) ? 1 : 0;
}

std::vector<ContactRecord> MergeContactRecords(std::vector<ContactRecord> fileRecords,
                                               const std::vector<ContactRecord>& gpxRecords) {
  std::vector<ContactRecord> result = std::move(fileRecords);
  for (const ContactRecord& g : gpxRecords) {
    // Checked after each addition: a file already at the limit still takes
    // one waypoint.
    if (AlreadyHeld(result, g)) continue;
    result.push_back(g);
    if (result.size() >= kMergeLimit) break;
  }
  for (ContactRecord& r : result) r.count = 0;
  if (!result.empty()) result[0].count = static_cast<int32_t>(result.size());
  return result;
}

std::vector<ContactRecord> MergeContacts(const std::string& gpxPath,
                                         const std::string& contactsPath,
                                         const WaypointReader& readGpx) {
  std::optional<std::vector<ContactRecord>> gpx;
  if (readGpx) gpx = readGpx(gpxPath);
  std::optional<std::vector<ContactRecord>> file = ReadContactsForMerge(contactsPath);
  if (!file) return {};
  return MergeContactRecords(std::move(*file), gpx.value_or(std::vector<ContactRecord>{}));
}

int WriteContactsFile(const std::string& gpxPath, const std::string& contactsPath, bool merge,
                      const WaypointReader& readGpx) {
  if (!readGpx) return 0;
  // A GPX file that cannot be read imports nothing, also into a merge: the
  // import answers 0 and the contacts file stays as it is.
  std::optional<std::vector<ContactRecord>> gpx = readGpx(gpxPath);
  if (!gpx) return 0;
  // Writers of one contacts file take turns: a merge reads the file and
  // writes it anew while no other writer does.
  plat::FileLock lock(contactsPath);
  if (!lock.Locked()) return 0;
  std::vector<ContactRecord> records;
  if (merge) {
    // A contacts file that is there but cannot be read whole (cut short, or
    // no contacts file at all) is never replaced by a merge: its contacts
    // would be lost.
    std::optional<std::vector<ContactRecord>> file = ReadContactsForMerge(contactsPath);
    if (!file) return 0;
    records = MergeContactRecords(std::move(*file), *gpx);
  } else {
    records = std::move(*gpx);
  }
  if (records.empty()) return 0;
  return WriteContactRecords(records, contactsPath);
}

}  // namespace waybook
