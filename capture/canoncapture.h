#pragma once

#include "platform/camerasdk/edsdk.h"

#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtGui/QImage>

#include <memory>

class CanonCapturePrivate;

// The still camera: the driver's set-up, the connected cameras and the one
// in use, its session and properties, shots, the newest picture on its card
// and its live view. Main thread; the signals may come from the driver's
// event thread.
class CanonCapture : public QObject
{
    Q_OBJECT

public:
    CanonCapture();
    ~CanonCapture() override;

    // The driver is linked with the program: always there on this platform.
    static bool isSdkAvailable();
    // The driver's version packed one byte per part, major first ("2.5.30"
    // gives 0x02051E00); computed once.
    static int sdkVersion();
    // "a.b.c.d" packed as above: each part's low 8 bits, a missing part or
    // one that is not a decimal number 0.
    static int packVersion(const QString &text);
    // Versions above 2.10.255.255 set the driver up once for the process.
    static bool processWideSetup(int packedVersion);
    // Tests that replace the driver: the version is read again.
    static void forgetSdkVersion();

    // The connected cameras' descriptions, in the driver's order.
    QStringList cameraList() const;
    // Lets any camera in use go and takes the one of that index, with its
    // event handlers. False when there is no such camera.
    bool setup(int index);

    // Opens the camera's session once: pictures go to the host, the
    // property caches are filled and the camera's report is logged.
    bool openSession();
    bool closeSession();
    // Read from the camera now; invalid when it cannot be read.
    QVariant getProperty(EdsPropertyID id) const;

    // Triggers a shot; the picture comes later through imageDownloaded.
    bool takePicture();
    // The last file of the last folder in DCIM on the first volume, deleted
    // from the card after the download when asked. Null on failure.
    QImage lastImage(bool deleteAfterDownload);
    bool startViewfinder();
    bool stopViewfinder();
    // One live-view frame, null when there is none.
    QImage viewfinderImage();

public Q_SLOTS:
    // Closes the session and lets the camera go; always true.
    bool destroy();

Q_SIGNALS:
    void cameraListChanged();
    void viewfinderImageChanged(QImage image);
    void imageDownloaded(QImage image);

private:
    friend class CanonCapturePrivate;
    std::unique_ptr<CanonCapturePrivate> d;
    // Whether this object set the driver up (and installed the camera-added
    // handler): its destructor undoes only what it did.
    bool m_perObjectSetup = false;
    bool m_user = false;
};

// The process-wide driver set-up: made by the first successful instance().
class CanonSdk
{
public:
    static CanonSdk *instance();
};
