#pragma once

class Document;
class QRectF;
class QSizeF;

// Where the media and the place of a new surface come from when the program
// has a main window: the window installs itself
// (CFInstallable<NewSurfaceVisual>) while it lives, and the document asks
// it; without one, a new surface shows the default media, and surfaces that
// are placed in the preview (3D surfaces) are not added. Main thread only.
class NewSurfaceVisual
{
public:
    virtual ~NewSurfaceVisual() = default;

    // The visual id a new surface of the document shows; -1 for none.
    virtual int visualIdForNewSurface(const Document &document) const = 0;
    // The part of the preview a new surface of the document is centred in,
    // in preview scene coordinates, and the size of the preview scene's stage
    // rectangle (with the media ratio). False without a preview view.
    virtual bool previewPlacement(const Document &document, QRectF *visible, QSizeF *stageSize) const = 0;
};
