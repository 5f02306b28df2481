#pragma once

// The main window's offer to code that creates or deletes GL objects outside
// a paint (a visual acquiring or releasing its source): finish the GL work of
// the last drawn frame and make the context that every view shares current.
// The main window installs itself with CFInstallable<SharedGlContext>; without
// one (tests, start-up) the caller goes on in whatever context is current.
class SharedGlContext
{
public:
    virtual ~SharedGlContext() = default;
    virtual void finishGlAndMakeSharedContextCurrent() = 0;
};
