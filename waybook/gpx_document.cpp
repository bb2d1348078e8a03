/*
 * Shared helpers for the XML converters: ReadXmlInput loads an input document, XmlText replaces
 * characters XML forbids, and GpxTime formats UTC timestamps. StartGpxDocument builds the GPX
 * root, whose text GpxDocumentBytes converts to UTF-8 for SaveGpxDocument. RestartChildren and
 * ChildFirstAttribute move CMarkup's main and child cursors, and ChildFirstAttribute restores them
 * before it returns.
 */
#include "gpx_document.h"

#include <cstdio>

#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/files.h"

namespace waybook {

const char16_t kGpxCreator[] = u"XML Convert - http://www.stelmar.org";
const char16_t kGpxNamespace[] = u"http://www.topografix.com/GPX/1/0";
const char16_t kXmlSchemaInstance[] = u"http://www.w3.org/2001/XMLSchema-instance";
const char16_t kGpxSchemaLocation[] =
    u"http://www.topografix.com/GPX/1/0 http://www.topografix.com/GPX/1/0/gpx.xsd";

bool ReadXmlInput(const std::string& path, CMarkup& doc) {
  // A damaged file (a quote lost, two documents joined, a tag cut) would
  // give elements all the same, its content shifted or cut: only one
  // well-formed document is read.
  return doc.ReadDocFile(path);
}

std::u16string XmlText(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out)
    if ((c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE || c == 0xFFFF) c = 0xFFFD;
  return out;
}

std::u16string GpxTime(std::time_t t) {
  std::tm tm{};
  // gmtime_r breaks the time down in UTC, which matches the trailing Z; for t = 0 the result is
  // 1970-01-01T00:00:00Z.
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  // The formatted text is ASCII, so each byte widens to one UTF-16 code unit.
  return std::u16string(buf, buf + std::char_traits<char>::length(buf));
}

void StartGpxDocument(CMarkup& doc, bool timeInMetadata) {
  doc.AppendElem(u"gpx");
  doc.PutAttrib(u"version", u"1.0");
  doc.PutAttrib(u"creator", kGpxCreator);
  doc.PutAttrib(u"xmlns:xsi", kXmlSchemaInstance);
  doc.PutAttrib(u"xmlns", kGpxNamespace);
  doc.PutAttrib(u"xsi:schemaLocation", kGpxSchemaLocation);
  const std::u16string now = GpxTime(plat::Now());
  if (timeInMetadata) {
    doc.AppendChildElem(u"metadata");
    doc.EnterElem();
    doc.AppendChildElem(u"time", now);
    // Leaving "metadata" puts the main position back on "gpx", where the writer appends its
    // content.
    doc.LeaveElem();
  } else {
    doc.AppendChildElem(u"time", now);
  }
}

std::string GpxDocumentBytes(const CMarkup& doc) { return plat::Utf16ToUtf8(doc.GetDoc()); }

bool SaveGpxDocument(const CMarkup& doc, const std::string& path) {
  return plat::WriteFileWhole(path, GpxDocumentBytes(doc));
}

void RestartChildren(CMarkup& doc) {
  if (doc.LeaveElem()) doc.EnterElem();
}

std::u16string ChildFirstAttribute(CMarkup& doc) {
  if (!doc.EnterElem()) return std::u16string();
  std::u16string name = doc.GetAttribNameAt(0);
  // An empty name means index 0 holds no attribute, so no value lookup is made.
  std::u16string value = name.empty() ? std::u16string() : doc.GetElemAttrib(name);
  doc.LeaveElem();
  return value;
}

}  // namespace waybook
