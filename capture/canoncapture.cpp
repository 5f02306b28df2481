/*
 * Drives a Canon camera through the EDSDK: it lists the cameras, holds one of them, opens a
 * session on demand, takes pictures, fetches the latest file from the card and reads live view
 * frames. The normal path is setup(), which takes a camera reference, then takePicture(),
 * lastImage() or startViewfinder() with viewfinderImage(), which call openSession() themselves;
 * destroy() closes the session and lets the camera go. State for the camera lives in d, where
 * accepted property writes are also cached. State for the process is the SDK version, the shared
 * CanonSdk and the list of live objects, and the version decides whether the SDK is initialised
 * once for all or once per object.
 */
#include "capture/canoncapture.h"

#include "capture/canoncaptureprivate.h"
#include "capture/edserror.h"
#include "core/log.h"

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtCore/QDebug>
#include <QtCore/QList>
#include <QtGui/QImageReader>

#include <mutex>

namespace {

// Written on first use from the main thread only.
bool g_versionKnown = false;
// Holds a value worth reading only while g_versionKnown is true; sdkVersion() fills both.
int g_version = 0;
// Stays null until an initialisation succeeds, so a failed attempt is repeated by the next
// CanonSdk::instance() call.
CanonSdk *g_sdk = nullptr;

// The live objects: the driver has one camera-added handler for the
// process, installed by the first of them and removed by the last, which
// tells every one of them.
std::mutex g_usersMutex;
// Pointers the list does not own: each object adds itself in its constructor and takes itself out
// in its destructor, under g_usersMutex.
QList<CanonCapture *> g_users;

// The properties of the camera's report, in order.
const struct {
    // Used only as the label in the log that openSession() writes; the lookup goes by id.
    const char *name;
    EdsPropertyID id;
} ReportProperties[] = {
    {"kEdsPropID_ProductName", 0x002},     {"kEdsPropID_BodyIDEx", 0x015},
    {"kEdsPropID_OwnerName", 0x004},       {"kEdsPropID_MakerName", 0x005},
    {"kEdsPropID_DateTime", 0x006},        {"kEdsPropID_FirmwareVersion", 0x007},
    {"kEdsPropID_BatteryLevel", 0x008},    {"kEdsPropID_BatteryQuality", 0x010},
    {"kEdsPropID_SaveTo", 0x00B},          {"kEdsPropID_CurrentStorage", 0x00C},
    {"kEdsPropID_ImageQuality", 0x100},    {"kEdsPropID_CurrentFolder", 0x00D},
    {"kEdsPropID_HDDirectoryStructure", 0x020}, {"kEdsPropID_LensStatus", 0x416},
    {"kEdsPropID_Artist", 0x418},          {"kEdsPropID_Copyright", 0x419},
    {"kEdsPropID_AEMode", 0x400},          {"kEdsPropID_DriveMode", 0x401},
    {"kEdsPropID_ISOSpeed", 0x402},        {"kEdsPropID_MeteringMode", 0x403},
    {"kEdsPropID_AFMode", 0x404},          {"kEdsPropID_Av", 0x405},
    {"kEdsPropID_Tv", 0x406},              {"kEdsPropID_FocalLength", 0x409},
    {"kEdsPropID_AvailableShots", 0x40A},  {"kEdsPropID_WhiteBalance", 0x106},
    {"kEdsPropID_FlashOn", 0x412},         {"kEdsPropID_FlashMode", 0x414},
};

// A write the camera accepted is what the cache holds from now on: the
// camera's event about it comes later, from its event thread, and until then
// the live view's timer would find the mode just set still off.
EdsError setUInt32(CanonCapturePrivate &d, EdsPropertyID id, EdsUInt32 value)
{
    // The size passed is that of the 32-bit value, so this helper suits only properties of that
    // width.
    const EdsError error = EdsSetPropertyData(d.camera, id, 0, sizeof value, &value);
    if (error == EDS_ERR_OK)
        d.properties.insert(id, uint(value));
    // A refused write leaves the cache as it was, and the caller decides whether the error is
    // fatal: openSession() carries on, startViewfinder() gives up.
    return error;
}

} // namespace

// Initialises the SDK on the first successful call and returns the same object from then on. Null
// means that the SDK is unavailable or did not initialise. The creation takes no lock, so calls
// must not overlap.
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
    // Created only after EdsInitializeSDK succeeded, so a non-null g_sdk also means that the SDK
    // is up.
    g_sdk = new CanonSdk;
    return g_sdk;
}

bool CanonCapture::isSdkAvailable()
{
    return true;
}

// Packs up to four dotted numbers into one int, one byte each, the first in the highest byte, so
// that versions compare as plain numbers. "2.10" becomes 0x020A0000 and "3.5.1" becomes
// 0x03050100. Parts after the fourth are ignored.
int CanonCapture::packVersion(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    quint32 packed = 0;
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        // A missing part leaves ok false, as does one that is not a number, and both count as 0 in
        // their byte.
        const int value = i < parts.size() ? parts.at(i).toInt(&ok, 10) : 0;
        if (ok)
            packed |= quint32(value) & 0xFFu;
        // Three shifts for four parts: the last part stays in the lowest byte.
        if (i < 3)
            packed <<= 8;
    }
    return int(packed);
}

bool CanonCapture::processWideSetup(int packedVersion)
{
    return packedVersion > 0x020AFFFF;
}

// Asks the library once and then answers from g_version until forgetSdkVersion() is called; 0
// stands for no SDK.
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

// Only the flag is cleared: the next sdkVersion() reads the library's version again and overwrites
// the old number.
void CanonCapture::forgetSdkVersion()
{
    g_versionKnown = false;
}

// Brings the SDK up in the way its version calls for, then joins g_users. The first object to join
// also installs the camera-added handler.
CanonCapture::CanonCapture() : d(new CanonCapturePrivate(this))
{
    if (processWideSetup(sdkVersion())) {
        CanonSdk::instance();
    } else {
        const EdsError error = EdsInitializeSDK();
        if (error != EDS_ERR_OK) {
            qWarning() << "Problem with Canon SDK initialization" << edsErrorToString(error);
            qWarning() << "Error installing CameraAddedHandler" << edsErrorToString(error);
            // Leaves before joining g_users, so an object whose own initialisation failed gets no
            // camera-added signal and does not count as first or last user.
            return;
        }
        // Tells the destructor that this object owes one EdsTerminateSDK for its EdsInitializeSDK.
        m_perObjectSetup = true;
    }
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(g_usersMutex);
        first = g_users.isEmpty();
        g_users.append(this);
        m_user = true;
    }
    // The driver is called after the lock's scope has ended, because handleCameraAdded() takes the
    // same mutex and std::mutex cannot be locked twice by one thread.
    if (first) {
        const EdsError error = EdsSetCameraAddedHandler(&CanonCapturePrivate::handleCameraAdded, &g_users);
        if (error != EDS_ERR_OK)
            qWarning() << "Error installing CameraAddedHandler" << edsErrorToString(error);
    }
}

// Undoes the setup in reverse: the camera goes first, then the handler if this was the last user,
// and the SDK itself at the end, since the calls before it still need it running.
CanonCapture::~CanonCapture()
{
    destroy();
    bool last = false;
    if (m_user) {
        std::lock_guard<std::mutex> lock(g_usersMutex);
        g_users.removeOne(this);
        last = g_users.isEmpty();
    }
    if (last) {
        const EdsError error = EdsSetCameraAddedHandler(nullptr, nullptr);
        if (error != EDS_ERR_OK)
            qWarning() << "Error de-installing CameraAddedHandler" << edsErrorToString(error);
    }
    // Matches the initialisation made by this object alone. The shared CanonSdk is left running,
    // as other objects may rely on it.
    if (m_perObjectSetup) {
        const EdsError error = EdsTerminateSDK();
        if (error != EDS_ERR_OK)
            qWarning() << "Problem with Canon SDK termination" << edsErrorToString(error);
    }
}

// Goes by g_users itself; the context pointer is only logged. The lock is held through the emits,
// so no listed object can leave the list meanwhile. A directly connected slot runs under that lock
// and must not create or destroy a CanonCapture.
EdsError CanonCapturePrivate::handleCameraAdded(EdsVoid *context)
{
    qLogMsg() << "static EdsError CanonCapturePrivate::handleCameraAdded(EdsVoid *)" << context;
    std::lock_guard<std::mutex> lock(g_usersMutex);
    for (CanonCapture *user : qAsConst(g_users))
        emit user->cameraListChanged();
    return EDS_ERR_OK;
}

QStringList CanonCapture::cameraList() const
{
    QStringList names;
    EdsCameraListRef list = nullptr;
    EdsError error = EdsGetCameraList(&list);
    if (error != EDS_ERR_OK)
        qWarning() << "EdsGetCameraList returned" << edsErrorToString(error);
    // Starts at 0, so the loop does nothing if the count cannot be read and writes nothing here.
    EdsUInt32 count = 0;
    error = EdsGetChildCount(list, &count);
    if (error != EDS_ERR_OK)
        qWarning() << "EdsGetChildCount returned" << edsErrorToString(error);
    for (EdsUInt32 i = 0; i < count; ++i) {
        EdsCameraRef camera = nullptr;
        // Stops at the first camera that fails instead of skipping it: a name's place in the list
        // is then still the index that setup() expects.
        if (EdsGetChildAtIndex(list, EdsInt32(i), &camera) != EDS_ERR_OK)
            break;
        EdsDeviceInfo info;
        if (EdsGetDeviceInfo(camera, &info) != EDS_ERR_OK) {
            EdsRelease(camera);
            break;
        }
        names << QString::fromLatin1(info.szDeviceDescription);
        // Only the description is kept, so the reference taken for this camera is given back in
        // the same pass.
        EdsRelease(camera);
    }
    if (list)
        EdsRelease(list);
    return names;
}

// Takes the camera at this index of the driver's current list, after letting go of the previous
// one. Returns false for an index outside the list or a camera whose details cannot be read. It
// opens no session; that waits for the first call that needs one.
bool CanonCapture::setup(int index)
{
    qLogMsg() << "setup Canon camera:" << index;
    destroy();
    EdsCameraListRef list = nullptr;
    EdsError error = EdsGetCameraList(&list);
    if (error != EDS_ERR_OK)
        qWarning() << "EdsGetCameraList returned" << edsErrorToString(error);
    EdsUInt32 count = 0;
    bool ok = false;
    error = EdsGetChildCount(list, &count);
    if (error != EDS_ERR_OK) {
        qWarning() << "EdsGetChildCount returned" << edsErrorToString(error);
    } else if (index >= 0 && EdsUInt32(index) < count) {
        error = EdsGetChildAtIndex(list, index, &d->camera);
        EdsDeviceInfo info;
        if (error != EDS_ERR_OK) {
            qWarning() << "EdsGetChildAtIndex returned" << edsErrorToString(error);
        } else if ((error = EdsGetDeviceInfo(d->camera, &info)) != EDS_ERR_OK) {
            qWarning() << "EdsGetDeviceInfo returned" << edsErrorToString(error);
        } else {
            // Decides in takePicture() whether the camera's controls are locked around the shot.
            d->isLegacy = info.deviceSubType == 0;
            qLogMsg() << "setup Canon camera named:" << QString::fromUtf8(info.szDeviceDescription) << "subtype:"
                      << info.deviceSubType;
            // The three handlers get this object as their context. A handler that cannot be
            // installed is only logged, and setup() still succeeds.
            error = EdsSetObjectEventHandler(d->camera, kEdsObjectEvent_All, &CanonCapturePrivate::handleObjectEvent,
                                             this);
            if (error != EDS_ERR_OK)
                qWarning() << "EdsSetObjectEventHandler returned" << edsErrorToString(error);
            error = EdsSetPropertyEventHandler(d->camera, kEdsPropertyEvent_All,
                                               &CanonCapturePrivate::handlePropertyEvent, this);
            if (error != EDS_ERR_OK)
                qWarning() << "EdsSetPropertyEventHandler returned" << edsErrorToString(error);
            error = EdsSetCameraStateEventHandler(d->camera, kEdsStateEvent_All,
                                                  &CanonCapturePrivate::handleStateEvent, this);
            if (error != EDS_ERR_OK)
                qWarning() << "EdsSetCameraStateEventHandler returned" << edsErrorToString(error);
            ok = true;
        }
    }
    // The list's reference is released here on success and failure alike; the camera has its own
    // in d->camera.
    if (list)
        EdsRelease(list);
    return ok;
}

bool CanonCapture::destroy()
{
    qLogMsg() << "bool CanonCapture::destroy()";
    // Must come before the release, since closing the session needs d->camera.
    closeSession();
    if (d->camera) {
        EdsRelease(d->camera);
        d->camera = nullptr;
    }
    return true;
}

// Does nothing when a session is already open, which is why the other methods can call it each
// time. It needs a camera from setup().
bool CanonCapture::openSession()
{
    if (d->sessionOpen)
        return true;
    qLogMsg() << "bool CanonCapture::openSession()";
    if (!d->camera) {
        qWarning() << "openSession: must first setup a camera";
        return false;
    }
    const EdsError error = EdsOpenSession(d->camera);
    if (error != EDS_ERR_OK) {
        qWarning() << "EdsOpenSession returned" << edsErrorToString(error);
        return false;
    }
    // Pictures go to the host, which has room for them.
    if (setUInt32(*d, kEdsPropID_SaveTo, kEdsSaveTo_Host) == EDS_ERR_OK) {
        // 0x7FFFFFFF free clusters of 0x1000 bytes per sector, with the reset flag set. It is
        // announced only if the camera accepted the host as destination; a refusal there does not
        // fail the session, and takePicture() tries that write again.
        const EdsCapacity capacity = {0x7FFFFFFF, 0x1000, 1};
        EdsSetCapacity(d->camera, capacity);
    }
    d->updateProperty(kEdsPropID_Unknown);
    d->updatePropertyDesc(kEdsPropID_Unknown);
    for (const auto &row : ReportProperties)
        qLogMsg() << row.name << d->getProperty(row.id).toString();
    // Set only once the destination, the property updates and the report are done; a failed
    // EdsOpenSession never gets here, so the next call tries anew.
    d->sessionOpen = true;
    return true;
}

// A session that is not open counts as closed and gives true. The flag is cleared only when the
// driver confirms.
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

QVariant CanonCapture::getProperty(EdsPropertyID id) const
{
    return d->getProperty(id);
}

// Sends the shutter command. True means that the camera accepted it, not that a picture has
// arrived.
bool CanonCapture::takePicture()
{
    qLogMsg() << "bool CanonCapture::takePicture()";
    if (!d->camera) {
        qWarning() << "takePicture: must first setup a camera";
        return false;
    }
    if (!openSession())
        return false;
    // The live view is ended before the shot; its result is not checked, so the shot is tried
    // either way.
    stopViewfinder();
    EdsError error = EDS_ERR_OK;
    if (d->saveTo() != kEdsSaveTo_Host) {
        error = setUInt32(*d, kEdsPropID_SaveTo, kEdsSaveTo_Host);
        if (error != EDS_ERR_OK)
            qWarning() << "EdsSetPropertyData kEdsPropID_SaveTo returned" << edsErrorToString(error);
    }
    bool locked = false;
    if (d->isLegacy) {
        qLogMsg() << "Locking UI";
        error = EdsSendStatusCommand(d->camera, kEdsCameraStatusCommand_UILock, 0);
        if (error != EDS_ERR_OK)
            qWarning() << "EdsSendStatusCommand UILock returned" << edsErrorToString(error);
        // Only a lock that was granted is undone below. If it was refused, the picture is still
        // attempted.
        locked = error == EDS_ERR_OK;
    }
    error = EdsSendCommand(d->camera, kEdsCameraCommand_TakePicture, 0);
    if (error != EDS_ERR_OK)
        qWarning() << "TakePicture returned" << edsErrorToString(error);
    // Kept apart from error, which the unlock overwrites. A failed unlock then turns the result to
    // false even though the shot was accepted.
    bool ok = error == EDS_ERR_OK;
    if (locked) {
        qLogMsg() << "Unlocking UI";
        error = EdsSendStatusCommand(d->camera, kEdsCameraStatusCommand_UIUnLock, 0);
        if (error != EDS_ERR_OK) {
            qWarning() << "EdsSendStatusCommand UIUnLock returned" << edsErrorToString(error);
            ok = false;
        }
    }
    return ok;
}

// Walks down from the camera to its first volume, the DCIM folder, the last subfolder and the last
// file in it, then hands that file to downloadImage(). A level that turns out empty ends the walk
// with a null image. The last child in the driver's order is taken as the latest; no dates are
// compared.
QImage CanonCapture::lastImage(bool deleteAfterDownload)
{
    qLogMsg() << "QImage CanonCapture::lastImage(bool)" << deleteAfterDownload;
    if (!d->camera) {
        qWarning() << "lastImage: must first setup a camera";
        return QImage();
    }
    if (!openSession())
        return QImage();

    EdsUInt32 count = 0;
    EdsError error = EdsGetChildCount(d->camera, &count);
    if (error != EDS_ERR_OK)
        qWarning() << "EdsGetChildCount camera returned" << edsErrorToString(error);
    if (count == 0) {
        qWarning() << "Memory device not found";
        return QImage();
    }
    // Every reference taken below is let go on the way out.
    struct Held {
        EdsBaseRef volume = nullptr;
        EdsBaseRef dcim = nullptr;
        EdsBaseRef sub = nullptr;
        EdsBaseRef file = nullptr;
        ~Held()
        {
            // Goes from the file up to the volume, children before their parents, and skips the
            // levels an early return never reached.
            for (EdsBaseRef ref : {file, sub, dcim, volume}) {
                if (ref)
                    EdsRelease(ref);
            }
        }
    } held;

    // Only index 0 is looked at, so pictures on a second card are not found.
    error = EdsGetChildAtIndex(d->camera, 0, &held.volume);
    if (error != EDS_ERR_OK)
        qWarning() << "EdsGetChildAtIndex returned" << edsErrorToString(error);
    // Set back to 0 so that a failed call that writes nothing does not leave the camera's own
    // count for the loop. The same is done before each later count.
    count = 0;
    error = EdsGetChildCount(held.volume, &count);
    if (error != EDS_ERR_OK)
        qWarning() << "EdsGetChildCount volume returned" << edsErrorToString(error);
    EdsDirectoryItemInfo info;
    // Ends as soon as held.dcim is set. The matching child's reference passes to held; the others
    // are released within the pass.
    for (EdsUInt32 i = 0; i < count && !held.dcim; ++i) {
        EdsBaseRef child = nullptr;
        error = EdsGetChildAtIndex(held.volume, EdsInt32(i), &child);
        if (error != EDS_ERR_OK) {
            qWarning() << "EdsGetChildAtIndex volume for" << i << "returned" << edsErrorToString(error);
            continue;
        }
        error = EdsGetDirectoryItemInfo(child, &info);
        if (error != EDS_ERR_OK) {
            qWarning() << "EdsGetDirectoryItemInfo returned" << edsErrorToString(error);
            EdsRelease(child);
            continue;
        }
        if (QLatin1String(info.szFileName) == QLatin1String("DCIM"))
            held.dcim = child;
        else
            EdsRelease(child);
    }
    if (!held.dcim)
        return QImage();

    count = 0;
    error = EdsGetChildCount(held.dcim, &count);
    if (error != EDS_ERR_OK)
        qWarning() << "EdsGetChildCount DCIM returned" << edsErrorToString(error);
    if (count == 0) {
        qWarning() << "Error - No subfolders inside DCIM!";
        return QImage();
    }
    // With three subfolders this asks for index 2. The check for 0 above keeps count - 1 from
    // wrapping round, as the count is unsigned.
    error = EdsGetChildAtIndex(held.dcim, EdsInt32(count - 1), &held.sub);
    if (error != EDS_ERR_OK)
        qWarning() << "EdsGetChildAtIndex DCIM returned" << edsErrorToString(error);
    error = EdsGetDirectoryItemInfo(held.sub, &info);
    if (error != EDS_ERR_OK) {
        qWarning() << "EdsGetDirectoryItemInfo Sub returned" << edsErrorToString(error);
        return QImage();
    }
    const QByteArray subName(info.szFileName);
    qLogMsg() << "Last Folder is" << subName.constData();

    count = 0;
    error = EdsGetChildCount(held.sub, &count);
    if (error != EDS_ERR_OK)
        qWarning() << "EdsGetChildCount Sub returned" << edsErrorToString(error);
    if (count == 0) {
        qWarning() << "Error - No jpegs inside" << subName.constData();
        return QImage();
    }
    error = EdsGetChildAtIndex(held.sub, EdsInt32(count - 1), &held.file);
    if (error != EDS_ERR_OK)
        qWarning() << "EdsGetChildAtIndex Sub latesJpg returned" << edsErrorToString(error);
    error = EdsGetDirectoryItemInfo(held.file, &info);
    if (error != EDS_ERR_OK) {
        qWarning() << "EdsGetDirectoryItemInfo Image returned" << edsErrorToString(error);
        return QImage();
    }
    qLogMsg() << "Latest image is" << static_cast<const char *>(info.szFileName);
    return d->downloadImage(held.file, deleteAfterDownload);
}

// Turns the live view mode on if it is off, then adds the computer to the outputs. Both writes go
// through setUInt32(), so viewfinderImage() can find the mode on without waiting for the camera's
// event.
bool CanonCapture::startViewfinder()
{
    qLogMsg() << "bool CanonCapture::startViewfinder()";
    if (!openSession())
        return false;
    EdsError error = EDS_ERR_OK;
    if (d->evfMode() == 0) {
        error = setUInt32(*d, kEdsPropID_Evf_Mode, 1);
        if (error != EDS_ERR_OK) {
            qWarning() << "EdsSetPropertyData EvfMode = 1 returned" << edsErrorToString(error);
            return false;
        }
    }
    // Adds the PC bit and keeps the other outputs: with the PC bit being 2, a value of 1 becomes
    // 3.
    error = setUInt32(*d, kEdsPropID_Evf_OutputDevice, d->evfOutputDevice() | kEdsEvfOutputDevice_PC);
    if (error != EDS_ERR_OK) {
        qWarning() << "EdsSetPropertyData EvfOutputDevice = PC returned" << edsErrorToString(error);
        return false;
    }
    return true;
}

// Reverses startViewfinder(): the PC output goes first, then the mode. Without a camera, or with
// the mode already off, there is nothing to stop and the result is true. It opens a session if
// none is open.
bool CanonCapture::stopViewfinder()
{
    qLogMsg() << "bool CanonCapture::stopViewfinder()";
    if (!d->camera)
        return true;
    if (!openSession())
        return false;
    if (d->evfMode() == 0)
        return true;
    // Clears only the PC bit, so 3 goes back to 1 and the camera's other outputs stay as they are.
    EdsError error = setUInt32(*d, kEdsPropID_Evf_OutputDevice, d->evfOutputDevice() & ~kEdsEvfOutputDevice_PC);
    if (error != EDS_ERR_OK) {
        qWarning() << "EdsSetPropertyData EvfOutputDevice &= ~PC returned" << edsErrorToString(error);
        return false;
    }
    error = setUInt32(*d, kEdsPropID_Evf_Mode, 0);
    if (error != EDS_ERR_OK) {
        qWarning() << "EdsSetPropertyData EvfMode = 0 returned" << edsErrorToString(error);
        return false;
    }
    return true;
}

// Fetches one live view frame, keeps it in d->viewfinderImage and announces it. A null image means
// that no frame could be had this time; the last good one then stays stored and no signal is sent.
QImage CanonCapture::viewfinderImage()
{
    if (!openSession())
        return QImage();
    if (d->evfMode() != 1) {
        qWarning() << "Capture must be in viewfinderMode";
        return QImage();
    }
    EdsStreamRef stream = nullptr;
    // Starts the stream with 2 MiB (2097152 bytes) for the encoded frame.
    if (EdsCreateMemoryStream(2097152, &stream) != EDS_ERR_OK)
        qWarning() << "Problem with EdsCreateMemoryStream";
    EdsEvfImageRef evfImage = nullptr;
    if (EdsCreateEvfImageRef(stream, &evfImage) != EDS_ERR_OK)
        qWarning() << "Problem with EdsCreateEvfImageRef";
    // Shared by the failed download and the normal end. The image reference goes before the stream
    // it was created on.
    const auto release = [&] {
        if (evfImage)
            EdsRelease(evfImage);
        if (stream)
            EdsRelease(stream);
    };
    const EdsError error = EdsDownloadEvfImage(d->camera, evfImage);
    if (error != EDS_ERR_OK) {
        release();
        // Busy and not ready are ordinary answers while the live view starts up, so they return a
        // null image without filling the log.
        if (error != EDS_ERR_DEVICE_BUSY && error != EDS_ERR_OBJECT_NOTREADY)
            qWarning() << "Problem with EdsDownloadEvfImage" << edsErrorToString(error);
        return QImage();
    }
    QImage image;
    EdsUInt32 length = 0;
    EdsGetLength(stream, &length);
    if (length > 0) {
        EdsVoid *data = nullptr;
        EdsGetPointer(stream, &data);
        EdsGetLength(stream, &length);
        // The stream's own bytes, read in place.
        QBuffer buffer;
        // fromRawData() copies nothing, so the stream must stay alive until the reader is done;
        // release() therefore comes after the decoding. A null pointer gives a length of 0 and
        // ends as a read error.
        buffer.setData(QByteArray::fromRawData(static_cast<const char *>(data), data ? int(length) : 0));
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, QByteArray());
        image = reader.read();
        if (image.isNull()) {
            qWarning() << reader.errorString();
        } else {
            d->viewfinderImage = image;
            emit viewfinderImageChanged(image);
        }
    }
    // The decoded image has its own pixels and outlives the stream.
    release();
    return image;
}
