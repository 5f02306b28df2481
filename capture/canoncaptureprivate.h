#pragma once

#include "platform/camerasdk/edsdk.h"

#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QVariant>
#include <QtGui/QImage>

class CanonCapture;

// The still camera's private half: the camera in use, its flags, the last
// live-view frame, the caches of property values and descriptions, the
// download of a file from the camera's card, and the driver's event
// handlers. Lives on the main thread: the caches are read and written there
// only. downloadImage touches no member and may run on the driver's event
// thread.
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

    // Read from the camera now, the caches untouched; invalid on failure.
    QVariant getProperty(EdsPropertyID id) const;

    // The cached values, 0 when the camera has not reported them.
    quint32 evfMode() const;
    quint32 evfOutputDevice() const;
    quint32 saveTo() const;

    // kEdsPropID_Unknown refreshes the list the capture watches, in order:
    // AE mode, Tv, Av, ISO, metering, exposure compensation, image quality
    // and 0x50E.
    static const EdsPropertyID RefreshList[8];

    // The driver's handlers; the context is the owning CanonCapture. Called
    // on the driver's event thread; each returns EDS_ERR_OK.
    static EdsError handleObjectEvent(EdsUInt32 event, EdsBaseRef item, EdsVoid *context);
    static EdsError handlePropertyEvent(EdsUInt32 event, EdsPropertyID property, EdsUInt32 parameter,
                                        EdsVoid *context);
    static EdsError handleStateEvent(EdsUInt32 event, EdsUInt32 data, EdsVoid *context);
    // The context is unused: every live CanonCapture hears of the camera.
    static EdsError handleCameraAdded(EdsVoid *context);

public Q_SLOTS:
    // Refresh the value and the description caches from the camera; the
    // failing call's code, else EDS_ERR_OK.
    EdsError updateProperty(EdsPropertyID propertyID);
    EdsError updatePropertyDesc(EdsPropertyID propertyID);

public:
    // The camera in use; null until set up. Released by the destructor.
    EdsCameraRef camera = nullptr;
    bool isLegacy = false;
    bool sessionOpen = false;
    QImage viewfinderImage;
    QMap<EdsPropertyID, EdsPropertyDesc> propertyDescs;
    QMap<EdsPropertyID, QVariant> properties;
    CanonCapture *q = nullptr;

private:
    quint32 cached(EdsPropertyID id) const;
};
