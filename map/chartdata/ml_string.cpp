/*
 * Holds multi-language strings and turns them into Huffman-coded bits. An MLString keeps at most
 * one entry per language index. The sentence coders upper-case text and cut it into words, looking
 * up each word or each of its letters in a linear-tree table. PutCode appends the codes to a
 * caller buffer and moves a shared bit position. WriteUnicodeMLHFString writes a head of counts
 * and language numbers, then for each entry a size chain measured in scratch space, then its
 * compressed text.
 */
#include "ml_string.h"

#include <cstdio>
#include <new>
#include <utility>

#include "dictionary_files.h"
#include "languages.h"
#include "linear_tree.h"
#include "map/core/cartridge_file.h"
#include "map/core/fatal.h"
#include "upper.h"

// ---- MLString ----

uint8_t BitsNeeded(uint8_t value) {
  // The smallest width of at least 1 that holds value: 0 gives 1, 5 gives 3 and 8 gives 4.
  uint8_t bits = 1;
  while (value >> bits) ++bits;
  return bits;
}

void MLString::Add(std::unique_ptr<UnicodeString> text, uint8_t language, uint8_t flag) {
  // A second text for the same language is reported and dropped along with its pointer.
  for (const MLStringEntry& e : entries_) {
    if (e.language == language) {
      std::printf("Error: duplicated language into MultiLanguage string, second instance is discarded\n");
      return;
    }
  }
  // N is an 8-bit count in the string's head.
  if (entries_.size() >= 255) FatalError("A multi-language string holds at most 255 languages");
  MLStringEntry entry;
  entry.language = language;
  entry.flag = flag;
  entry.text = std::move(text);
  entries_.push_back(std::move(entry));
  // The width is recomputed from the count after each add, so 4 entries give 3 bits.
  bitWidth_ = BitsNeeded(static_cast<uint8_t>(entries_.size()));
}

void MLString::Add(const UnicodeString& text, uint8_t language, uint8_t flag) {
  // The entry gets a copy, so the caller keeps its text.
  Add(text.Clone(), language, flag);
}

void MLString::Add8(const std::string& text, uint8_t language, uint8_t flag) {
  Add(std::make_unique<UnicodeString>(text), language, flag);
}

void MLString::AddUtf8(const std::string& text, uint8_t language, uint8_t flag) {
  auto s = std::make_unique<UnicodeString>();
  // The text's NUL is decoded with it, as AssignText does.
  s->DecodeBytes(Utf8DecoderInstance(), reinterpret_cast<const uint8_t*>(text.c_str()), text.size() + 1);
  Add(std::move(s), language, flag);
}

const UnicodeString* MLString::Find(uint8_t language) const {
  for (const MLStringEntry& e : entries_)
    if (e.language == language) return e.text.get();
  return nullptr;
}

void MLString::Clear() {
  entries_.clear();
  // The width is reset with the entries, so an empty string has width 0.
  bitWidth_ = 0;
}

int FindMLStringIndex(std::span<const MLString> table, int32_t highestIndex, const UnicodeString& text,
                      uint8_t language) {
  // Only indexes 0..highestIndex within the table are searched, so -1 searches nothing. The first
  // match wins.
  for (int32_t i = 0; i <= highestIndex && static_cast<size_t>(i) < table.size(); ++i) {
    const UnicodeString* t = table[i].Find(language);
    if (t && t->Compare(text) == 0) return i;
  }
  return -1;
}

// ---- sentence coders ----

namespace {

// Writes the low bitCount bits of value, most significant first, after
// checking that they end inside the buffer.
void PutCode(uint32_t value, int bitCount, uint8_t* buffer, uint32_t& position, uint32_t bufferBits) {
  // A count of 0 or less writes nothing and leaves position unchanged.
  if (bitCount <= 0) return;
  // The bits come from the four bytes of value.
  if (bitCount > 32) FatalError(FormatText("A code of %d bits does not fit in 32 bits", bitCount));
  // The sum is taken in 64 bits so that a position near the 32-bit limit cannot wrap past the
  // check.
  if (static_cast<uint64_t>(position) + static_cast<uint64_t>(bitCount) > bufferBits) {
    std::printf("\nThe compressed text does not fit in its buffer of %u bits\n", bufferBits);
    FatalExit();
  }
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  BitCopy(bytes, buffer, position, bitCount);
  position += static_cast<uint32_t>(bitCount);
}

struct Word {
  std::unique_ptr<UnicodeString> text;
  // Holds ' ' or '-'. The last word gets the separator that ends it, or 0.
  uint32_t separator;  // the separator after the word, 0 when none
};

// The words of a sentence cut at blanks and hyphens, as the string
// library's Split cuts them (runs of separators count as one; the last word
// runs to the end of the array, a trailing separator included), but with no
// limit on their number.
std::vector<Word> SentenceWords(const UnicodeString& sentence) {
  const std::vector<uint32_t>& el = sentence.Elements();
  const size_t n = el.size();
  auto separator = [](uint32_t c) { return c == ' ' || c == '-'; };
  auto firstNotOf = [&](size_t from) {
    while (from < n && separator(el[from])) ++from;
    return from;
  };
  auto firstOf = [&](size_t from) {
    while (from < n && !separator(el[from])) ++from;
    return from;
  };
  std::vector<Word> words;
  size_t position = 0;
  while (true) {
    const size_t start = firstNotOf(position);
    // A 0 code point ends the sentence like the end of the array.
    if (start >= n || el[start] == 0) break;
    const size_t end = firstOf(start);
    const size_t next = end < n ? firstNotOf(end) : n;
    const uint32_t after = end < n ? el[end] : 0;
    // When nothing but separators or a 0 follows, the last word keeps the rest. "AB " gives "AB "
    // with separator ' ', and "AB-CD" gives "AB" ('-') then "CD" (0).
    if (end >= n || next >= n || el[next] == 0) {
      words.push_back({std::make_unique<UnicodeString>(el.data() + start, n - start), after});
      break;
    }
    words.push_back({std::make_unique<UnicodeString>(el.data() + start, end - start), after});
    position = end;
  }
  return words;
}

// The shared body of both coders, on the upper-cased sentence. Their
// messages differ by the prefix: "" for the 8-bit coder, "\n " for the other.
uint32_t CompressWords(int kind, const UnicodeString& sentence, const std::string& shown, const char* prefix,
                       uint8_t* buffer, uint32_t& position, uint32_t bufferBits) {
  // Kept so that the return value is the number of bits this call wrote.
  const uint32_t start = position;
  const uint32_t zero[1] = {0};
  // The end mark is looked up as the text of the single code point 0.
  const UnicodeString endKey(zero, 1);
  auto endCode = [&]() {
    const HuffmanLinearTreeNode* end = FindTreeNode(kind, endKey);
    if (!end) {
      std::printf("%sHUFFMAN compression error, word out of both dictionaries\n", prefix);
      FatalExit();
    }
    PutCode(end->code, end->bitCount, buffer, position, bufferBits);
  };

  for (const Word& w : SentenceWords(sentence)) {
    const UnicodeString& word = *w.text;
    size_t length = word.Length();
    // An empty word stops the sentence, and no further words are coded.
    if (length == 0) break;
    // "10" when a hyphen followed the word, "01" for a blank or the end.
    const uint32_t separatorBits = w.separator == '-' ? 2 : 1;
    const HuffmanLinearTreeNode* node = FindTreeNode(kind, word);
    // A whole word is written as 1, its separator bits, then its code. A one-letter word is always
    // spelled, even when its table has a node for it.
    if (node && length > 1) {
      PutCode(1, 1, buffer, position, bufferBits);
      PutCode(separatorBits, 2, buffer, position, bufferBits);
      PutCode(node->code, node->bitCount, buffer, position, bufferBits);
      continue;
    }
    // A spelled word is written as 0, its separator bits, one code per letter, then the end mark.
    PutCode(0, 1, buffer, position, bufferBits);
    PutCode(separatorBits, 2, buffer, position, bufferBits);
    for (size_t k = 0; k < length; ++k) {
      uint32_t c = word.At(k);
      if (c == '|') c = 10;  // the line mark is stored as a line feed
      const HuffmanLinearTreeNode* letter = FindTreeNode(kind, UnicodeString(&c, 1));
      if (!letter) {
        std::printf("%sHUFFMAN compression error, word out of both dictionaries: %c (%d) of a sentence: %s\n",
                    prefix, static_cast<char>(c), static_cast<int>(c), shown.c_str());
        FatalExit();
      }
      PutCode(letter->code, letter->bitCount, buffer, position, bufferBits);
    }
    endCode();
  }
  // Three zero bits end the sentence. No word writes separator bits 00, so a decoder can tell this
  // mark from a spelled word.
  PutCode(0, 3, buffer, position, bufferBits);
  endCode();
  return position - start;
}

}  // namespace

// The position is taken by value, so the caller's position does not move. The caller gets the bit
// count back.
uint32_t HuffmanCompressSentence(const std::string& text, uint8_t* buffer, uint32_t bitPosition,
                                 uint32_t bufferBits) {
  std::string upper = text;
  UpperCaseString(upper);
  UnicodeString sentence(upper);
  return CompressWords(0, sentence, upper, "", buffer, bitPosition, bufferBits);
}

// The sentence is upper-cased in place, and bitPosition moves past the written codes.
uint32_t HuffmanCompressUnicodeSentence(int kind, UnicodeString& sentence, uint8_t* buffer, uint32_t& bitPosition,
                                        uint32_t bufferBits) {
  UpperCaseCodes(sentence);
  std::string shown = sentence.ToBytes();
  // The trailing NUL is dropped only from the text shown in error messages.
  if (!shown.empty() && shown.back() == '\0') shown.pop_back();
  return CompressWords(kind, sentence, shown, "\n ", buffer, bitPosition, bufferBits);
}

// Splits the bit count into 4-bit groups, highest first, and adds 16 to every group but the last.
// 300 (0x12C) gives {17, 18, 12}, 0 gives {0}, and each piece fits in 5 bits.
std::vector<uint8_t> SizeChain(uint32_t bits) {
  std::vector<uint8_t> chain{static_cast<uint8_t>(bits & 15)};
  for (bits >>= 4; bits != 0; bits >>= 4) chain.insert(chain.begin(), static_cast<uint8_t>(16 + (bits & 15)));
  return chain;
}

// Looks a code up in a fixed pair table, so 78 gives 675. A code not in the table gives 0.
uint16_t CompanionAttribute(uint16_t code) {
  static const uint16_t pairs[][2] = {{78, 675},  {80, 676},  {139, 677}, {651, 682}, {652, 683}, {650, 684},
                                      {659, 685}, {660, 686}, {661, 687}, {592, 688}, {601, 689}};
  for (const auto& p : pairs)
    if (p[0] == code) return p[1];
  return 0;
}

// ---- the bit form of a multi-language string ----

namespace {

// A cleared work buffer of 65,535 bytes.
std::vector<uint8_t> MLBuffer() {
  // A failed allocation prints its message and ends the run through FatalExit.
  try {
    return std::vector<uint8_t>(kMLBufferBytes, 0);
  } catch (const std::bad_alloc&) {
    std::printf("\nWriteUnicodeMLHFString: Can not allocate memory space for unicode ML string.\n");
    FatalExit();
  }
}

}  // namespace

uint32_t WriteUnicodeMLHFString(MLString& string, uint8_t* buffer, uint32_t& bitPosition, uint32_t bufferBits) {
  // An empty string writes no head and returns the position unchanged.
  if (string.Empty()) return bitPosition;
  const size_t languages = LanguageCount();
  // The width comes from the number of languages minus one, so 3 languages give BitsNeeded(2) = 2
  // bits per language field.
  const int languageBits = BitsNeeded(static_cast<uint8_t>(languages - 1));
  PutCode(string.BitWidth(), 3, buffer, bitPosition, bufferBits);
  PutCode(string.Count(), string.BitWidth(), buffer, bitPosition, bufferBits);
  for (const MLStringEntry& e : string.Entries()) {
    PutCode(e.language, languageBits, buffer, bitPosition, bufferBits);
    PutCode(e.flag, 1, buffer, bitPosition, bufferBits);
  }
  bool first = true;
  for (MLStringEntry& e : string.Entries()) {
    // The first entry always uses the 8-bit table (kind 0) and every later entry the other table,
    // whatever the language.
    const int kind = first ? 0 : 1;
    first = false;
    // The size is measured once by compressing a copy into scratch space. The chain is kept in the
    // entry, so later writes of the same string reuse it.
    if (e.sizeChain.empty()) {
      std::vector<uint8_t> scratch = MLBuffer();
      std::unique_ptr<UnicodeString> clone = e.text->Clone();
      uint32_t measured = 0;
      HuffmanCompressUnicodeSentence(kind, *clone, scratch.data(), measured, kMLBufferBytes * 8);
      e.sizeChain = SizeChain(measured);
    }
    for (uint8_t piece : e.sizeChain) PutCode(piece, 5, buffer, bitPosition, bufferBits);
    // The coder upper-cases what it compresses: the entry keeps its text.
    std::unique_ptr<UnicodeString> text = e.text->Clone();
    HuffmanCompressUnicodeSentence(kind, *text, buffer, bitPosition, bufferBits);
  }
  return bitPosition;
}

// Writes the string into a fresh buffer, then appends it to the cartridge rounded up to whole
// bytes (21 bits write 3 bytes). Returns the bit count.
uint32_t WriteUnicodeMLHFString(MLString& string) {
  if (string.Empty()) return 0;
  std::vector<uint8_t> buffer = MLBuffer();
  uint32_t position = 0;
  WriteUnicodeMLHFString(string, buffer.data(), position, kMLBufferBytes * 8);
  WriteToCartridge(buffer.data(), (position + 7) / 8);
  return position;
}
