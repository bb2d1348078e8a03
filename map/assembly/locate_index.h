// Location (street) index lines: the address text of an indexed element,
// left-aligned in 150 characters of 16-bit text, followed by its cell,
// element and database numbers; and the text helpers that build the address.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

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
