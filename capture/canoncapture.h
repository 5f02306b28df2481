#pragma once

#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtGui/QImage>

#include <memory>

class CanonCapturePrivate;

// The still camera: the driver's set-up, the connected cameras and the one
// in use. Main thread.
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

    // The connected cameras' descriptions, in the driver's order.
    QStringList cameraList() const;

public Q_SLOTS:
    // Closes the session and lets the camera go; always true.
    bool destroy();

public:
    bool closeSession();

Q_SIGNALS:
    void cameraListChanged();
    void viewfinderImageChanged(QImage image);
    void imageDownloaded(QImage image);

private:
    std::unique_ptr<CanonCapturePrivate> d;
};

// The process-wide driver set-up: made by the first successful instance().
class CanonSdk
{
public:
    static CanonSdk *instance();
};
