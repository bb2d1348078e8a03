// Read access to CMarkup's index for tests and the fuzz target, and a
// printable form of the index that shows every element's positions and links.
#pragma once
#include <string>

#include "markup/Markup.h"
#include "markup/XmlFileReader.h"

struct CMarkupTestAccess {
  static CMarkup::ElemPos Pos(const CMarkup& m, int i) { return m.Elem(i); }
  static int Free(const CMarkup& m) { return m.m_iPosFree; }
  static int Allocated(const CMarkup& m) { return m.m_aPos.GetSize(); }
  static int Parent(const CMarkup& m) { return m.m_iPosParent; }
  static int Main(const CMarkup& m) { return m.m_iPos; }
  static int Child(const CMarkup& m) { return m.m_iPosChild; }
  static std::u16string Name(const CMarkup& m, int i) { return m.x_ElemName(i); }
  // CMarkup::ReadDocFile with the file read in pieces of the given size.
  static bool ReadDocFile(CMarkup& m, const std::string& path, size_t pieceBytes) {
    return m.x_ReadDocFile(path, pieceBytes);
  }
  // CMarkup::ReadDocFile with every document left to expat, its parse of
  // its own not tried.
  static bool ReadDocFileByExpat(CMarkup& m, const std::string& path, size_t pieceBytes) {
    return m.x_ReadDocFile(path, pieceBytes, false);
  }
  // Whether the parse of its own takes a file (read and decoded as
  // ReadDocFile reads it) as a well-formed document.
  static bool OwnParseTakes(const std::string& path) {
    markup::XmlFileReader reader;
    if (!reader.Open(path)) return false;
    CMarkup m;
    while (reader.ReadPiece(&m.m_strDoc)) {
    }
    if (reader.Failed() || reader.Malformed() || reader.CharsOutsideXml()) return false;
    std::u16string kept;
    m.x_ParseBegin(kept, m.m_strDoc.size());
    int32_t iPosTop = 0, nTopStart = 0;
    return m.x_ParseWellFormed(&iPosTop, &nTopStart);
  }
  // The entities the document declares.
  static const std::map<std::u16string, std::u16string, std::less<>>& Entities(const CMarkup& m) {
    return m.m_entities;
  }
};

// The element index in document order: name[start-tag start, start-tag end,
// end-tag start, end-tag end], children in parentheses, siblings separated by
// a space. A parent link that disagrees with the nesting shows as "!".
inline std::string DumpIndex(const CMarkup& m) {
  using A = CMarkupTestAccess;
  std::string out;
  int i = A::Pos(m, 0).iElemChild;
  if (!i) return out;
  while (true) {
    const CMarkup::ElemPos& e = A::Pos(m, i);
    for (char16_t c : A::Name(m, i)) out += c < 128 ? static_cast<char>(c) : '?';
    out += '[';
    out += std::to_string(e.nStartTagStart) + "," + std::to_string(e.nStartTagEnd) + "," +
           std::to_string(e.nEndTagStart) + "," + std::to_string(e.nEndTagEnd) + "]";
    if (e.iElemChild) {
      if (A::Pos(m, e.iElemChild).iElemParent != i) out += "!";
      out += "(";
      i = e.iElemChild;
      continue;
    }
    while (i && !A::Pos(m, i).iElemNext) {
      i = A::Pos(m, i).iElemParent;
      if (i) out += ")";
    }
    if (!i) break;
    int next = A::Pos(m, i).iElemNext;
    if (A::Pos(m, next).iElemParent != A::Pos(m, i).iElemParent) out += "!";
    out += " ";
    i = next;
  }
  return out;
}

inline std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}
