/*
 * Defines the one run-wide Cartridge record that every cartridge writer shares.
 */
#include "map/core/cartridge_output.h"

CartridgeOutput Cartridge;
