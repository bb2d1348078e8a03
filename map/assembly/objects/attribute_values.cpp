/*
 * Reads and writes chart-object attribute values through the model's FindAttr, GetAttr and
 * SetAttr, shaping the bytes by the catalogue type that AttrDictEntry gives for the code. GetBytes
 * is the one reader: GetText, GetList and GetNumber trim or convert its result. The setters build
 * the byte form each type expects before handing it to SetAttr.
 */
#include "map/assembly/objects/attribute_values.h"

#include <cstring>

#include "map/chartdata/chart_catalogues.h"

namespace attrval {

std::vector<uint8_t> GetBytes(const ChartObject* object, uint16_t code) {
  if (!FindAttr(object, code)) return {};
  // GetAttr is given 4 bytes less than the buffer holds, so the zeroed tail gives strlen below a
  // terminator inside the buffer.
  std::vector<uint8_t> buffer(65540, 0);
  GetAttr(object, code, buffer.data(), buffer.size() - 4);
  size_t size = 4;
  // Lengths by type: aBYTE is 1 byte, aSTRING is its text plus the zero, aCMPLX is 3 leading bytes
  // then a text, and aLIST is a count byte plus that many values. Any other type keeps 4 bytes.
  // For example, an aLIST whose first byte is 3 gives 4 bytes.
  switch (AttrDictEntry(code).type) {
    case aBYTE:
      size = 1;
      break;
    case aSTRING:
      size = std::strlen(reinterpret_cast<const char*>(buffer.data())) + 1;
      break;
    case aCMPLX:
      size = 3 + std::strlen(reinterpret_cast<const char*>(buffer.data() + 3)) + 1;
      break;
    case aLIST:
      size = 1u + buffer[0];
      break;
    default:
      break;
  }
  buffer.resize(size);
  return buffer;
}

std::string GetText(const ChartObject* object, uint16_t code) {
  std::vector<uint8_t> v = GetBytes(object, code);
  if (v.empty()) return {};
  // The text of an aCMPLX value starts after its 3 leading bytes.
  const size_t start = AttrDictEntry(code).type == aCMPLX ? 3 : 0;
  if (v.size() <= start) return {};
  return std::string(reinterpret_cast<const char*>(v.data() + start));
}

std::vector<uint8_t> GetList(const ChartObject* object, uint16_t code) {
  std::vector<uint8_t> v = GetBytes(object, code);
  if (v.empty() || AttrDictEntry(code).type != aLIST) return {};
  return std::vector<uint8_t>(v.begin() + 1, v.end());
}

bool GetNumber(const ChartObject* object, uint16_t code, double& value) {
  std::vector<uint8_t> v = GetBytes(object, code);
  if (v.empty()) return false;
  switch (AttrDictEntry(code).type) {
    case aBYTE:
      value = v[0];
      return true;
    case aLONG: {
      int32_t n;
      std::memcpy(&n, v.data(), 4);
      value = n;
      return true;
    }
    case aWORD10:
    // aWORD10 is read as the same 4-byte float as aFLOAT.
    case aFLOAT: {
      float f;
      std::memcpy(&f, v.data(), 4);
      value = f;
      return true;
    }
    case aLIST:
      // A list whose count is 0 holds no number; otherwise its first value is returned.
      if (v[0] == 0) return false;
      value = v[1];
      return true;
    default:
      return false;
  }
}

int SetText(ChartObject* object, uint16_t code, const std::string& text) {
  if (AttrDictEntry(code).type == aCMPLX) {
    std::string v(3, '\0');
    v += text;
    return SetAttr(object, code, v.c_str());
  }
  return SetAttr(object, code, text.c_str());
}

int SetNumber(ChartObject* object, uint16_t code, double value) {
  uint8_t bytes[8] = {};
  switch (AttrDictEntry(code).type) {
    case aBYTE:
      bytes[0] = static_cast<uint8_t>(static_cast<int32_t>(value));
      break;
    case aLONG: {
      const int32_t n = static_cast<int32_t>(value);
      std::memcpy(bytes, &n, 4);
      break;
    }
    case aLIST:
      bytes[0] = 1;
      bytes[1] = static_cast<uint8_t>(static_cast<int32_t>(value));
      break;
    case aSTRING: {
      // A number stored into a text attribute becomes its truncated decimal text, so 12.7 becomes
      // "12".
      const std::string t = std::to_string(static_cast<long>(value));
      return SetAttr(object, code, t.c_str());
    }
    // aWORD10, aFLOAT and every other type get a 4-byte float.
    default: {
      const float f = static_cast<float>(value);
      std::memcpy(bytes, &f, 4);
      break;
    }
  }
  return SetAttr(object, code, bytes);
}

int SetList(ChartObject* object, uint16_t code, const std::vector<uint8_t>& values) {
  std::vector<uint8_t> v;
  // The count byte goes ahead of the values, which is the form GetList strips again.
  v.push_back(static_cast<uint8_t>(values.size()));
  v.insert(v.end(), values.begin(), values.end());
  return SetAttr(object, code, v.data());
}

}  // namespace attrval
