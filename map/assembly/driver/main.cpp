/*
 * Calls plat::WritesFailPastTheFileSizeLimit first, then returns MapMain's result.
 */
#include "map/assembly/driver/driver.h"
#include "platform/files.h"

int main(int argc, char** argv) {
  plat::WritesFailPastTheFileSizeLimit();
  return MapMain(argc, argv);
}
