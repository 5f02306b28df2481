#include "capture/canoncapture.h"

#include "capture/canoncaptureprivate.h"
#include "capture/edserror.h"
#include "core/log.h"
#include "platform/camerasdk/edsdk.h"

#include <QtCore/QDebug>

namespace {

// Written on first use from the main thread only.
bool g_versionKnown = false;
int g_version = 0;
CanonSdk *g_sdk = nullptr;

} // namespace

CanonSdk *CanonSdk::instance()
{
    if (!CanonCapture::isSdkAvailable())
        return nullptr;
    if (g_sdk)
        return g_sdk;
    const EdsError error = EdsInitializeSDK();
    if (error != EDS_ERR_OK) {
        qWarning() << "Problem with Canon SDK initialization" << edsErrorToString(error);
        return nullptr;
    }
    g_sdk = new CanonSdk;
    return g_sdk;
}

bool CanonCapture::isSdkAvailable()
{
    return true;
}

int CanonCapture::packVersion(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    quint32 packed = 0;
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const int value = i < parts.size() ? parts.at(i).toInt(&ok, 10) : 0;
        if (ok)
            packed |= quint32(value) & 0xFFu;
        if (i < 3)
            packed <<= 8;
    }
    return int(packed);
}

bool CanonCapture::processWideSetup(int packedVersion)
{
    return packedVersion > 0x020AFFFF;
}

int CanonCapture::sdkVersion()
{
    if (!isSdkAvailable())
        return 0;
    if (!g_versionKnown) {
        g_version = packVersion(QString::fromLatin1(CameraSdk::libraryVersion()));
        g_versionKnown = true;
    }
    return g_version;
}

CanonCapture::CanonCapture() : d(new CanonCapturePrivate(this))
{
    if (processWideSetup(sdkVersion())) {
        CanonSdk::instance();
        return;
    }
    const EdsError error = EdsInitializeSDK();
    if (error != EDS_ERR_OK)
        qWarning() << "Problem with Canon SDK initialization" << edsErrorToString(error);
}

CanonCapture::~CanonCapture()
{
    destroy();
    if (!processWideSetup(sdkVersion())) {
        const EdsError error = EdsTerminateSDK();
        if (error != EDS_ERR_OK)
            qWarning() << "Problem with Canon SDK termination" << edsErrorToString(error);
    }
}

QStringList CanonCapture::cameraList() const
{
    QStringList names;
    EdsCameraListRef list = nullptr;
    EdsError error = EdsGetCameraList(&list);
    if (error != EDS_ERR_OK)
        qWarning() << "EdsGetCameraList returned" << edsErrorToString(error);
    EdsUInt32 count = 0;
    error = EdsGetChildCount(list, &count);
    if (error != EDS_ERR_OK)
        qWarning() << "EdsGetChildCount returned" << edsErrorToString(error);
    for (EdsUInt32 i = 0; i < count; ++i) {
        EdsCameraRef camera = nullptr;
        if (EdsGetChildAtIndex(list, EdsInt32(i), &camera) != EDS_ERR_OK)
            break;
        EdsDeviceInfo info;
        if (EdsGetDeviceInfo(camera, &info) != EDS_ERR_OK) {
            EdsRelease(camera);
            break;
        }
        names << QString::fromLatin1(info.szDeviceDescription);
        EdsRelease(camera);
    }
    if (list)
        EdsRelease(list);
    return names;
}

bool CanonCapture::destroy()
{
    qLogMsg() << "bool CanonCapture::destroy()";
    closeSession();
    if (d->camera) {
        EdsRelease(d->camera);
        d->camera = nullptr;
    }
    return true;
}

bool CanonCapture::closeSession()
{
    if (!d->sessionOpen)
        return true;
    qLogMsg() << "bool CanonCapture::closeSession()";
    if (!d->camera)
        return false;
    const EdsError error = EdsCloseSession(d->camera);
    if (error != EDS_ERR_OK) {
        qWarning() << "EdsCloseSession returned" << edsErrorToString(error);
        return false;
    }
    d->sessionOpen = false;
    return true;
}
