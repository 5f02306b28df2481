#pragma once

// Sets a flag when it is destroyed: held by a callback, it tells whether the
// callback was freed, and when.
class DestructionProbe
{
public:
    explicit DestructionProbe(bool *gone) : m_gone(gone) {}
    ~DestructionProbe() { *m_gone = true; }
    DestructionProbe(const DestructionProbe &) = delete;
    DestructionProbe &operator=(const DestructionProbe &) = delete;

private:
    bool *m_gone;
};
