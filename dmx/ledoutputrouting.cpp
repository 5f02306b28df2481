/*
 * Holds the out-of-line defaulted destructor of the abstract routing interface.
 */
#include "dmx/ledoutputrouting.h"

LedOutputRouting::~LedOutputRouting() = default;
