// Location (street) index: the index lines of the cells' elements, for
// the indexed-attribute rows in use (map/assembly/objects/indexed_attributes.h): the address text of an indexed element, left-aligned in 150
// characters of 16-bit text, followed by its cell, element and database
// numbers; and the text helpers that build the address.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "map/assembly/objects/indexed_attributes.h"

struct ElementRecord;
struct ElementGraphPart;
struct CellRecord;

// The location index files of a row in use, in the working folder: the
// element lines of WriteIndexRecord and the word lines of BuildLocateIndex,
// 16-bit text (UTF-16LE, lines ending CR LF), made empty by the run's first
// line into them.
std::string LocateIndexFileName(size_t row);
std::string LocateWordsFileName(size_t row);

// For every row in use of the level and every element of the cell's list of
// the kind whose class is the row's: one element line with the address
// text, the cell's column and row, the element's number in its list, the
// house-number sides (road parts with house numbers), the DB index, the
// word index of the address and, for road parts, the cell's zone (its block
// number). Kinds: 1 lines, 5 multi points, 6 multi areas, 10 multi base
// areas, 12 multi-complex objects, 15 road parts (one part of each group of
// equal parts, see below); any other kind ends the run.
void WriteIndexRecord(int level, CellRecord& cell, int kind);
// The word lines of the same elements: per element, one first-pass line per
// word of its address (up to the word index), the text starting at that
// word, with the element's DB index.
void BuildLocateIndex(int level, CellRecord& cell, int kind);

// The address text of an element for a row, built from its record's texts
// (and, for a road part, its house numbers): the row's attribute (class 384:
// attribute 676), then for road parts the house numbers and the place (the
// first of attributes 651, 652, 682, 683, 684), for class 198 attribute
// 677; parts joined by ", ", an empty part written as one blank. Each part
// is decoded (tagged multi-language or hexadecimal-coded texts), blanks
// collapsed and upper-cased by its language. A record without address texts
// gives "    DB RECORD EMPTY" ("    db record empty" for the word lines).
// words is the word index of the first part (1 for the placeholder).
std::u16string AddressText(const IndexedAttributeRow& row, const ElementRecord* record, const ElementGraphPart* part,
                           bool lower, int& words);
// The whole address, then the address from its second word, its third
// word, ... (words split at blanks and hyphens): at most words texts.
std::vector<std::u16string> AddressFromEachWord(const std::u16string& address, int words);
// The road parts of the cell that the location index takes, with their
// numbers in the road list: consecutive parts with the same chain cell,
// start and end point and direction make a group; a group gives its first
// two-way part, or its first part when all its parts are one-way.
std::vector<std::pair<const ElementGraphPart*, long>> IndexedRoadParts(const CellRecord& cell);
// The one-way flags of a road part (from its fast database value).
bool IsOneWay(const ElementGraphPart& part);

constexpr size_t kLocateTextWidth = 150;
constexpr int kMaxWordIndex = 7;

// Groups of four hexadecimal digits ("0020" a blank, "002D" a hyphen) into
// 16-bit code units. A leading "0000" group is dropped; decoding stops at a
// group that is not four hexadecimal digits.
std::u16string HexToUnicode(const std::string& text);
// 8-bit text to 16-bit text through the Windows-1252 code page.
std::u16string ToWide(const std::string& text);
// Upper-cases letters: Latin ones in every language, Cyrillic ones in "[ru]"
// texts and Greek ones in "[el]" texts.
void UpperCaseForLanguage(std::u16string& text, const std::string& language);
// Removes the second of two adjacent blanks, repeatedly.
void CollapseBlanks(std::u16string& text);
// Word index of a multi-word 8-bit name, capped at 7 (with a warning).
int CountWords(const std::string& text);
// Word index of a hexadecimal-coded text: its blanks (and, with hyphens,
// its hyphens) plus one, capped at 7 (with a warning).
int CountCodedWords(const std::string& coded, bool hyphens);

// One index line: the address text padded to 150 characters, the cell
// column and row and the element number, the house-number side when given,
// the value and the flag, and the second value when given. An address text
// longer than 150 characters ends the run.
std::u16string LocateIndexLine(const std::u16string& address, long column, long row, long element,
                               std::optional<int> side, uint32_t value, int flag,
                               std::optional<uint32_t> second = std::nullopt);
// The first-pass line: the address text and one number.
std::u16string FirstPassLine(const std::u16string& address, long number);
// A zone identifier above 2147483647 ends the run.
void CheckZoneId(uint32_t zone);
