#pragma once

class Document;

// Where the media of a new surface comes from when the program has a media
// panel: the main window installs itself (CFInstallable<NewSurfaceVisual>)
// while it lives, and the document asks it; without one, a new surface shows
// the default media. Main thread only.
class NewSurfaceVisual
{
public:
    virtual ~NewSurfaceVisual() = default;

    // The visual id a new surface of the document shows; -1 for none.
    virtual int visualIdForNewSurface(const Document &document) const = 0;
};
