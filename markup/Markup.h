// CMarkup: one whole XML document held in memory as a single UTF-16 string,
// with an index of element positions instead of a tree of node objects.
//
// Parsing fills the index in one pass over the text; navigation moves three
// cursors (parent, main, child) over it; every edit replaces a range of the
// text and moves the stored positions behind it, so the index always
// describes the current text. Documents are saved as UTF-8.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct CMarkupTestAccess;

class CMarkup {
 public:
  CMarkup();
  virtual ~CMarkup();
  CMarkup(const CMarkup&) = delete;
  CMarkup& operator=(const CMarkup&) = delete;

  // Replaces the document and parses it. True when a top element was parsed.
  bool SetDocText(std::u16string text);
  // Reads an XML file that must be one well-formed XML document as the
  // document, decoded in the encoding the file states (markup::XmlFileReader:
  // UTF-8, or a declared ISO-8859-1 or windows-1252), its line ends as XML
  // reads them. The text is parsed once: a document of the usual
  // constructs by a parse of CMarkup's own that checks what expat checks,
  // any other by expat, whose events give the index the positions of the
  // tags. The readings expand the entities that the document declares in
  // its internal subset. False, with an empty document and the reason in
  // the result text (none for a file that cannot be read), when the file
  // cannot be read, states an encoding that is not read, holds bytes that
  // are not UTF-8, is not one well-formed document, nests elements more
  // than markup::kMaxElementDepth deep, or holds what the document's text
  // and index cannot show: an entity whose replacement text is markup, or
  // a reference to an entity that is not declared in it.
  bool ReadDocFile(const std::string& path);
  const std::u16string& GetDoc() const { return m_strDoc; }
  // The message of the last failed parse, or the summary of the last save.
  const std::u16string& GetResult() const { return m_strResult; }

  // Cursor operations; each returns true when it moved.
  bool FindNamed(std::u16string_view name);
  bool FindNextElem() { return FindNamed(std::u16string_view()); }
  // Inline in every caller, as a walk calls it once for every element.
  __attribute__((always_inline)) bool FindChild(std::u16string_view name = std::u16string_view()) {
    if (!m_iPos && !FindNextElem()) return false;
    // Any element is the next child, read from the index alone; a name is
    // compared with the tags.
    int32_t iPosChild;
    if (name.empty())
      iPosChild = m_iPosChild ? m_aPos.Next(m_iPosChild) : m_aPos.Child(m_iPos);
    else
      iPosChild = x_FindElemNamed(m_iPos, m_iPosChild, name);
    if (!iPosChild) return false;
    x_SetCurrent(m_aPos.Parent(m_iPos), m_iPos, iPosChild);
    return true;
  }
  bool EnterElem() {
    if (!m_iPos || m_nNodeType != MNT_ELEMENT) return false;
    x_SetCurrent(m_iPos, m_iPosChild, 0);
    return true;
  }
  bool LeaveElem() {
    if (!m_iPosParent) return false;
    x_SetCurrent(m_aPos.Parent(m_iPosParent), m_iPosParent, m_iPos);
    return true;
  }

  // Reading. An element's text is what an XML reader gives: the
  // references in it replaced, comments and processing instructions left
  // out, and the content of CDATA sections joined with the text around
  // them; an element with child elements has none.
  std::u16string GetAttribNameAt(int n) const;
  std::u16string GetElemAttrib(std::u16string_view name) const;
  std::u16string GetChildName() const;
  std::u16string GetChildText() const;
  // The same three readings without a copy: the text where it stands in
  // the document, or, when it holds a reference to unescape, the unescaped
  // text in `scratch`. A view stays valid until the document or the
  // scratch string changes. A walk over many elements copies and
  // allocates nothing per element this way.
  std::u16string_view GetElemAttribView(std::u16string_view name, std::u16string& scratch) const;
  std::u16string_view GetChildNameView() const;
  std::u16string_view GetChildTextView(std::u16string& scratch) const;

  // Writing.
  bool AppendElem(std::u16string_view name, std::u16string_view text = std::u16string_view());
  bool AppendChildElem(std::u16string_view name, std::u16string_view text = std::u16string_view());
  bool PutAttrib(std::u16string_view name, std::u16string_view value);
  bool PutChildAttrib(std::u16string_view name, std::u16string_view value);
  bool SaveUtf8File(const std::string& path);

  // Node kinds returned by x_ParseNode (bit flags).
  enum NodeType {
    MNT_ELEMENT = 1,
    MNT_TEXT = 2,
    MNT_WHITESPACE = 4,
    MNT_CDATA_SECTION = 8,
    MNT_PROCESSING_INSTRUCTION = 16,
    MNT_COMMENT = 32,
    MNT_DOCUMENT_TYPE = 64,
  };

  // One element's record. While the element's content is parsed,
  // nEndTagStart holds the running scan position.
  struct ElemPos {
    int32_t nStartTagStart;
    int32_t nStartTagEnd;
    int32_t nEndTagStart;
    int32_t nEndTagEnd;
    int32_t iElemParent;
    int32_t iElemChild;
    int32_t iElemNext;
  };

  // Paged array of element records: entry i lives in page i >> 16 at slot
  // i & 0xFFFF. Every page but the last is full; the last holds exactly the
  // entries that remain, so growth never copies the whole array.
  //
  // A record is stored in 12 bytes: the start-tag start and the parent as
  // they are, the other five fields packed into one word as lengths and
  // distances. A record whose values do not fit (a long start tag or
  // content, a long end tag, a next sibling far away, a first child that is
  // not the following entry) keeps its word as a reference to a full record
  // in a side table. Records built by a parse and by appending in document
  // order almost always fit: there the first child is the following entry
  // and the next sibling a few entries on.
  struct PosArray {
    static constexpr int PA_SEGBITS = 16;
    static constexpr int PA_SEGMASK = 0xFFFF;
    static constexpr int PA_SEGSIZE = 1 << PA_SEGBITS;

    struct Slot {
      int32_t nStartTagStart;
      int32_t iElemParent;
      uint32_t nPacked;
    };
    // The packed word: bit 31 marks a full record (the low bits are then
    // its index in the side table); bit 30 says the first child is the
    // following entry; then the distance to the next sibling (0 = none),
    // start-tag end - start, end-tag end - end-tag start, and
    // end-tag start - start-tag end + 1 (0 for an empty element).
    static constexpr uint32_t kWide = 1u << 31;
    static constexpr uint32_t kChildFollows = 1u << 30;
    static constexpr int kNextShift = 24, kNextMax = 0x3F;
    static constexpr int kTagShift = 16, kTagMax = 0xFF;
    static constexpr int kEndShift = 11, kEndMax = 0x1F;
    static constexpr int kContentMax = 0x7FF;

    const Slot& At(int32_t i) const { return pSegs[i >> PA_SEGBITS][i & PA_SEGMASK]; }
    Slot& At(int32_t i) { return pSegs[i >> PA_SEGBITS][i & PA_SEGMASK]; }
    ElemPos Get(int32_t i) const {
      const Slot& s = At(i);
      const uint32_t p = s.nPacked;
      if (p & kWide) return GetWide(i);
      ElemPos e;
      e.nStartTagStart = s.nStartTagStart;
      e.nStartTagEnd = e.nStartTagStart + static_cast<int32_t>((p >> kTagShift) & kTagMax);
      e.nEndTagStart = e.nStartTagEnd + static_cast<int32_t>(p & kContentMax) - 1;
      e.nEndTagEnd = e.nEndTagStart + static_cast<int32_t>((p >> kEndShift) & kEndMax);
      e.iElemParent = s.iElemParent;
      e.iElemChild = (p & kChildFollows) ? i + 1 : 0;
      const int32_t nNext = static_cast<int32_t>((p >> kNextShift) & kNextMax);
      e.iElemNext = nNext ? i + nNext : 0;
      return e;
    }
    ElemPos GetWide(int32_t i) const;
    // The packed word of record e at entry i; false when it does not fit.
    static bool Pack(int32_t i, const ElemPos& e, uint32_t* pPacked) {
      // Differences as 64-bit values, compared without sign: a negative one
      // is out of range as well.
      const uint64_t nTag = static_cast<uint64_t>(int64_t{e.nStartTagEnd} - e.nStartTagStart);
      const uint64_t nContent = static_cast<uint64_t>(int64_t{e.nEndTagStart} - e.nStartTagEnd + 1);
      const uint64_t nEnd = static_cast<uint64_t>(int64_t{e.nEndTagEnd} - e.nEndTagStart);
      const uint64_t nNext = e.iElemNext ? static_cast<uint64_t>(int64_t{e.iElemNext} - i) : 0;
      if (nTag > kTagMax || nContent > kContentMax || nEnd > kEndMax || nNext > kNextMax ||
          (e.iElemChild != 0 && e.iElemChild != i + 1))
        return false;
      *pPacked = (e.iElemChild ? kChildFollows : 0) | static_cast<uint32_t>(nNext) << kNextShift |
                 static_cast<uint32_t>(nTag) << kTagShift | static_cast<uint32_t>(nEnd) << kEndShift |
                 static_cast<uint32_t>(nContent);
      return true;
    }
    // Stores a record in an entry in use.
    void Set(int32_t i, const ElemPos& e);
    // Stores the first record of an entry taken into use; whatever it held
    // before (a record of an earlier parse) is forgotten.
    void Init(int32_t i, const ElemPos& e) {
      Slot& s = At(i);
      uint32_t nPacked;
      if (Pack(i, e, &nPacked)) {
        s = Slot{e.nStartTagStart, e.iElemParent, nPacked};
        return;
      }
      s.nPacked = 0;
      Set(i, e);
    }
    int32_t Start(int32_t i) const { return At(i).nStartTagStart; }
    int32_t Parent(int32_t i) const { return At(i).iElemParent; }
    int32_t Child(int32_t i) const {
      const uint32_t p = At(i).nPacked;
      if (p & kWide) return Get(i).iElemChild;
      return (p & kChildFollows) ? i + 1 : 0;
    }
    int32_t Next(int32_t i) const {
      const uint32_t p = At(i).nPacked;
      if (p & kWide) return Get(i).iElemNext;
      const int32_t nNext = static_cast<int32_t>((p >> kNextShift) & kNextMax);
      return nNext ? i + nNext : 0;
    }
    void SetNext(int32_t i, int32_t iNext) {
      Slot& s = At(i);
      if (!(s.nPacked & kWide) && iNext > i && iNext - i <= kNextMax) {
        s.nPacked = (s.nPacked & ~(uint32_t{kNextMax} << kNextShift)) | static_cast<uint32_t>(iNext - i) << kNextShift;
        return;
      }
      SetNextWide(i, iNext);
    }
    void SetNextWide(int32_t i, int32_t iNext);
    // Moves all four tag positions of entry i by nDelta.
    void Shift(int32_t i, int32_t nDelta);
    int32_t GetSize() const { return nSize; }
    void Release();

    std::vector<std::unique_ptr<Slot[]>> pSegs;  // the page table
    int32_t nSize = 0;                           // entries allocated
    int32_t nSegs = 0;                           // capacity of the page table
    std::vector<ElemPos> aWide;                  // records that do not fit a slot
  };

  // A cursor over the document while one tag is scanned.
  struct TokenPos {
    TokenPos(const std::u16string& doc, int32_t next = 0)
        : nL(0), nR(-1), nNext(next), bIsQuoted(false), szDoc(doc.data()), nDocLen(static_cast<int32_t>(doc.size())) {}
    inline bool Match(std::u16string_view name) const;  // in MarkupScan.h
    int32_t Length() const { return nR - nL + 1; }
    int32_t nL;       // first character of the token
    int32_t nR;       // last character (inclusive)
    int32_t nNext;    // where the next scan starts
    bool bIsQuoted;   // a quoted value: nL and nR exclude the quotes
    const char16_t* szDoc;
    int32_t nDocLen;
  };

 private:
  friend struct CMarkupTestAccess;

  // Documents are indexed with signed 32-bit positions.
  static constexpr size_t kMaxDocLength = 0x7FFFFFF0;

  ElemPos Elem(int32_t i) const { return m_aPos.Get(i); }

  // An element whose start tag has been read and whose content is being
  // parsed.
  struct ParseFrame {
    int32_t iPos;
    int32_t iPosParent;
    int32_t nStartTagStart;
    int32_t nStartTagEnd;
    int32_t nScan;        // where the search for the next child starts
    int32_t nNameStart;   // the element's name in its start tag
    int32_t nNameLength;
    int32_t iPosFirstChild;
    int32_t iPosLastChild;
  };

  // The parse of a file that ReadDocFile reads (Markup.cpp).
  struct FileParse;

  // bOwnParse false leaves every document to expat (for the tests).
  bool x_ReadDocFile(const std::string& path, size_t nPieceBytes, bool bOwnParse = true);
  // The parse of a file's text that checks what expat checks, for the
  // documents of the usual constructs (MarkupCheck.cpp): true with the
  // index built, the top element and where it starts in *piPosTop and
  // *pnTopStart; false for any document it does not take (one that is not
  // well-formed among them), the index then left to be reset.
  bool x_ParseWellFormed(int32_t* piPosTop, int32_t* pnTopStart);
  void x_ResetIndex();
  bool x_ParseDoc();
  void x_ParseBegin(std::u16string& strKept, size_t nLength);
  bool x_ParseEnd(std::u16string& strKept, int32_t iPos, int32_t nScan);
  int32_t x_ParseElems(int32_t& nScan);
  inline int32_t x_ParseElemStart(int32_t& nScan, int32_t iPosParent, ParseFrame& frame, bool* bOpen);
  bool x_ParseEndTag(const ParseFrame& frame, int32_t* pEndTagEnd);
  int32_t x_ParseError(const char* szError, const std::u16string* pName = nullptr);
  bool x_AllocPosArray(int32_t nNewSize = 0);
  // The scanner's inner routines are defined in MarkupScan.h, so both
  // halves of the class inline them.
  inline bool x_FindToken(TokenPos& token) const;
  std::u16string x_GetToken(const TokenPos& token) const;
  inline bool x_FindChar(int32_t& n, char16_t c) const;
  inline bool x_TagNameMatches(int32_t nTag, std::u16string_view name) const;
  bool x_FindAny(int32_t& n) const;
  int x_ParseNode(TokenPos& token) const;

  void x_SetCurrent(int32_t iPosParent, int32_t iPos, int32_t iPosChild) {
    m_iPosParent = iPosParent;
    m_iPos = iPos;
    m_iPosChild = iPosChild;
    m_nNodeType = iPos ? MNT_ELEMENT : 0;
  }
  // The next sibling after iPos (the first child of iPosParent when iPos is
  // 0) whose name matches; any element for an empty name.
  int32_t x_FindElemNamed(int32_t iPosParent, int32_t iPos, std::u16string_view name) const;
  // A token of a start tag's attributes (x_NextAttribToken).
  struct AttribToken {
    enum Kind { kEnd, kStop, kEquals, kName, kValue };
    int32_t nL;  // first character (of a value: after its quote)
    int32_t nR;  // last character
    Kind kind;
  };
  inline AttribToken x_NextAttribToken(int32_t& n) const;
  inline bool x_NameMatches(int32_t nL, int32_t nLength, std::u16string_view name) const;
  inline bool x_SeekAttrib(TokenPos& token, std::u16string_view name) const;
  // An attribute written in the usual form: a name, "=" and a quoted
  // value, with or without white space between them.
  struct AttribPair {
    int32_t nName;  // first character of the name
    int32_t nNameLength;
    int32_t nValue;  // first character of the value (after its quote)
    int32_t nValueLength;
    bool bSpecial;  // the value holds an "&" or a control character, so it may need reworking
  };
  enum PairScan { kPair, kPairsEnded, kIrregular };
  inline PairScan x_NextAttribPair(const char16_t*& p, AttribPair& pair) const;
  void x_ReadAttribPairs() const;
  inline bool x_ElemAttribRaw(std::u16string_view name, std::u16string_view& raw, bool& bSpecial) const;
  std::u16string x_ElemName(int32_t iPos) const;
  // The text of element iPos (see Reading above): where it stands in the
  // document when its content holds no reference and no markup, otherwise
  // composed in scratch.
  inline std::u16string_view x_ElemText(int32_t iPos, std::u16string& scratch) const;
  // Text or an attribute value with its references replaced: the five
  // named ones, numeric ones, and the entities the document declares
  // (their replacement texts read the same way). Any other "&" stays.
  void x_UnescapeText(std::u16string_view text, std::u16string& out) const;
  // An attribute value as XML reads it: unescaped, and each tab, line feed
  // and carriage return written as it is a space.
  void x_UnescapeAttrib(std::u16string_view text, std::u16string& out) const;
  void x_AppendUnescaped(std::u16string_view text, std::u16string& out, bool bAttrib = false) const;
  static std::u16string x_EscapeText(std::u16string_view text, bool bAttrib);
  bool x_PutAttrib(int32_t iPos, std::u16string_view name, std::u16string_view value);
  void x_SpliceDoc(int32_t nOffset, int32_t nLength, std::u16string_view text);
  void x_ShiftAfter(int32_t iPos, int32_t nDelta);
  int32_t x_PlaceNew(int32_t iPosParent, int32_t& iPosRel) const;
  bool x_InsertElem(std::u16string_view name, std::u16string_view text, bool bChild);

  // The attributes of the start tag that the attribute readings read last,
  // kept until another element is read or the text changes (a parse or an
  // edit). The first reading of an element reads its attributes of the
  // usual form, up to the room to keep them; a start tag that holds more
  // or anything else is searched by the token scan of x_SeekAttrib for a
  // name not among them.
  struct AttribScan {
    static constexpr int kMaxPairs = 8;
    int32_t iPos = 0;    // the element (0: nothing kept)
    int nPairs = 0;
    bool bAll = false;   // the pairs kept are all of the element's attributes
    AttribPair aPairs[kMaxPairs];
  };
  void x_ForgetAttribScan() { m_attribScan.iPos = 0; }

  mutable AttribScan m_attribScan;
  // The general entities declared in the internal subset of a document
  // that ReadDocFile read, by name: their replacement texts. A document
  // parsed from a text (SetDocText) declares none.
  std::map<std::u16string, std::u16string, std::less<>> m_entities;
  std::u16string m_strDoc;
  std::u16string m_strResult;
  int32_t m_iPosParent = 0;
  int32_t m_iPos = 0;
  int32_t m_iPosChild = 0;
  int32_t m_iPosFree = 0;
  int32_t m_nNodeType = 0;
  PosArray m_aPos;
};
