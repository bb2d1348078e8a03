// Parsing side of CMarkup: the document text, the element index and the
// token scanner.
#include "Markup.h"

#include <expat.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "MarkupScan.h"
#include "XmlFileReader.h"
#include "platform/codepage.h"

using markup_scan::IsSpace;

namespace {
// The refusal of a file that nests elements deeper than
// markup::kMaxElementDepth.
constexpr char kTooDeep[] = "Elements nested more than 1000 deep";
static_assert(markup::kMaxElementDepth == 1000, "the message names the depth");
}  // namespace

CMarkup::CMarkup() { x_ParseDoc(); }

CMarkup::~CMarkup() { m_aPos.Release(); }

void CMarkup::PosArray::Release() {
  pSegs.clear();
  nSize = 0;
  nSegs = 0;
  aWide.clear();
  aWide.shrink_to_fit();
}

CMarkup::ElemPos CMarkup::PosArray::GetWide(int32_t i) const {
  const Slot& s = At(i);
  const uint32_t w = s.nPacked & ~kWide;
  // An entry beyond the ones in use may still name a record of an earlier
  // parse.
  if (w < aWide.size()) return aWide[w];
  return ElemPos{s.nStartTagStart, 0, 0, 0, s.iElemParent, 0, 0};
}

void CMarkup::PosArray::Set(int32_t i, const ElemPos& e) {
  Slot& s = At(i);
  s.nStartTagStart = e.nStartTagStart;
  s.iElemParent = e.iElemParent;
  if (!(s.nPacked & kWide)) {
    if (Pack(i, e, &s.nPacked)) return;
    s.nPacked = kWide | static_cast<uint32_t>(aWide.size());
    aWide.push_back(e);
    return;
  }
  // Once a full record, always one (until the next parse).
  aWide[s.nPacked & ~kWide] = e;
}

void CMarkup::PosArray::SetNextWide(int32_t i, int32_t iNext) {
  ElemPos e = Get(i);
  e.iElemNext = iNext;
  Set(i, e);
}

void CMarkup::PosArray::Shift(int32_t i, int32_t nDelta) {
  Slot& s = At(i);
  s.nStartTagStart += nDelta;
  if (s.nPacked & kWide) {
    ElemPos& e = aWide[s.nPacked & ~kWide];
    e.nStartTagStart += nDelta;
    e.nStartTagEnd += nDelta;
    e.nEndTagStart += nDelta;
    e.nEndTagEnd += nDelta;
  }
}

bool CMarkup::SetDocText(std::u16string text) {
  m_strDoc = std::move(text);
  return x_ParseDoc();
}

bool CMarkup::ReadDocFile(const std::string& path) { return x_ReadDocFile(path, markup::kPieceBytes); }

// The parse of a file: expat checks every rule of well-formedness, and its
// events place the tags in the document's text, which is the very text
// handed to it (16-bit units in this machine's byte order), so a byte
// position in what it read is twice a position in the text. An element
// record is stored at the element's end; its next-sibling link is added
// when the next sibling starts.
struct CMarkup::FileParse {
  explicit FileParse(CMarkup& markup)
      : m(markup),
        parser(XML_ParserCreate(std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE")) {
    if (!parser) return;
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, OnStart, OnEnd);
    XML_SetCommentHandler(parser, OnComment);
    XML_SetProcessingInstructionHandler(parser, OnInstruction);
    XML_SetStartCdataSectionHandler(parser, OnCdata);
    XML_SetEntityDeclHandler(parser, OnEntityDecl);
    XML_SetSkippedEntityHandler(parser, OnSkippedEntity);
    XML_SetNotStandaloneHandler(parser, OnNotStandalone);
    XML_SetExternalEntityRefHandler(parser, OnExternalEntity);
  }
  ~FileParse() {
    if (parser) XML_ParserFree(parser);
  }
  FileParse(const FileParse&) = delete;
  FileParse& operator=(const FileParse&) = delete;

  // Parses the whole document's text; false once the document is refused
  // (szError says why). Expat scans a token that a piece leaves unfinished
  // again from its start with every later piece, so a piece is never
  // shorter than what expat holds back: each unit is scanned at most about
  // twice, and the time grows linearly with the text even for one token of
  // many megabytes. A document of usual tokens goes through expat's buffer
  // (which copies what it is given) in pieces of kPieceUnits.
  bool ParseText() {
    if (!parser) {
      szError = "Out of memory";
      return false;
    }
    const std::u16string& doc = m.m_strDoc;
    size_t nFed = 0;
    while (true) {
      // Where expat stopped: the start of the token it holds back.
      const XML_Index nAt = XML_GetCurrentByteIndex(parser);
      const size_t nPending = nAt < 0 ? 0 : nFed - static_cast<size_t>(nAt) / sizeof(char16_t);
      const size_t nPiece = std::min({std::max(kPieceUnits, nPending), doc.size() - nFed, kLongestPiece});
      const bool bFinal = nFed + nPiece == doc.size();
      const char* bytes = reinterpret_cast<const char*>(doc.data() + nFed);
      nFed += nPiece;
      if (XML_Parse(parser, bytes, static_cast<int>(nPiece * sizeof(char16_t)), bFinal) != XML_STATUS_OK) {
        if (!szError) szError = XML_ErrorString(XML_GetErrorCode(parser));
        return false;
      }
      if (bFinal) return true;
    }
  }
  static constexpr size_t kPieceUnits = markup::kPieceBytes;
  // Expat counts the bytes of one call in an int.
  static constexpr size_t kLongestPiece = 0x3FFFFFFF;

  static FileParse& Of(void* p) { return *static_cast<FileParse*>(p); }
  // The place of the current event in the document: its first unit and the
  // number of its units.
  int32_t EventStart() const { return static_cast<int32_t>(XML_GetCurrentByteIndex(parser) / 2); }
  int32_t EventLength() const { return XML_GetCurrentByteCount(parser) / 2; }
  // False, and the document refused, when the markup of the current event
  // comes from the replacement text of an entity: the event's place is
  // then that of the reference ("&"), and the document's text does not
  // hold what the event reports.
  bool InDocument() {
    if (m.m_strDoc[static_cast<size_t>(EventStart())] == u'<') return true;
    Refuse("Markup in an entity");
    return false;
  }
  void Refuse(const char* szWhy) {
    szError = szWhy;
    XML_StopParser(parser, XML_FALSE);
  }
  // True when every entity that the text refers to, and every one that
  // their replacement texts refer to, is a named one of XML or declared in
  // the document. Expat drops a reference to an undeclared entity from an
  // attribute value where declarations may be missing (in a document that
  // is not standalone), when the other readings would keep it.
  bool ReferencesResolve(std::u16string_view text) const {
    static constexpr std::u16string_view kNamed[] = {u"lt", u"gt", u"amp", u"apos", u"quot"};
    std::vector<std::u16string_view> todo{text};
    std::vector<const std::u16string*> seen;
    while (!todo.empty()) {
      const std::u16string_view t = todo.back();
      todo.pop_back();
      for (size_t amp = t.find(u'&'); amp != std::u16string_view::npos; amp = t.find(u'&', amp + 1)) {
        const size_t semi = t.find(u';', amp);
        if (semi == std::u16string_view::npos) return false;
        const std::u16string_view name = t.substr(amp + 1, semi - amp - 1);
        if (name.starts_with(u'#') || std::find(std::begin(kNamed), std::end(kNamed), name) != std::end(kNamed))
          continue;
        const auto it = m.m_entities.find(name);
        if (it == m.m_entities.end()) return false;
        if (std::find(seen.begin(), seen.end(), &it->second) == seen.end()) {
          seen.push_back(&it->second);
          todo.push_back(it->second);
        }
      }
    }
    return true;
  }

  static void XMLCALL OnStart(void* p, const XML_Char*, const XML_Char**) {
    FileParse& f = Of(p);
    if (f.szError || !f.InDocument()) return;
    CMarkup& m = f.m;
    // Nesting far beyond any real file is refused before its memory grows.
    if (f.stack.size() >= markup::kMaxElementDepth) return f.Refuse(kTooDeep);
    const int32_t nStart = f.EventStart();
    const int32_t nStartTagEnd = nStart + f.EventLength() - 1;
    if (f.bNotStandalone &&
        !f.ReferencesResolve(std::u16string_view(m.m_strDoc).substr(nStart, nStartTagEnd - nStart + 1)))
      return f.Refuse("Entity not declared");
    if (m.m_iPosFree == m.m_aPos.GetSize()) m.x_AllocPosArray();
    const int32_t iPos = m.m_iPosFree++;
    int32_t iPosParent = 0;
    if (f.stack.empty()) {
      f.iPosTop = iPos;
      f.nTopStart = nStart;
    } else {
      ParseFrame& parent = f.stack.back();
      iPosParent = parent.iPos;
      if (parent.iPosLastChild)
        m.m_aPos.SetNext(parent.iPosLastChild, iPos);
      else
        parent.iPosFirstChild = iPos;
      parent.iPosLastChild = iPos;
    }
    f.stack.push_back(ParseFrame{iPos, iPosParent, nStart, nStartTagEnd, 0, 0, 0, 0, 0});
  }
  static void XMLCALL OnEnd(void* p, const XML_Char*) {
    FileParse& f = Of(p);
    if (f.szError) return;
    const ParseFrame e = f.stack.back();
    f.stack.pop_back();
    ElemPos pos{e.nStartTagStart, e.nStartTagEnd, e.nStartTagEnd - 1, e.nStartTagEnd, e.iPosParent,
                e.iPosFirstChild, 0};
    // An empty-element tag is the end of its element as well: no length.
    if (const int32_t nLength = f.EventLength()) {
      pos.nEndTagStart = f.EventStart();
      pos.nEndTagEnd = pos.nEndTagStart + nLength - 1;
    }
    f.m.m_aPos.Init(e.iPos, pos);
  }
  static void XMLCALL OnComment(void* p, const XML_Char*) {
    if (!Of(p).szError) Of(p).InDocument();
  }
  static void XMLCALL OnInstruction(void* p, const XML_Char*, const XML_Char*) {
    if (!Of(p).szError) Of(p).InDocument();
  }
  static void XMLCALL OnCdata(void* p) {
    if (!Of(p).szError) Of(p).InDocument();
  }
  static void XMLCALL OnEntityDecl(void* p, const XML_Char* name, int bParameter, const XML_Char* value,
                                   int nValueLength, const XML_Char*, const XML_Char*, const XML_Char*,
                                   const XML_Char*) {
    // Only internal general entities have a replacement text to read;
    // a reference to an external one is refused (OnExternalEntity). The
    // first declaration of a name binds, as expat keeps it.
    if (bParameter || !value) return;
    Of(p).m.m_entities.emplace(plat::Utf8ToUtf16(name),
                               plat::Utf8ToUtf16(std::string(value, static_cast<size_t>(nValueLength))));
  }
  static void XMLCALL OnSkippedEntity(void* p, const XML_Char*, int) { Of(p).Refuse("Entity not declared"); }
  static int XMLCALL OnNotStandalone(void* p) {
    Of(p).bNotStandalone = true;
    return XML_STATUS_OK;
  }
  static int XMLCALL OnExternalEntity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*,
                                      const XML_Char*) {
    return XML_STATUS_ERROR;
  }

  CMarkup& m;
  XML_Parser parser;
  std::vector<ParseFrame> stack;  // the open elements
  int32_t iPosTop = 0;            // the top element, and where it starts
  int32_t nTopStart = 0;
  bool bNotStandalone = false;    // declarations may be missing (an external subset, a parameter entity)
  const char* szError = nullptr;
};

bool CMarkup::x_ReadDocFile(const std::string& path, size_t nPieceBytes, bool bOwnParse) {
  m_entities.clear();
  markup::XmlFileReader reader;
  if (!reader.Open(path, nPieceBytes)) {
    SetDocText(std::u16string());
    return false;
  }
  m_strDoc.clear();
  m_strDoc.reserve(reader.SizeHint());
  std::u16string strKept;
  // The file's size bounds the text's length: the first allocation of the
  // index is made from it.
  x_ParseBegin(strKept, reader.SizeHint());
  const char* szError = nullptr;
  // The whole text is decoded first; the first fault of the decoding ends
  // the read.
  while (!szError && reader.ReadPiece(&m_strDoc)) {
    if (reader.Malformed())
      szError = "Not UTF-8";
    else if (m_strDoc.size() > kMaxDocLength)
      szError = "Document too large";  // positions are signed 32-bit
  }
  if (!szError && reader.Failed()) {
    // Nothing of a file that could not be read is kept, and no message.
    m_strDoc.clear();
    x_ParseEnd(strKept, 0, 0);
    return false;
  }
  if (!szError) {
    // A document of the usual constructs is checked and indexed by the
    // parse of its own (x_ParseWellFormed); anything else, and every
    // document that parse does not take, is expat's to judge and index.
    int32_t iPosTop = 0, nTopStart = 0;
    if (bOwnParse && !reader.CharsOutsideXml() && x_ParseWellFormed(&iPosTop, &nTopStart))
      return x_ParseEnd(strKept, iPosTop, nTopStart);
    x_ResetIndex();
    FileParse parse(*this);
    if (parse.ParseText()) return x_ParseEnd(strKept, parse.iPosTop, parse.nTopStart);
    szError = parse.szError;
  }
  m_strResult.assign(szError, szError + std::strlen(szError));
  m_strDoc.clear();
  m_entities.clear();
  x_ParseEnd(strKept, 0, 0);
  return false;
}

bool CMarkup::x_ParseDoc() {
  m_entities.clear();
  std::u16string strKept;
  x_ParseBegin(strKept, m_strDoc.size());
  int32_t iPos = 0;
  int32_t nScan = 0;
  if (m_strDoc.size() > kMaxDocLength) {
    // Positions are signed 32-bit: a longer text cannot be indexed.
    x_ParseError("Document too large");
  } else if (!m_strDoc.empty()) {
    iPos = x_ParseElems(nScan);
  }
  return x_ParseEnd(strKept, iPos, nScan);
}

// The start of every parse: the result text is kept aside and cleared, the
// cursors go to the top, and the index holds only the root, with room for
// one element per 64 characters of a text of nLength characters.
void CMarkup::x_ParseBegin(std::u16string& strKept, size_t nLength) {
  x_ForgetAttribScan();
  strKept.clear();
  strKept.swap(m_strResult);
  x_SetCurrent(0, 0, 0);
  int32_t nDocLength = nLength > kMaxDocLength ? 0 : static_cast<int32_t>(nLength);
  x_AllocPosArray(nDocLength / 64 + 8);
  x_ResetIndex();
}

// The index back to the root alone, its allocation kept.
void CMarkup::x_ResetIndex() {
  m_iPosFree = 1;
  m_aPos.aWide.clear();
  m_aPos.Init(0, ElemPos{});
}

// The end of every parse: iPos is the top element (below 1 when none was
// parsed) and nScan the top level's scan position. Returns whether a top
// element was parsed.
bool CMarkup::x_ParseEnd(std::u16string& strKept, int32_t iPos, int32_t nScan) {
  if (iPos < 1) {
    m_aPos.Init(0, ElemPos{});
    m_iPosFree = 1;
  } else {
    m_aPos.Init(0, ElemPos{0, 0, nScan, 0, 0, iPos, 0});
  }
  x_SetCurrent(0, 0, 0);

  // Messages are never empty, so a non-empty result text here is the error.
  if (!m_strResult.empty())
    m_strResult = strKept + u", " + m_strResult;
  else
    m_strResult.swap(strKept);
  return iPos > 0;
}

int32_t CMarkup::x_ParseError(const char* szError, const std::u16string* pName) {
  std::u16string strMessage;
  for (const char* p = szError; *p; ++p) {
    if (p[0] == '%' && p[1] == 's' && pName) {
      strMessage += *pName;
      ++p;
    } else {
      strMessage += static_cast<char16_t>(static_cast<unsigned char>(*p));
    }
  }
  m_strResult = strMessage;
  --m_iPosFree;
  return -1;
}

// Parses the top element, which starts at the top level's scan position
// nScan, with all of its content, and returns it: 0 when an end tag came
// first, -1 after an error. Open elements are kept on an explicit stack, so
// the depth of nesting is limited by memory only, never by the call stack.
// An element's record is stored once it is complete; only its next-sibling
// link is added later.
int32_t CMarkup::x_ParseElems(int32_t& nScan) {
  bool bOpen = false;
  // The open elements are stack[0] to stack[nDepth - 1]; the frame after
  // them takes the start tag of the next child.
  std::vector<ParseFrame> stack(64);
  const int32_t iPosTop = x_ParseElemStart(nScan, 0, stack[0], &bOpen);
  if (iPosTop <= 0 || !bOpen) return iPosTop;
  size_t nDepth = 1;

  const char16_t* szDoc = m_strDoc.data();
  const int32_t nLen = static_cast<int32_t>(m_strDoc.size());
  while (true) {
    if (stack.size() <= nDepth) stack.resize(2 * nDepth);
    ParseFrame& open = stack[nDepth - 1];
    ParseFrame& child = stack[nDepth];
    const int32_t iPosChild = x_ParseElemStart(open.nScan, open.iPos, child, &bOpen);
    if (iPosChild < 0) return -1;
    if (iPosChild > 0) {
      if (open.iPosLastChild)
        m_aPos.SetNext(open.iPosLastChild, iPosChild);
      else
        open.iPosFirstChild = iPosChild;
      open.iPosLastChild = iPosChild;
      if (!bOpen) {
        open.nScan = child.nStartTagEnd + 1;
        continue;
      }
      // A child that holds only text, closed by the usual end tag, is
      // complete at once: this is the next step, the search for its first
      // child meeting its end tag, with the same outcome.
      if (m_iPosFree == m_aPos.GetSize()) x_AllocPosArray();
      int32_t nTag = child.nScan;
      if (x_FindChar(nTag, u'<')) {
        const int32_t nNameEnd = nTag + 2 + child.nNameLength;
        if (nNameEnd < nLen && szDoc[nTag + 1] == u'/' && szDoc[nNameEnd] == u'>' &&
            markup_scan::SameUnits(szDoc + nTag + 2, szDoc + child.nNameStart, child.nNameLength)) {
          m_aPos.Init(child.iPos, ElemPos{child.nStartTagStart, child.nStartTagEnd, nTag, nNameEnd,
                                          child.iPosParent, 0, 0});
          open.nScan = nNameEnd + 1;
          continue;
        }
      }
      ++nDepth;
      continue;
    }
    // The child search met an end tag: it must be this element's. The
    // usual form, "</" the name ">", is taken at once (it reads as the
    // token scan of x_ParseEndTag would read it).
    int32_t nEndTagEnd;
    const int32_t nTag = open.nScan;
    const int32_t nNameEnd = nTag + 2 + open.nNameLength;
    if (nNameEnd < nLen && szDoc[nTag] == u'<' && szDoc[nTag + 1] == u'/' && szDoc[nNameEnd] == u'>' &&
        markup_scan::SameUnits(szDoc + nTag + 2, szDoc + open.nNameStart, open.nNameLength)) {
      nEndTagEnd = nNameEnd;
      m_aPos.Init(open.iPos, ElemPos{open.nStartTagStart, open.nStartTagEnd, nTag, nEndTagEnd,
                                     open.iPosParent, open.iPosFirstChild, 0});
    } else if (!x_ParseEndTag(open, &nEndTagEnd)) {
      return -1;
    }
    if (--nDepth == 0) return iPosTop;
    stack[nDepth - 1].nScan = nEndTagEnd + 1;
  }
}

// Takes a position and finds the next element's start tag from the parent's
// scan position nScan, passing over declarations, comments, processing
// instructions and CDATA sections; nScan is left on the last "<" met.
// Returns the new position, 0 when an end tag came first, or -1 on an
// error. *bOpen tells whether the element has content still to parse (it
// was not written as an empty element); frame then describes it for the
// parse of its content. An empty element's record is stored at once.
__attribute__((always_inline)) inline int32_t CMarkup::x_ParseElemStart(int32_t& nScan, int32_t iPosParent,
                                                                          ParseFrame& frame, bool* bOpen) {
  *bOpen = false;
  if (m_iPosFree == m_aPos.GetSize()) x_AllocPosArray();
  int32_t iPos = m_iPosFree++;
  const char16_t* szDoc = m_strDoc.data();
  const int32_t nLen = static_cast<int32_t>(m_strDoc.size());
  int32_t nStart = nScan;
  int32_t nTag;
  int32_t nName, nNameEnd;  // the element's name: [nName, nNameEnd)
  while (true) {
    nTag = nStart;
    if (!x_FindChar(nTag, u'<')) return x_ParseError("Element tag not found");
    nScan = nTag;
    // The usual forms, "</" and a name right after the "<", are read here
    // as the token scan below reads them.
    if (nTag + 1 < nLen) {
      const char16_t c = szDoc[nTag + 1];
      if (c == u'/') {
        --m_iPosFree;
        return 0;
      }
      if (!markup_scan::IsDelimiter(c) && c != u'"' && c != u'\'') {
        nName = nTag + 1;
        nNameEnd = static_cast<int32_t>(markup_scan::SkipToDelimiter(szDoc + nName + 1, szDoc + nLen) - szDoc);
        break;
      }
    }
    TokenPos token(m_strDoc, nTag + 1);
    if (!x_FindToken(token)) return x_ParseError("Abrupt end within tag");
    if (token.bIsQuoted) return x_ParseError("Tag starts with quote");
    char16_t c = szDoc[token.nL];
    if (c == u'!' || c == u'?') {
      token.nNext = nTag;
      int nType = x_ParseNode(token);
      // Only a node that starts with "<!" or "<?" itself can be passed
      // over; "< !" or "< ?" would leave the scan where it is.
      if (nType == 0 || nType == MNT_ELEMENT) return x_ParseError("Invalid node");
      nStart = token.nNext;
      continue;
    }
    if (c == u'/') {
      --m_iPosFree;
      return 0;
    }
    nName = token.nL;
    nNameEnd = token.nNext;
    break;
  }
  // The token is the element's name; the first ">" after it that is not in
  // a quoted value closes the tag. A tag without a quote before its first
  // ">" is closed by that one; otherwise the tag's tokens are read as the
  // attribute readings read them, quoted values passed over.
  int32_t nEnd = nNameEnd;
  if (!x_FindChar(nEnd, u'>')) return x_ParseError("End of tag not found");
  if (markup_scan::FindEither(szDoc + nNameEnd, szDoc + nEnd, u'"', u'\'')) {
    TokenPos token(m_strDoc, nNameEnd);
    nEnd = -1;
    while (x_FindToken(token)) {
      if (!token.bIsQuoted && szDoc[token.nL] == u'>') {
        nEnd = token.nL;
        break;
      }
    }
    if (nEnd < 0) return x_ParseError("End of tag not found");
  }
  frame.iPos = iPos;
  frame.iPosParent = iPosParent;
  frame.nStartTagStart = nTag;
  frame.nStartTagEnd = nEnd;
  if (szDoc[nEnd - 1] == u'/') {
    m_aPos.Init(iPos, ElemPos{nTag, nEnd, nEnd - 1, nEnd, iPosParent, 0, 0});
    return iPos;
  }
  frame.nScan = nEnd + 1;
  frame.nNameStart = nName;
  frame.nNameLength = nNameEnd - nName;
  frame.iPosFirstChild = 0;
  frame.iPosLastChild = 0;
  *bOpen = true;
  return iPos;
}

// Checks the end tag of an element whose content has been parsed; the
// frame's scan position is where the search starts. Stores the element's
// record and gives the end tag's ">".
bool CMarkup::x_ParseEndTag(const ParseFrame& frame, int32_t* pEndTagEnd) {
  const std::u16string_view strName(m_strDoc.data() + frame.nNameStart, frame.nNameLength);
  int32_t nTag = frame.nScan;
  if (!x_FindChar(nTag, u'<')) {
    std::u16string s(strName);
    x_ParseError("End tag of %s element not found", &s);
    return false;
  }
  int32_t nEndTagEnd = -1;
  {
    TokenPos token(m_strDoc, nTag + 1);
    int nTokens = 0;
    while (x_FindToken(token)) {
      if (token.bIsQuoted) continue;
      bool bSingle = token.Length() == 1;
      char16_t c = m_strDoc[token.nL];
      if (nTokens == 0 && !(bSingle && c == u'/')) {
        std::u16string s(strName);
        x_ParseError("Expecting end tag of element %s", &s);
        return false;
      }
      if (nTokens == 1 && !token.Match(strName)) {
        std::u16string s(strName);
        x_ParseError("End tag does not correspond to %s", &s);
        return false;
      }
      if (nTokens > 0 && bSingle && c == u'>') {
        nEndTagEnd = token.nL;
        break;
      }
      ++nTokens;
    }
    if (nEndTagEnd < 0) {
      std::u16string s(strName);
      x_ParseError("End tag not completed for element %s", &s);
      return false;
    }
  }
  m_aPos.Init(frame.iPos, ElemPos{frame.nStartTagStart, frame.nStartTagEnd, nTag, nEndTagEnd, frame.iPosParent,
                                  frame.iPosFirstChild, 0});
  *pEndTagEnd = nEndTagEnd;
  return true;
}

bool CMarkup::x_FindAny(int32_t& n) const {
  const char16_t* szDoc = m_strDoc.data();
  int32_t nLen = static_cast<int32_t>(m_strDoc.size());
  while (n < nLen && IsSpace(szDoc[n])) ++n;
  return n < nLen;
}

std::u16string CMarkup::x_GetToken(const TokenPos& token) const {
  int32_t nR = token.nR;
  if (nR >= static_cast<int32_t>(m_strDoc.size())) nR = static_cast<int32_t>(m_strDoc.size()) - 1;
  if (nR < token.nL) return std::u16string();
  return m_strDoc.substr(token.nL, nR - token.nL + 1);
}

int CMarkup::x_ParseNode(TokenPos& token) const {
  const std::u16string_view doc(m_strDoc);
  const int32_t nLen = static_cast<int32_t>(doc.size());
  int32_t n = token.nNext;
  if (n >= nLen) return 0;
  char16_t c = doc[n];
  if (c == u'<') {
    if (nLen - n < 3) return 0;
    auto closeAfter = [&](std::u16string_view marker, int nType) {
      size_t nFound = doc.find(marker, n);
      if (nFound == std::u16string_view::npos) return 0;
      token.nNext = static_cast<int32_t>(nFound + marker.size());
      return nType;
    };
    char16_t c1 = doc[n + 1];
    if (c1 == u'?') return closeAfter(u"?>", MNT_PROCESSING_INSTRUCTION);
    if (c1 == u'!') {
      char16_t c2 = doc[n + 2];
      if (c2 == u'[') return closeAfter(u"]]>", MNT_CDATA_SECTION);
      if (c2 == u'-') return closeAfter(u"-->", MNT_COMMENT);
      // A declaration ends at the first ">" outside its internal subset.
      TokenPos scan(m_strDoc, n + 2);
      int nDepth = 0;
      while (x_FindToken(scan)) {
        if (scan.bIsQuoted) continue;
        for (int32_t i = scan.nL; i <= scan.nR; ++i) {
          if (doc[i] == u'[') ++nDepth;
          if (doc[i] == u']') --nDepth;
        }
        if (scan.Length() == 1 && doc[scan.nL] == u'>' && nDepth <= 0) {
          token.nNext = scan.nNext;
          return MNT_DOCUMENT_TYPE;
        }
      }
      return 0;
    }
    return c1 == u'/' ? 0 : MNT_ELEMENT;
  }
  if (IsSpace(c)) {
    int32_t m = n;
    while (m < nLen && IsSpace(doc[m])) ++m;
    if (m == nLen || doc[m] == u'<') {
      token.nNext = m;
      return MNT_WHITESPACE;
    }
  }
  int32_t m = n;
  x_FindChar(m, u'<');
  token.nNext = m;
  return MNT_TEXT;
}

bool CMarkup::x_AllocPosArray(int32_t nNewSize) {
  constexpr int32_t kSeg = PosArray::PA_SEGSIZE;
  constexpr int kBits = PosArray::PA_SEGBITS;
  if (nNewSize == 0) nNewSize = m_iPosFree + (m_iPosFree >> 1);
  PosArray& a = m_aPos;
  if (a.nSize >= nNewSize) return true;

  // Growth reaches at most one page beyond the page of the last entry.
  int32_t nLastSeg = (a.nSize - 1) >> kBits;  // -1 while nothing is allocated
  int32_t nNewLastSeg = (nNewSize - 1) >> kBits;
  if (nNewLastSeg > nLastSeg + 1) {
    nNewLastSeg = nLastSeg + 1;
    nNewSize = (nNewLastSeg + 1) * kSeg;
  }
  if (nNewLastSeg >= a.nSegs) {
    a.nSegs = 2 * nNewLastSeg + 4;
    a.pSegs.resize(a.nSegs);
  }
  auto newPage = [](int32_t nEntries) { return std::unique_ptr<PosArray::Slot[]>(new PosArray::Slot[nEntries]()); };
  int32_t nNewInLast = nNewSize - nNewLastSeg * kSeg;
  if (nLastSeg >= 0 && nNewLastSeg > nLastSeg) {
    // The old last page becomes a full page; a new last page follows.
    int32_t nOldInLast = a.nSize - nLastSeg * kSeg;
    if (nOldInLast < kSeg) {
      auto full = newPage(kSeg);
      std::memcpy(full.get(), a.pSegs[nLastSeg].get(), nOldInLast * sizeof(PosArray::Slot));
      a.pSegs[nLastSeg] = std::move(full);
    }
    a.pSegs[nNewLastSeg] = newPage(nNewInLast);
  } else {
    auto last = newPage(nNewInLast);
    if (nLastSeg == nNewLastSeg)
      std::memcpy(last.get(), a.pSegs[nLastSeg].get(), (a.nSize - nLastSeg * kSeg) * sizeof(PosArray::Slot));
    a.pSegs[nNewLastSeg] = std::move(last);
  }
  a.nSize = nNewSize;
  return true;
}
