// The fatal-exit routines of Map and the keyword lookup the dictionary
// loaders use. Every fatal end of a run leaves through FatalExit.
#pragma once
#include <string>

// Prints the fixed text and ends the process with exit code 1.
[[noreturn]] void FatalExit();
// Prints "Error: <text>" and ends through FatalExit.
[[noreturn]] void FatalError(const std::string& text);
// Index of the first word of the null-terminated table equal to word
// (case-sensitive); a missing word ends the run through FatalError.
int LookupKeyword(const char* const* table, const char* word);
