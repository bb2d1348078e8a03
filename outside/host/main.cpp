// xpcomhost: stands in for the main application. Loads a component
// library, creates an object by contract ID and calls one method by name:
//
//   xpcomhost <library> <contract ID> <method> [arguments...]
//
// It prints the out result in decimal, or the out text in UTF-8, followed by
// a line end, as the last line of its standard output: the programs a
// component runs share that output (it passes through an OutputRelay), and
// when they left a line unended the answer starts a line of its own. Exit
// code 0 when the method returned NS_OK and its answer is written, 1 when it
// returned a failure status (printed to standard error), 2 when the
// library, the contract ID, the method or its arguments were not usable, 3
// when the answer could not be written (standard output on a full disk): a
// caller reads the last line of the output as the answer, and without it
// would take a line of the programs a component ran for one.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "component_host.h"
#include "output_relay.h"
#include "platform/files.h"

int main(int argc, char** argv) {
  plat::WritesFailPastTheFileSizeLimit();
  if (argc < 4) {
    std::fprintf(stderr, "usage: xpcomhost <library> <contract ID> <method> [arguments...]\n");
    return 2;
  }
  // Before any component is loaded: the relay is a process of its own,
  // made while the host holds nothing but its standard files.
  host::OutputRelay relay;
  host::ComponentHost components;
  std::string error;
  if (!components.Load(argv[1], &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  void* p = nullptr;
  nsresult rv = components.CreateInstanceByContractID(argv[2], nullptr, nsISupports::kIID, &p);
  if (NS_FAILED(rv) || !p) {
    std::fprintf(stderr, "can not create %s: 0x%08X\n", argv[2], static_cast<unsigned>(rv));
    return 2;
  }
  nsISupports* object = static_cast<nsISupports*>(p);
  std::vector<std::string> args(argv + 4, argv + argc);
  nsresult status = NS_OK;
  std::string printed;
  bool called = host::CallMethod(object, argv[3], args, &status, &printed, &error);
  object->Release();
  if (!called) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  if (NS_FAILED(status)) {
    std::fprintf(stderr, "%s returned 0x%08X\n", argv[3], static_cast<unsigned>(status));
    return 1;
  }
  // The answer stands alone on its line, whatever was printed before it.
  const char* lineStart = relay.Finish() ? "" : "\n";
  // A write error may show only when the buffered answer goes out.
  if (std::printf("%s%s\n", lineStart, printed.c_str()) < 0 || std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "can not write the answer of %s: %s\n", argv[3], std::strerror(errno));
    return 3;
  }
  return 0;
}
