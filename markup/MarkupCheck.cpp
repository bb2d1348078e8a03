// The parse of a file's text that checks what expat checks, for documents
// made of the usual constructs: an XML declaration, comments, processing
// instructions, elements and attributes with ASCII names, the five named
// references and character references, CDATA sections and text. It reads
// each character once and builds the index as it goes, which expat's events
// cannot match in time. Anything else (a document type declaration, names
// beyond ASCII, and every fault) makes it give the document up, and expat then parses the whole
// text: the documents it takes are exactly well-formed ones, and expat stays
// the judge of every other. The fuzz target holds the two against each
// other on every input.
#include <algorithm>
#include <bit>
#include <functional>
#include <string_view>
#include <vector>

#include "Markup.h"
#include "MarkupScan.h"
#include "XmlFileReader.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// XML's white space.
inline bool IsS(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// The ASCII characters that start a name and that continue one.
struct NameTable {
  bool start[128] = {};
  bool rest[128] = {};
  constexpr NameTable() {
    for (int c = 0; c < 128; ++c) {
      const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
      start[c] = letter || c == '_' || c == ':';
      rest[c] = start[c] || (c >= '0' && c <= '9') || c == '.' || c == '-';
    }
  }
};
inline constexpr NameTable kNames;

// Where the name that starts at p ends, when it is a name of ASCII
// characters; null otherwise (no name, or a character beyond ASCII in or
// right after it, which expat's tables judge).
inline const char16_t* NameEnd(const char16_t* p, const char16_t* end) {
  if (p >= end || *p >= 128 || !kNames.start[*p]) return nullptr;
  ++p;
  while (p < end && *p < 128 && kNames.rest[*p]) ++p;
  if (p < end && *p >= 128) return nullptr;
  return p;
}

inline bool StartsWith(const char16_t* p, const char16_t* end, std::u16string_view s) {
  return static_cast<size_t>(end - p) >= s.size() && std::u16string_view(p, s.size()) == s;
}

inline const char16_t* SkipS(const char16_t* p, const char16_t* end) {
  while (p < end && IsS(*p)) ++p;
  return p;
}

// The first a, b or c in [p, end), or null. Eight units at a time where
// the processor allows.
inline const char16_t* FindAny3(const char16_t* p, const char16_t* end, char16_t a, char16_t b, char16_t c) {
#ifdef __SSE2__
  const __m128i wa = _mm_set1_epi16(static_cast<short>(a));
  const __m128i wb = _mm_set1_epi16(static_cast<short>(b));
  const __m128i wc = _mm_set1_epi16(static_cast<short>(c));
  for (; end - p >= 8; p += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(units, wa), _mm_cmpeq_epi16(units, wb)),
                                     _mm_cmpeq_epi16(units, wc));
    if (const int mask = _mm_movemask_epi8(hit)) return p + (__builtin_ctz(static_cast<unsigned>(mask)) >> 1);
  }
#endif
  for (; p < end; ++p)
    if (*p == a || *p == b || *p == c) return p;
  return nullptr;
}

// The first "x" followed by "y" and "z" (as far as they are given) from
// p, or null: the end of a node.
inline const char16_t* FindMarker(const char16_t* p, const char16_t* end, std::u16string_view marker) {
  while ((p = markup_scan::FindUnit(p, end, marker[0])) != nullptr) {
    if (StartsWith(p, end, marker)) return p;
    ++p;
  }
  return nullptr;
}

// A character XML allows in a document.
inline bool IsXmlChar(uint32_t v) {
  return v == 0x9 || v == 0xA || v == 0xD || (v >= 0x20 && v <= 0xD7FF) || (v >= 0xE000 && v <= 0xFFFD) ||
         (v >= 0x10000 && v <= 0x10FFFF);
}

// The length of the reference at the "&" at p when it is one of the five
// named ones or a character reference to a character XML allows ("&#" and
// decimal digits or "&#x" and hexadecimal digits, then ";"); 0 otherwise:
// another entity is declared nowhere in such a document.
inline size_t ReferenceLength(const char16_t* p, const char16_t* end) {
  static constexpr std::u16string_view kNamed[] = {u"&lt;", u"&gt;", u"&amp;", u"&apos;", u"&quot;"};
  if (end - p >= 3 && p[1] != u'#') {
    for (std::u16string_view named : kNamed)
      if (StartsWith(p, end, named)) return named.size();
    return 0;
  }
  uint32_t v = 0;
  const size_t n = markup_scan::NumericReference(std::u16string_view(p, static_cast<size_t>(end - p)), &v);
  return n && IsXmlChar(v) ? n : 0;
}

// The end of the comment whose "<!--" is at p (after its "-->"), or null
// for one that does not end or holds "--".
inline const char16_t* CommentEnd(const char16_t* p, const char16_t* end) {
  const char16_t* q = FindMarker(p + 4, end, u"--");
  return q && StartsWith(q, end, u"-->") ? q + 3 : nullptr;
}

// The end of the processing instruction whose "<?" is at p, or null for one
// without a plain target, whose target is "xml" in any letter case (only
// the declaration at the start may be named so), or that does not end.
inline const char16_t* InstructionEnd(const char16_t* p, const char16_t* end) {
  const char16_t* const target = p + 2;
  const char16_t* q = NameEnd(target, end);
  if (!q) return nullptr;
  if (q - target == 3 && (target[0] | 0x20) == u'x' && (target[1] | 0x20) == u'm' && (target[2] | 0x20) == u'l')
    return nullptr;
  if (StartsWith(q, end, u"?>")) return q + 2;
  if (q >= end || !IsS(*q)) return nullptr;
  q = FindMarker(q, end, u"?>");
  return q ? q + 2 : nullptr;
}

// The end of a value "=", white space and a quoted name or keyword of the
// XML declaration at p (p after the pseudo-attribute's name); the value's
// place in *value. Null when it does not have that form.
inline const char16_t* PseudoValue(const char16_t* p, const char16_t* end, std::u16string_view* value) {
  p = SkipS(p, end);
  if (p >= end || *p != u'=') return nullptr;
  p = SkipS(p + 1, end);
  if (p >= end || (*p != u'"' && *p != u'\'')) return nullptr;
  const char16_t* const close = markup_scan::FindUnit(p + 1, end, *p);
  if (!close) return nullptr;
  *value = std::u16string_view(p + 1, static_cast<size_t>(close - p - 1));
  return close + 1;
}

// The end of the XML declaration whose "<?xml" and white space are at p, in
// the usual form: version "1.0", an encoding name, a standalone "yes" or
// "no"; null for any other.
inline const char16_t* DeclarationEnd(const char16_t* p, const char16_t* end) {
  std::u16string_view value;
  const char16_t* q = SkipS(p + 5, end);
  if (!StartsWith(q, end, u"version") || !(q = PseudoValue(q + 7, end, &value)) || value != u"1.0") return nullptr;
  const char16_t* r = SkipS(q, end);
  if (r > q && StartsWith(r, end, u"encoding")) {
    if (!(q = PseudoValue(r + 8, end, &value)) || value.empty() || value[0] >= 128 ||
        !((value[0] | 0x20) >= u'a' && (value[0] | 0x20) <= u'z'))
      return nullptr;
    for (char16_t c : value)
      if (c >= 128 || !(kNames.rest[c] && c != u':')) return nullptr;
    r = SkipS(q, end);
  }
  if (r > q && StartsWith(r, end, u"standalone")) {
    if (!(q = PseudoValue(r + 10, end, &value)) || (value != u"yes" && value != u"no")) return nullptr;
    r = SkipS(q, end);
  }
  return StartsWith(r, end, u"?>") ? r + 2 : nullptr;
}

// Passes over white space, comments and processing instructions from p:
// where they end (at the end of the text or before anything else), or null
// for one that is not taken.
inline const char16_t* MiscEnd(const char16_t* p, const char16_t* end) {
  while (true) {
    p = SkipS(p, end);
    if (StartsWith(p, end, u"<!--"))
      p = CommentEnd(p, end);
    else if (StartsWith(p, end, u"<?"))
      p = InstructionEnd(p, end);
    else
      return p;
    if (!p) return nullptr;
  }
}

// The attribute names of one start tag are compared with each other as
// they come, up to this many; a tag of more has them compared through a
// table once it ends, so a root with a million namespace declarations costs no
// more than its length.
constexpr size_t kComparedAsTheyCome = 16;

// True when no two of the names are the same: each is looked up in an open
// table twice as large as there are names, whose slots hold a name's hash
// beside its place, so that only names of the same hash are compared.
bool AllDifferent(const std::vector<std::u16string_view>& names) {
  const size_t nSlots = std::bit_ceil(2 * names.size());
  std::vector<uint64_t> slots(nSlots, 0);  // the hash's high half, the place + 1; 0 is free
  const std::hash<std::u16string_view> hash;
  for (uint32_t i = 0; i < names.size(); ++i) {
    const uint64_t h = hash(names[i]);
    const uint64_t tag = h & 0xFFFFFFFF00000000u;
    size_t at = h & (nSlots - 1);
    for (; slots[at]; at = (at + 1) & (nSlots - 1))
      if ((slots[at] & 0xFFFFFFFF00000000u) == tag && names[(slots[at] & 0xFFFFFFFFu) - 1] == names[i]) return false;
    slots[at] = tag | (i + 1);
  }
  return true;
}

}  // namespace

bool CMarkup::x_ParseWellFormed(int32_t* piPosTop, int32_t* pnTopStart) {
  const char16_t* const d = m_strDoc.data();
  const char16_t* const end = d + m_strDoc.size();
  const char16_t* p = d;
  if (p < end && *p == u'\xFEFF') ++p;  // a byte-order mark
  if (StartsWith(p, end, u"<?xml") && p + 5 < end && IsS(p[5]) && !(p = DeclarationEnd(p, end))) return false;
  p = MiscEnd(p, end);
  if (!p || p >= end || *p != u'<') return false;

  std::vector<ParseFrame> stack;
  std::vector<std::u16string_view> names;  // the attribute names of one start tag
  int32_t iPosTop = 0;
  // p is on the "<" of a start tag; the text that follows an element's
  // start tag, or an end tag, is read in the loop below.
  while (true) {
    // A start tag: its name, then attributes, each after white space, each
    // name once, each value quoted, without "<" and with references only
    // of the kinds above.
    const char16_t* const pTag = p;
    const char16_t* const pName = p + 1;
    const char16_t* q = NameEnd(pName, end);
    if (!q) return false;
    names.clear();
    bool bEmpty = false;
    while (true) {
      if (q >= end) return false;
      if (*q == u'>') break;
      if (*q == u'/') {
        if (q + 1 >= end || q[1] != u'>') return false;
        bEmpty = true;
        ++q;
        break;
      }
      if (!IsS(*q)) return false;
      q = SkipS(q, end);
      if (q < end && (*q == u'>' || *q == u'/')) continue;
      const char16_t* const pAttrib = q;
      if (!(q = NameEnd(q, end))) return false;
      const std::u16string_view name(pAttrib, static_cast<size_t>(q - pAttrib));
      if (names.size() < kComparedAsTheyCome && std::find(names.begin(), names.end(), name) != names.end())
        return false;
      names.push_back(name);
      q = SkipS(q, end);
      if (q >= end || *q != u'=') return false;
      q = SkipS(q + 1, end);
      if (q >= end || (*q != u'"' && *q != u'\'')) return false;
      const char16_t quote = *q++;
      while (true) {
        q = FindAny3(q, end, quote, u'<', u'&');
        if (!q || *q == u'<') return false;
        if (*q == quote) break;
        const size_t nRef = ReferenceLength(q, end);
        if (!nRef) return false;
        q += nRef;
      }
      ++q;
    }
    // q is on the tag's ">". Each attribute name once.
    if (names.size() > kComparedAsTheyCome && !AllDifferent(names)) return false;
    if (stack.size() >= markup::kMaxElementDepth) return false;  // expat refuses it by name
    if (m_iPosFree == m_aPos.GetSize()) x_AllocPosArray();
    const int32_t iPos = m_iPosFree++;
    int32_t iPosParent = 0;
    if (stack.empty()) {
      iPosTop = iPos;
      *pnTopStart = static_cast<int32_t>(pTag - d);
    } else {
      ParseFrame& parent = stack.back();
      iPosParent = parent.iPos;
      if (parent.iPosLastChild)
        m_aPos.SetNext(parent.iPosLastChild, iPos);
      else
        parent.iPosFirstChild = iPos;
      parent.iPosLastChild = iPos;
    }
    const int32_t nStart = static_cast<int32_t>(pTag - d);
    const int32_t nEnd = static_cast<int32_t>(q - d);
    p = q + 1;
    if (bEmpty) {
      m_aPos.Init(iPos, ElemPos{nStart, nEnd, nEnd - 1, nEnd, iPosParent, 0, 0});
      if (stack.empty()) break;
    } else {
      stack.push_back(ParseFrame{iPos, iPosParent, nStart, nEnd, 0, static_cast<int32_t>(pName - d),
                                 static_cast<int32_t>(NameEnd(pName, end) - pName), 0, 0});
    }

    // The content up to the next start tag, or the end of the top element.
    bool bStartTag = false;
    while (!bStartTag) {
      const char16_t* r = FindAny3(p, end, u'<', u'&', u']');
      if (!r) return false;  // the text ends inside an element
      if (*r == u'&') {
        const size_t nRef = ReferenceLength(r, end);
        if (!nRef) return false;
        p = r + nRef;
        continue;
      }
      if (*r == u']') {
        if (StartsWith(r, end, u"]]>")) return false;
        p = r + 1;
        continue;
      }
      if (r + 1 >= end) return false;
      switch (r[1]) {
        case u'/': {
          // The end tag of the element open last: its name, white space and ">".
          const ParseFrame frame = stack.back();
          const char16_t* const pEndName = r + 2;
          const char16_t* e = NameEnd(pEndName, end);
          if (!e || e - pEndName != frame.nNameLength ||
              !markup_scan::SameUnits(pEndName, d + frame.nNameStart, static_cast<size_t>(frame.nNameLength)))
            return false;
          e = SkipS(e, end);
          if (e >= end || *e != u'>') return false;
          m_aPos.Init(frame.iPos, ElemPos{frame.nStartTagStart, frame.nStartTagEnd, static_cast<int32_t>(r - d),
                                          static_cast<int32_t>(e - d), frame.iPosParent, frame.iPosFirstChild, 0});
          stack.pop_back();
          p = e + 1;
          if (stack.empty()) {
            // After the top element: nothing but white space, comments and
            // processing instructions.
            if (MiscEnd(p, end) != end) return false;
            *piPosTop = iPosTop;
            return true;
          }
          break;
        }
        case u'!':
          if (StartsWith(r, end, u"<!--")) {
            p = CommentEnd(r, end);
          } else if (StartsWith(r, end, u"<![CDATA[")) {
            p = FindMarker(r + 9, end, u"]]>");
            if (p) p += 3;
          } else {
            return false;
          }
          if (!p) return false;
          break;
        case u'?':
          if (!(p = InstructionEnd(r, end))) return false;
          break;
        default:
          p = r;
          bStartTag = true;
      }
    }
  }
  // The top element was an empty element.
  if (MiscEnd(p, end) != end) return false;
  *piPosTop = iPosTop;
  return true;
}
