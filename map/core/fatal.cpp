/*
 * Fatal ends of a run: each path prints a message to standard output and exits with code 1, and a
 * missing keyword ends the run.
 */
#include "map/core/fatal.h"

#include <cstdio>
#include <cstring>

#include "platform/exit.h"

void FatalExit() {
  std::printf("There has been happened an irregular condition that has terminated the program. Contact the author.\n");
  plat::Exit(1);
}

void FatalError(const std::string& text) {
  std::printf("Error: %s\n", text.c_str());
  FatalExit();
}

// The table must end with a null entry, or the search reads past its last word.
int LookupKeyword(const char* const* table, const char* word) {
  for (int i = 0; table[i] != nullptr; ++i)
    if (std::strcmp(table[i], word) == 0) return i;
  // FatalError never returns, so no return is needed after the loop.
  FatalError(std::string("Variabile not found: ") + word + "\n");
}
