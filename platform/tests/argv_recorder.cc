// Test helper: writes each argument after the first two, one per line, to the
// file named by argv[1], copies standard input after a "--stdin--" line when
// argv[2] is "stdin", and exits with the number in argv[2] otherwise.
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 3) return 99;
  FILE* f = std::fopen(argv[1], "wb");
  if (!f) return 98;
  for (int i = 3; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
  int code = 0;
  if (std::strcmp(argv[2], "stdin") == 0) {
    std::fprintf(f, "--stdin--\n");
    int c;
    while ((c = std::getchar()) != EOF) std::fputc(c, f);
    std::printf("echoed\n");
  } else {
    code = std::atoi(argv[2]);
  }
  std::fclose(f);
  return code;
}
