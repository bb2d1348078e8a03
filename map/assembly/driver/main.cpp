#include "map/assembly/driver/driver.h"

int main(int argc, char** argv) { return MapMain(argc, argv); }
