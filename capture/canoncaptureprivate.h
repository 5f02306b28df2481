#pragma once

#include "platform/camerasdk/edsdk.h"

#include <QtCore/QObject>
#include <QtGui/QImage>

class CanonCapture;

// The still camera's private half: the camera in use, its session flag, the
// last live-view frame, and the download of a file from the camera's card.
// Lives on the main thread; downloadImage touches no member and may run on
// the driver's event thread.
class CanonCapturePrivate : public QObject
{
    Q_OBJECT

public:
    explicit CanonCapturePrivate(CanonCapture *owner);
    ~CanonCapturePrivate() override;

    // The file behind item, decoded with the format found in its bytes, and
    // deleted from the card afterwards when deleteAfterDownload is set. A
    // null image when anything fails (each failure is a warning).
    QImage downloadImage(EdsDirectoryItemRef item, bool deleteAfterDownload) const;

    // The camera in use; null until set up. Released by the destructor.
    EdsCameraRef camera = nullptr;
    bool isLegacy = false;
    bool sessionOpen = false;
    QImage viewfinderImage;
    CanonCapture *q = nullptr;
};
