#pragma once

#include <string>

// Anything that can say what it is called: observers and registries use it in
// their trace lines (registries answer with their class name).
class CFNamedObject
{
public:
    virtual ~CFNamedObject() = default;
    virtual std::string name() const = 0;
};
