/*
 * Defines the one DriverSettings object that the header declares extern.
 */
#include "map/core/run_settings.h"

DriverSettings Settings;
