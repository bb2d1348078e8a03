// Plain readings of a document's names, attributes and texts, written from
// the rules of the format one character at a time, for the tests and the
// fuzz target to hold CMarkup's readings against. Nothing here is shared
// with CMarkup's own scanner.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace plain {

inline bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

inline bool IsDelimiter(char16_t c) {
  return c == 0 || IsSpace(c) || std::u16string_view(u"<>=\\/?!").find(c) != std::u16string_view::npos;
}

struct Token {
  size_t first = 0;
  size_t length = 0;
  bool quoted = false;
};

// The token at *pos, after white space: a quoted value (to its closing
// quote or the end of the text), one delimiter, or a run of other
// characters. *pos moves past it. False when only white space is left.
inline bool NextToken(std::u16string_view doc, size_t* pos, Token* t) {
  size_t i = *pos;
  while (i < doc.size() && IsSpace(doc[i])) ++i;
  if (i >= doc.size()) {
    *pos = doc.size();
    return false;
  }
  const char16_t c = doc[i];
  if (c == u'"' || c == u'\'') {
    const size_t close = doc.find(c, i + 1);
    const size_t end = close == std::u16string_view::npos ? doc.size() : close;
    *t = Token{i + 1, end - (i + 1), true};
    *pos = close == std::u16string_view::npos ? doc.size() : close + 1;
    return true;
  }
  size_t j = i + 1;
  if (!IsDelimiter(c))
    while (j < doc.size() && !IsDelimiter(doc[j])) ++j;
  *t = Token{i, j - i, false};
  *pos = j;
  return true;
}

// A token matches a name that equals it, or that goes on after it with a
// space, "=", "/" or "[".
inline bool Matches(std::u16string_view token, std::u16string_view name) {
  if (token.size() > name.size() || name.substr(0, token.size()) != token) return false;
  if (token.size() == name.size()) return true;
  const char16_t c = name[token.size()];
  return c == u' ' || c == u'=' || c == u'/' || c == u'[';
}

// The name of the element whose start tag opens at the "<" at tag: its
// first token (a quoted one without its quotes).
inline std::u16string Name(std::u16string_view doc, size_t tag) {
  size_t pos = tag + 1;
  Token t;
  if (!NextToken(doc, &pos, &t)) return std::u16string();
  return std::u16string(doc.substr(t.first, t.length));
}

// The value of attribute name, as written, of the element whose start tag
// opens at the "<" at tag; false when it has none. After the element's name
// the tokens are read in turn: "/", ">" or "?" ends the attributes, "="
// passes, a quoted token two tokens after a name that matches is the
// value, and any other token is a name.
inline bool RawAttrib(std::u16string_view doc, size_t tag, std::u16string_view name, std::u16string* value) {
  size_t pos = tag + 1;
  Token t;
  if (name.empty() || !NextToken(doc, &pos, &t)) return false;
  int count = 0;
  int found = -1;
  while (NextToken(doc, &pos, &t)) {
    const std::u16string_view text = doc.substr(t.first, t.length);
    if (!t.quoted && (text == u"/" || text == u">" || text == u"?")) return false;
    ++count;
    if (t.quoted) {
      if (found > 0 && count == found + 2) {
        *value = std::u16string(text);
        return true;
      }
      continue;
    }
    if (text == u"=") continue;
    if (Matches(text, name)) found = count;
  }
  return false;
}

// The text an XML reader reads: each CR LF, and each CR on its own, is a
// line feed.
inline std::u16string LineEnds(std::u16string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'\r') {
      out += text[i];
      continue;
    }
    out += u'\n';
    if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
  }
  return out;
}

// The entities a document declares: name, replacement text.
using Entities = std::map<std::u16string, std::u16string, std::less<>>;

// Text with its references replaced: the five named ones, "&#" with
// decimal digits, or "x" and hexadecimal digits (any number of them), then
// ";", when the value is a character (not 0, no surrogate, at most
// U+10FFFF; past U+FFFF as a surrogate pair), and "&", a declared entity's
// name and ";" by its replacement text, itself read the same way. Any
// other "&" stays. In an attribute value (attrib) a tab, line feed or
// carriage return that stands as it is, in the text or in a replacement
// text, is a space; one a character reference gives stays.
inline std::u16string Unescape(std::u16string_view text, const Entities& entities = {}, bool attrib = false) {
  static const struct {
    std::u16string_view entity;
    char16_t c;
  } kNamed[] = {{u"&lt;", u'<'}, {u"&amp;", u'&'}, {u"&gt;", u'>'}, {u"&apos;", u'\''}, {u"&quot;", u'"'}};
  auto digitOf = [](char16_t c, bool hex) -> int {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (hex && c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (hex && c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
  };
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != u'&') {
      const char16_t c = text[i++];
      out += attrib && (c == u'\t' || c == u'\n' || c == u'\r') ? u' ' : c;
      continue;
    }
    bool replaced = false;
    for (const auto& e : kNamed) {
      if (text.substr(i, e.entity.size()) == e.entity) {
        out += e.c;
        i += e.entity.size();
        replaced = true;
        break;
      }
    }
    if (replaced) continue;
    if (i + 1 < text.size() && text[i + 1] == u'#') {
      const bool hex = i + 2 < text.size() && text[i + 2] == u'x';
      size_t j = i + (hex ? 3 : 2);
      const size_t first = j;
      // Leading zeros count for nothing; the other digits give the value,
      // and more than seven of them are past every character.
      while (j < text.size() && text[j] == u'0') ++j;
      uint64_t value = 0;
      size_t significant = 0;
      for (; j < text.size() && digitOf(text[j], hex) >= 0; ++j, ++significant)
        if (significant < 8) value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digitOf(text[j], hex));
      if (j > first && j < text.size() && text[j] == u';' && significant <= 7 && value != 0 && value <= 0x10FFFF &&
          (value < 0xD800 || value > 0xDFFF)) {
        if (value >= 0x10000) {
          out += static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
          out += static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF));
        } else {
          out += static_cast<char16_t>(value);
        }
        i = j + 1;
        continue;
      }
    }
    const size_t semi = text.find(u';', i);
    if (semi != std::u16string_view::npos) {
      const auto it = entities.find(text.substr(i + 1, semi - i - 1));
      if (it != entities.end()) {
        out += Unescape(it->second, entities, attrib);
        i = semi + 1;
        continue;
      }
    }
    out += u'&';
    ++i;
  }
  return out;
}

// Where the node that starts with "<!" or "<?" at lt ends (the character
// after it), npos when it does not: a processing instruction at the first
// "?>", a CDATA section (any "<![") at the first "]]>", a comment ("<!-")
// at the first "-->", each searched from the "<"; a declaration at the
// first ">" token outside its brackets, quoted tokens passed over.
inline size_t NodeEnd(std::u16string_view doc, size_t lt) {
  auto after = [&](std::u16string_view marker) {
    const size_t at = doc.find(marker, lt);
    return at == std::u16string_view::npos ? at : at + marker.size();
  };
  if (doc.substr(lt, 2) == u"<?") return after(u"?>");
  if (doc.substr(lt, 3) == u"<![") return after(u"]]>");
  if (doc.substr(lt, 3) == u"<!-") return after(u"-->");
  size_t pos = lt + 2;
  int depth = 0;
  Token t;
  while (NextToken(doc, &pos, &t)) {
    if (t.quoted) continue;
    const std::u16string_view text = doc.substr(t.first, t.length);
    for (char16_t c : text) depth += c == u'[' ? 1 : c == u']' ? -1 : 0;
    if (text == u">" && depth <= 0) return pos;
  }
  return std::u16string_view::npos;
}

// The text of an element whose content lies between content and end (the
// "<" of its end tag), which has no child elements: the runs of text
// unescaped, and at each "<" a node, which the content of a parsed element
// holds only of these kinds: a CDATA section ("<![CDATA[") gives its
// content as it stands; comments, processing instructions, other "<!["
// sections and declarations give nothing.
inline std::u16string Text(std::u16string_view doc, size_t content, size_t end, const Entities& entities = {}) {
  std::u16string out;
  size_t i = content;
  while (i < end) {
    size_t lt = doc.find(u'<', i);
    if (lt == std::u16string_view::npos || lt > end) lt = end;
    out += Unescape(doc.substr(i, lt - i), entities);
    if (lt == end) break;
    const size_t after = NodeEnd(doc, lt);
    if (after == std::u16string_view::npos || after > end || (doc[lt + 1] != u'!' && doc[lt + 1] != u'?')) {
      out += Unescape(doc.substr(lt, end - lt), entities);
      break;
    }
    if (doc.substr(lt, 9) == u"<![CDATA[") out += doc.substr(lt + 9, after - 3 - (lt + 9));
    i = after;
  }
  return out;
}

}  // namespace plain
