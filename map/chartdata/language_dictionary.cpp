// The language dictionary section of the cartridge.
#include <array>

#include "languages.h"
#include "map/core/cartridge_file.h"
#include "ml_string.h"

void WriteLanguageDictionary() {
  std::array<uint8_t, kLanguageNameBuffer> names{};
  uint32_t bits = 0;
  std::vector<Language>& languages = MutableLanguages();
  for (Language& l : languages) {
    // The name's bit position in the file: the running byte offset times 8 plus the bits the
    // earlier names used. For example, offset 1000 after 13 bits gives 8013.
    l.namePosition = Cartridge.runningOffset * 8 + bits;
    UnicodeString name = l.name;  // the coder upper-cases its sentence in place
    HuffmanCompressUnicodeSentence(l.flag == 1 ? 0 : 1, name, names.data(), bits,
                                   static_cast<uint32_t>(names.size() * 8));
  }
  // Rounds up to whole bytes, so 13 bits write 2 bytes.
  WriteToCartridge(names.data(), (bits + 7) / 8);

  RecordSectionStart(CartridgeSlot::LanguageDictionary);
  std::vector<uint8_t> table;
  table.push_back(static_cast<uint8_t>(languages.size()));
  for (const Language& l : languages) {
    table.push_back(l.tag.size() > 1 ? static_cast<uint8_t>(l.tag[1]) : 0);
    table.push_back(l.tag.size() > 2 ? static_cast<uint8_t>(l.tag[2]) : 0);
    table.push_back(l.flag);
    // The 32-bit position goes out low byte first.
    for (int i = 0; i < 4; ++i) table.push_back(static_cast<uint8_t>(l.namePosition >> (8 * i)));
  }
  WriteToCartridge(table.data(), table.size());
}
