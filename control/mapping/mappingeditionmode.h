#pragma once

#include "core/observers.h"
#include "core/singleton.h"

// The current learn mode: 0 off, 1 MIDI, 2 keyboard, 3 DMX, 4 OSC, 5 GPIO; any
// value but 0 means learning is on. Whoever changes `mode` notifies the
// observers. Created on first use with the mode 0. Main thread only.
class MappingEditionModeVariable : public CFSingleton<MappingEditionModeVariable>,
                                   public CFObservableObject<MappingEditionModeVariable>
{
public:
    MappingEditionModeVariable() = default;
    ~MappingEditionModeVariable() override = default;

    int mode = 0;
};
