#pragma once

#include "core/indexmaps.h"

// Registers the metatypes and stream operators of every value type that travels
// inside a QVariant into a file. Called once by main and by every test before
// anything is read or written.
void registerStreamTypes();
