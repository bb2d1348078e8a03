// What every XML-based converter of waybook shares: reading an XML input file
// into a CMarkup document, copying its texts into the fixed fields of the
// records, and the GPX 1.0 document frame every GPX writer starts from.
#pragma once
#include <array>
#include <ctime>
#include <string>
#include <string_view>

#include "fixed_text.h"
#include "markup/Markup.h"

namespace waybook {

// Reads an XML file (without a terminating byte) into the document
// (CMarkup::ReadDocFile): decoded once, in the encoding the file states
// (UTF-8 unless its declaration names ISO-8859-1 or windows-1252), so every
// text taken from the document is already UTF-16, and parsed once. False
// when the file cannot be read, states another encoding, is not UTF-8
// where it should be, or is not one well-formed XML document.
bool ReadXmlInput(const std::string& path, CMarkup& doc);

// Copies a text taken from an XML input document into a record's field, cut
// to whole characters of at most maxChars code units (and always within the
// field, NUL included).
template <size_t N>
void DecodeUtf8Field(std::u16string_view text, std::array<char16_t, N>& field, size_t maxChars) {
  SetFixedText(field, CutWhole(text, maxChars));
}

// A text of a record as XML can hold it: the control characters XML does
// not allow (all below U+0020 but tab, line feed and carriage return) and
// the non-characters U+FFFE and U+FFFF become U+FFFD, so every document
// written reads back as one well-formed document. The device's files can
// hold such characters in names; XML input cannot.
std::u16string XmlText(std::u16string_view text);

// Text lengths kept from XML input.
constexpr size_t kLongTextChars = 50;   // names and descriptions
constexpr size_t kShortTextChars = 25;  // phones and folders

// The GPX texts of the frame.
extern const char16_t kGpxCreator[];
extern const char16_t kGpxNamespace[];
extern const char16_t kXmlSchemaInstance[];
extern const char16_t kGpxSchemaLocation[];

// "%04d-%02d-%02dT%02d:%02d:%02dZ" of a time in UTC.
std::u16string GpxTime(std::time_t t);

// Starts a GPX 1.0 document: the element "gpx" with its version, creator and
// namespace attributes, then a child "time" with the clock's current time
// (inside a child "metadata" when timeInMetadata). The document's main
// position is left on "gpx", so the writer appends its content with
// AppendChildElem.
void StartGpxDocument(CMarkup& doc, bool timeInMetadata = false);

// Saves a GPX document as UTF-8 (without byte-order mark or declaration),
// replacing the file at path only whole: false when it could not be
// written, the old file then left as it was.
bool SaveGpxDocument(const CMarkup& doc, const std::string& path);
// The bytes SaveGpxDocument writes.
std::string GpxDocumentBytes(const CMarkup& doc);

// Moves the child cursor back before the first child of the main element.
// Works for every element below the top one (the main element must have a
// parent position); at the top level the cursors are left as they are.
void RestartChildren(CMarkup& doc);

// The value of the child element's first attribute, whatever its name
// (empty when the child has none). The cursors are left as they were.
std::u16string ChildFirstAttribute(CMarkup& doc);

}  // namespace waybook
