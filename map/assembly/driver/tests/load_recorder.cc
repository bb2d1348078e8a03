// Test stand-in for Load.exe: writes its arguments, one per line, to
// "LoadArgs.txt" in the current folder and exits with 0.
#include <cstdio>

int main(int argc, char** argv) {
  FILE* f = std::fopen("LoadArgs.txt", "wb");
  if (!f) return 1;
  for (int i = 1; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
  std::fclose(f);
  return 0;
}
