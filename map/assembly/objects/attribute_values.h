// Typed access to chart-object attribute values for the converters: the
// value bytes of an attribute as the chart model hands them out, and stores
// of texts, numbers and lists by the attribute's catalogue type.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "map/chartdata/chart_model.h"

namespace attrval {

// The value bytes (chart-model form, see chart_model.h) of a carried
// attribute, exactly as long as the value; empty when absent.
std::vector<uint8_t> GetBytes(const ChartObject* object, uint16_t code);
// The text of an "aSTRING" attribute (the text part of an "aCMPLX" one);
// empty when absent.
std::string GetText(const ChartObject* object, uint16_t code);
// The values of an "aLIST" attribute.
std::vector<uint8_t> GetList(const ChartObject* object, uint16_t code);
// The number of a numeric attribute (a byte, a long, or a float truncated
// toward zero); false when absent.
bool GetNumber(const ChartObject* object, uint16_t code, double& value);

int SetText(ChartObject* object, uint16_t code, const std::string& text);
// Stores a number by the code's catalogue type: "aBYTE", "aLONG",
// "aWORD10"/"aFLOAT", or a one-value "aLIST".
int SetNumber(ChartObject* object, uint16_t code, double value);
int SetList(ChartObject* object, uint16_t code, const std::vector<uint8_t>& values);

}  // namespace attrval
