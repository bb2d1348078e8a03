// 8-bit upper-casing shared by the dictionaries, the string coder and the
// driver. One global mode: 0 selects the Latin-1 rule, nonzero the code-page
// table.
#pragma once
#include <string>

void SetUpperTable(int mode);
int UpperTableMode();
// Latin-1 rule: "a"-"z", 0xE0-0xF6 and 0xF8-0xFE lose 32.
unsigned char UpperChar(unsigned char c);
// In place, by the code-page table when the mode is nonzero, else UpperChar.
void UpperCaseString(std::string& text);
// Each byte upper-cased as UpperCaseString does, then written as UTF-8 (the
// byte is the code point). ascii is true when every byte is below 128.
std::string EncodeUpperUtf8(const std::string& text, bool& ascii);
