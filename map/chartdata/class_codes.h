// Object class codes by acronym, from the source object catalogue.
#pragma once
#include <cstdint>
#include <string>

// The class code whose catalogue acronym equals the text, ignoring case;
// 65535 when no class has it.
uint16_t FindObjectClassCode(const std::string& acronym);
