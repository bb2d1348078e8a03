/*
 * Turns a "|"-separated description into at most 50 tagged entries and packs them into a bit
 * buffer. ParseTextDescription resets the description and numbers every group. It gives each tag
 * of a group its own entry, holding the tag's kind, the group's number and side, and a copy of the
 * group's text. EncodeTextDescription then walks the groups by number. For each group that has
 * entries it writes a side code, one 3-bit code per tag, an end code and the Huffman-compressed
 * text of the group's first entry.
 */
#include "text_description.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "map/core/bitwriter.h"
#include "map/core/fatal.h"
#include "ml_string.h"

uint32_t TagKind(const std::string& tag) {
  static const char* const kTags[] = {"UNK", "P1", "P2", "PP", "F", "M"};
  for (uint32_t k = 0; k < std::size(kTags); ++k)
    if (tag == kTags[k]) return k;
  return 0;
}

void ParseTextDescription(TextDescription& description, const std::string& text) {
  description = TextDescription{};
  bool warned = false;
  size_t groupCount = 0;
  size_t start = 0;
  // A trailing "|" adds no empty group: "a|b|" gives two groups, and an empty text gives none.
  while (start < text.size()) {
    size_t bar = text.find('|', start);
    if (bar == std::string::npos) bar = text.size();
    const std::string group = text.substr(start, bar - start);
    start = bar + 1;
    // Checked before counting, so the 256th group ends the run and the count always fits the 8-bit
    // field written first.
    if (groupCount == kTextDescriptionGroupLimit)
      FatalError("A text description holds at most 255 groups");
    const int32_t number = static_cast<int32_t>(groupCount++);

    // The marker: "(L)" left, "(R)" right, anything else 2; then one
    // character before the tag list.
    const std::string marker = group.substr(0, 3);
    const uint32_t side = marker == "(L)" ? 1 : marker == "(R)" ? 0 : 2;
    const size_t colon = group.find(':');
    if (colon == std::string::npos) continue;  // no tags: a number but no entry
    // Tags start after the three-character marker and one more character: "(L) P1,F:Hi" gives side
    // 1, tags "P1,F" and text "Hi".
    const size_t tagsStart = std::min<size_t>(4, colon);
    const std::string tags = group.substr(tagsStart, colon - tagsStart);
    const std::string groupText = group.substr(colon + 1, kTextDescriptionTextLimit);

    size_t t = 0;
    // The <= lets the tag after the last comma be read; empty tags, as from ",," or an empty list,
    // are skipped.
    while (t <= tags.size()) {
      size_t comma = tags.find(',', t);
      if (comma == std::string::npos) comma = tags.size();
      const std::string tag = tags.substr(t, comma - t);
      t = comma + 1;
      if (tag.empty()) continue;
      if (description.used == kTextDescriptionEntries) {
        if (!warned) std::printf("Text description with more than 50 tags: the rest is dropped\n");
        warned = true;
        break;
      }
      TextDescriptionEntry& e = description.entries[description.used++];
      e.kind = TagKind(tag);
      e.text = groupText;
      e.group = number;
      e.side = side;
    }
  }
  description.groups = static_cast<uint8_t>(groupCount);
}

namespace {

void PutBits(uint32_t value, int count, uint8_t* buffer, uint32_t& position) {
  position += PackNumber(value, buffer, position, count);
}

}  // namespace

uint32_t EncodeTextDescription(TextDescription& description, uint8_t* buffer, uint32_t bitPosition) {
  uint32_t position = bitPosition;
  PutBits(description.groups, 8, buffer, position);
  for (int32_t group = 0; group < description.groups; ++group) {
    const TextDescriptionEntry* first = nullptr;
    for (uint32_t i = 0; i < description.used; ++i) {
      const TextDescriptionEntry& e = description.entries[i];
      if (e.group != group) continue;
      if (!first) {
        first = &e;
        if (e.side == 0) PutBits(1, 2, buffer, position);       // 0 1
        else if (e.side == 1) PutBits(0, 2, buffer, position);  // 0 0
        else PutBits(1, 1, buffer, position);                   // 1
      }
      // Kinds 1 to 5 become 0 to 4 and kind 0 becomes 7, so the end code 5 written after the loop
      // never matches a tag.
      PutBits(e.kind == 0 ? 7 : e.kind - 1, 3, buffer, position);
    }
    if (!first) continue;
    PutBits(5, 3, buffer, position);
    position += HuffmanCompressSentence(first->text, buffer, position);
  }
  description.bits = position - bitPosition;
  return description.bits;
}
