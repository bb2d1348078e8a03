// The attribute encoder: packs one attribute value of a chart object into an
// element's bit buffer, by the data-dictionary packing of its code (value
// bits, conversion, count bits, value type, offset) and the chart-model type
// of the value. A few codes have packings of their own.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "map/core/bitwriter.h"

struct ChartObject;

// Conversions: the operation a reader applies to the stored number.
enum Conversion : uint8_t { AS_IS = 0, DIV_10, DIV_100, MUL_10, MUL_100, MUL_2, MUL_4, EXT_RULE };
// The value type of multi-language texts in the data dictionary.
inline constexpr uint8_t kValueTypeMLString = 11;  // "eUNICODE_ML_STRING"

struct AttributeEncoding {
  uint8_t valueBits = 32;  // 1-32 (a stored 0 means 32)
  uint8_t conversion = AS_IS;
  uint8_t countBits = 0;  // width of the element count of list values
  uint8_t valueType = 0;
  int32_t offset = 0;  // subtracted from every number before conversion
};

// d = value - offset; AS_IS and EXT_RULE truncate d toward zero, the others
// give d * k + 0.5 truncated (k = 10, 100, 1/10, 1/100, 1/2, 1/4 for DIV_10
// ... MUL_4). Results outside the 32-bit range are held at its ends.
int32_t ScaleValue(uint8_t conversion, double value, int32_t offset);

// The character format (code 239) of the nine bytes t0-t8, as the
// 11-bit value H(2) S(4) I 0 J W A, most significant first.
uint32_t CharacterSpecification(const uint8_t* t);

// Writes one presence bit per code of the class's list, in list order, at
// bit positions 0, 1, 2, ... of buffer: 1 when the code is among the present
// codes. Returns the list length.
uint32_t WritePresenceBits(std::span<const uint16_t> classAttributes, uint8_t* buffer,
                           std::span<const uint16_t> presentCodes);

// The packing of an attribute code from the data dictionary: its LOCAL
// record, else its ROM record. A code in neither ends the run through
// FatalError ("Attribute %u is not in the data dictionary").
AttributeEncoding GetAttributeEncoding(uint16_t code);
// True when the LOCAL data-dictionary record of the code has the value type
// "eUNICODE_ML_STRING"; kind is 2 when the text begins with "[ML:00]", else 1.
bool IsMLStringAttribute(uint16_t code, const std::string& text, int& kind);
// The class's data-dictionary attribute codes (its LOCAL record, else its
// ROM record) in their stored order; none for a class in neither.
std::vector<uint16_t> GetObjectAttributeList(uint16_t classCode);
// WritePresenceBits with the class's attribute list; returns its length.
uint32_t WriteAttributePresenceBits(uint16_t classCode, uint8_t* buffer, std::span<const uint16_t> presentCodes);

// The folder of the TXTDSC text files (".\" unless the driver sets another).
void SetTextDescriptionFolder(const std::string& folder);
const std::string& TextDescriptionFolder();

// Builds the multi-language string of one attribute value and writes it at
// bitPosition; returns the new position. kind 2: text begins with "[ML:00]"
// and holds tagged pieces after it; kind 1: the translations come from the
// code's companion attribute when the object holds it, else the text itself
// is the English text.
uint32_t EncodeMLAttributes(const ChartObject* object, uint8_t* buffer, const std::string& text,
                            uint32_t bitPosition, uint16_t code, int kind);

// Encodes one attribute value (its bytes by chart-model type, see
// chart_model.h) at bitPosition with the given packing; mlString tells that
// the code is a multi-language attribute of the data dictionary. Returns the
// number of bits written.
// Encodes one attribute value of the object by the data dictionary's packing
// of the code and the chart-model type of the attribute; returns the number
// of bits written.
uint32_t EncodeObjectAttributes(const ChartObject* object, uint8_t* buffer, uint32_t bitPosition, const uint8_t* value,
                                uint16_t code);

uint32_t EncodeAttributeValue(const ChartObject* object, uint8_t* buffer, uint32_t bitPosition, const uint8_t* value,
                              uint16_t code, uint32_t chartType, const AttributeEncoding& encoding, bool mlString);
