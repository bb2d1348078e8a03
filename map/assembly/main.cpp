/*
 * Hands the command line to MapMain and returns its status.
 */
#include "driver.h"

int main(int argc, char** argv) { return MapMain(argc, argv); }
