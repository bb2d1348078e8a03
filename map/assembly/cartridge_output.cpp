/*
 * Defines the single CartridgeOutput record that the header declares extern for the whole run.
 */
#include "cartridge_output.h"

CartridgeOutput Cartridge;
