// Brand sub-category (attribute 666) of fuel stations and car dealers
// (class 384), derived from the POI's name before the object is converted.
#pragma once
#include <string>

struct ChartObject;

// Exact comparison of the whole name with each row of the table; true with
// the row number counted from 1.
bool FindBrand(const std::string& name, const char* const* table, int rows, int& number);
bool FindFuelBrand(const std::string& name, int& number);
bool FindCarBrand(const std::string& name, int& number);

// Sets attribute 666 of a class-384 fuel station (category 13) or car dealer
// (category 3) whose name is a known brand. A class-384 object without a
// category prints its message and ends the run with exit code 1.
void ApplyPoiSubcatPatch(ChartObject* object);
