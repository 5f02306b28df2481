/*
 * Answers for one camera on two paths. Direct calls read properties and download files through the
 * driver and hand back Qt values. The static handlers take the driver's events with the owning
 * CanonCapture as context, and either emit its signals or queue work for the main thread. Property
 * events come back as queued updateProperty and updatePropertyDesc calls, which refill the two
 * caches; cached then serves values without asking the camera. Each call that talks to the camera
 * needs the camera reference set beforehand.
 */
#include "capture/canoncaptureprivate.h"

#include "capture/canoncapture.h"
#include "capture/edserror.h"
#include "core/log.h"

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QMetaObject>
#include <QtCore/QTime>
#include <QtGui/QImageReader>

#include <cstring>

// updateProperty and updatePropertyDesc walk this list when given kEdsPropID_Unknown. It must not
// contain that value itself, or the recursion would not end.
const EdsPropertyID CanonCapturePrivate::RefreshList[8] = {
    kEdsPropID_AEMode, kEdsPropID_Tv, kEdsPropID_Av, kEdsPropID_ISOSpeed, 0x403, 0x407, kEdsPropID_ImageQuality, 0x50E,
};

namespace {

// A property's value read from the camera: the size it reports, and never
// less than what the type needs, so that a camera reporting more than
// expected is read whole and one reporting less leaves zeros.
EdsError readProperty(EdsBaseRef camera, EdsPropertyID id, EdsUInt32 size, int needed, QByteArray *bytes)
{
    // The buffer has one byte beyond what is read, so text always ends in a zero. A reported size
    // of 2 with 4 needed gives 5 zeroed bytes, of which 2 are read; 300 with 256 needed gives 301,
    // of which 300 are read. The cap of 1 << 24 bounds the allocation and keeps the int cast
    // positive.
    bytes->fill('\0', qMax(int(qMin<EdsUInt32>(size, 1u << 24)), needed) + 1);
    return EdsGetPropertyData(camera, id, 0, qMin<EdsUInt32>(size, EdsUInt32(bytes->size() - 1)), bytes->data());
}

// Copies instead of casting the pointer, so alignment does not matter. The array must hold at
// least sizeof(T) bytes, which the needed argument of readProperty ensures.
template<typename T>
T valueOf(const QByteArray &bytes)
{
    T value;
    std::memcpy(&value, bytes.constData(), sizeof value);
    return value;
}

} // namespace

CanonCapturePrivate::CanonCapturePrivate(CanonCapture *owner) : q(owner)
{
    // The queued updateProperty and updatePropertyDesc calls copy their argument by this type
    // name; unregistered, Qt could not queue them.
    qRegisterMetaType<EdsPropertyID>("EdsPropertyID");
}

CanonCapturePrivate::~CanonCapturePrivate()
{
    if (camera)
        EdsRelease(camera);
}

QImage CanonCapturePrivate::downloadImage(EdsDirectoryItemRef item, bool deleteAfterDownload) const
{
    static const char Signature[] = "QImage CanonCapturePrivate::downloadImage(EdsDirectoryItemRef, bool) const";
    qLogMsg() << Signature;
    const QTime start = QTime::currentTime();

    EdsDirectoryItemInfo info;
    EdsError error = EdsGetDirectoryItemInfo(item, &info);
    if (error != EDS_ERR_OK) {
        qWarning() << "EdsGetDirectoryItemInfo returned" << edsErrorToString(error);
        return QImage();
    }
    EdsStreamRef stream = nullptr;
    // From here on the stream is owned by this function, and each way out has to release it.
    error = EdsCreateMemoryStream(2097152, &stream);
    if (error != EDS_ERR_OK) {
        qWarning() << "EdsCreateMemoryStream returned" << edsErrorToString(error);
        return QImage();
    }
    error = EdsDownload(item, info.size, stream);
    if (error != EDS_ERR_OK) {
        qWarning() << "EdsDownload returned" << edsErrorToString(error);
        EdsRelease(stream);
        return QImage();
    }
    // Ends the transfer for the driver, before the item may be deleted below.
    EdsDownloadComplete(item);

    if (deleteAfterDownload) {
        qLogMsg() << Signature << "Image deleted";
        // A failed deletion is only a warning: the file is already in the memory stream and is
        // still decoded.
        error = EdsDeleteDirectoryItem(item);
        if (error != EDS_ERR_OK)
            qWarning() << "EdsDeleteDirectoryItem returned" << edsErrorToString(error);
    }

    QImage image;
    EdsUInt32 length = 0;
    // A length that cannot be read is treated as an empty download, which gives a null image.
    if (EdsGetLength(stream, &length) != EDS_ERR_OK)
        length = 0;
    if (length == 0) {
        qWarning() << "Download returned empty data";
    } else {
        EdsVoid *data = nullptr;
        error = EdsGetPointer(stream, &data);
        if (error != EDS_ERR_OK || !data) {
            qWarning() << "EdsGetPointer returned" << edsErrorToString(error);
        } else {
            // When this second query fails, the length found above stays in use.
            EdsUInt32 again = 0;
            error = EdsGetLength(stream, &again);
            if (error != EDS_ERR_OK)
                qWarning() << "EdsGetLength returned" << edsErrorToString(error);
            else
                length = again;
            // The stream's own bytes, read in place: no copy of the file.
            const QByteArray bytes = QByteArray::fromRawData(static_cast<const char *>(data), int(length));
            QBuffer buffer;
            buffer.setData(bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer, QByteArray());
            // Decoding has to finish before the stream is released, because the buffer points into
            // the stream's memory. The resulting image has its own pixels and outlives it.
            image = reader.read();
            qLogMsg() << "Image size:" << image.width() << image.height();
            qLogMsg() << length << "bytes downloaded";
            if (image.isNull())
                qWarning() << reader.errorString();
        }
    }
    EdsRelease(stream);
    qLogMsg() << "Download took" << start.msecsTo(QTime::currentTime()) << "ms";
    return image;
}

// The conversion follows the data type the camera reports, not the property's id, so one id may
// give another kind of variant on another camera.
QVariant CanonCapturePrivate::getProperty(EdsPropertyID id) const
{
    EdsDataType type = 0;
    EdsUInt32 size = 0;
    if (EdsGetPropertySize(camera, id, 0, &type, &size) != EDS_ERR_OK)
        return QVariant();
    QByteArray bytes;
    switch (type) {
    case kEdsDataType_Bool:
        if (readProperty(camera, id, size, 4, &bytes) != EDS_ERR_OK)
            return QVariant();
        // Read as a 32-bit number, where anything but 0 is true.
        return QVariant(valueOf<EdsUInt32>(bytes) != 0);
    case kEdsDataType_String:
        // Read at the size the camera reports, however long.
        if (readProperty(camera, id, size, 256, &bytes) != EDS_ERR_OK)
            return QVariant();
        return QString::fromUtf8(bytes.constData());
    case kEdsDataType_Int32:
        if (readProperty(camera, id, size, 4, &bytes) != EDS_ERR_OK)
            return QVariant();
        return QVariant(int(valueOf<EdsInt32>(bytes)));
    case kEdsDataType_UInt32:
        if (readProperty(camera, id, size, 4, &bytes) != EDS_ERR_OK)
            return QVariant();
        return QVariant(uint(valueOf<EdsUInt32>(bytes)));
    case kEdsDataType_Time: {
        if (readProperty(camera, id, size, int(sizeof(EdsTime)), &bytes) != EDS_ERR_OK)
            return QVariant();
        const EdsTime time = valueOf<EdsTime>(bytes);
        // A time of all zeros has month 0, so the variant then holds an invalid QDateTime but is
        // itself valid.
        return QDateTime(QDate(int(time.year), int(time.month), int(time.day)),
                         QTime(int(time.hour), int(time.minute), int(time.second), int(time.milliseconds)),
                         Qt::LocalTime);
    }
    default:
        qWarning() << "getProperty unhandled data type:" << type;
        return QVariant();
    }
}

EdsError CanonCapturePrivate::updateProperty(EdsPropertyID propertyID)
{
    // One property the camera refuses does not stop the sweep; the rest are still refreshed.
    if (propertyID == kEdsPropID_Unknown) {
        EdsError error = EDS_ERR_OK;
        for (EdsPropertyID id : RefreshList)
            error = updateProperty(id);
        return error;
    }
    EdsDataType type = 0;
    EdsUInt32 size = 0;
    EdsError error = EdsGetPropertySize(camera, propertyID, 0, &type, &size);
    // On failure the earlier cached value stays in place.
    if (error != EDS_ERR_OK)
        return error;
    QByteArray bytes;
    // The live-view output device is read as an unsigned number whatever type the camera reports,
    // so evfOutputDevice finds it in the cache.
    if (type == kEdsDataType_UInt32 || propertyID == kEdsPropID_Evf_OutputDevice) {
        error = readProperty(camera, propertyID, size, 4, &bytes);
        if (error == EDS_ERR_OK)
            properties.insert(propertyID, uint(valueOf<EdsUInt32>(bytes)));
        return error;
    }
    if (type == kEdsDataType_String) {
        error = readProperty(camera, propertyID, size, 256, &bytes);
        if (error == EDS_ERR_OK)
            properties.insert(propertyID, QString::fromUtf8(bytes.constData()));
        return error;
    }
    // Other types, such as Int32 or Time, are not cached and do not count as an error; getProperty
    // still reads them.
    return EDS_ERR_OK;
}

EdsError CanonCapturePrivate::updatePropertyDesc(EdsPropertyID propertyID)
{
    if (propertyID == kEdsPropID_Unknown) {
        EdsError error = EDS_ERR_OK;
        for (EdsPropertyID id : RefreshList)
            error = updatePropertyDesc(id);
        return error;
    }
    EdsPropertyDesc desc;
    // Whatever the driver leaves unfilled is then zero in the cached copy.
    std::memset(&desc, 0, sizeof desc);
    const EdsError error = EdsGetPropertyDesc(camera, propertyID, &desc);
    if (error != EDS_ERR_OK)
        return error;
    propertyDescs.insert(propertyID, desc);
    return EDS_ERR_OK;
}

// Looks in the cache only, so the answer is as fresh as the last updateProperty. A missing entry
// is an invalid variant, which converts to 0 and looks the same as a real 0.
quint32 CanonCapturePrivate::cached(EdsPropertyID id) const
{
    return properties.value(id).toUInt();
}

quint32 CanonCapturePrivate::evfMode() const
{
    return cached(kEdsPropID_Evf_Mode);
}

quint32 CanonCapturePrivate::evfOutputDevice() const
{
    return cached(kEdsPropID_Evf_OutputDevice);
}

quint32 CanonCapturePrivate::saveTo() const
{
    return cached(kEdsPropID_SaveTo);
}

// Static, as the driver calls a plain function: the owner comes back through the context and has
// to outlive the handler's registration.
EdsError CanonCapturePrivate::handleObjectEvent(EdsUInt32 event, EdsBaseRef item, EdsVoid *context)
{
    qLog("%s 0x%x 0x%p 0x%p", "static EdsError CanonCapturePrivate::handleObjectEvent(EdsUInt32, EdsBaseRef, EdsVoid *)",
         event, static_cast<void *>(item), context);
    auto *owner = static_cast<CanonCapture *>(context);
    if (event != kEdsObjectEvent_DirItemCreated && event != kEdsObjectEvent_DirItemRequestTransfer)
        return EDS_ERR_OK;
    // A file already created on the card (DirItemCreated) is deleted after its download; one
    // offered for transfer (DirItemRequestTransfer) is downloaded without a delete.
    if (item) {
        // The download uses no member: it runs here, on the driver's thread.
        emit owner->imageDownloaded(owner->d->downloadImage(item, event == kEdsObjectEvent_DirItemCreated));
    } else {
        // The walk of the card opens the session and fills the caches, which
        // belong to the main thread: it runs there.
        QMetaObject::invokeMethod(
            owner, [owner] { emit owner->imageDownloaded(owner->lastImage(false)); }, Qt::QueuedConnection);
    }
    return EDS_ERR_OK;
}

// Only posts the refresh, since the caches belong to the main thread. An event for
// kEdsPropID_Unknown therefore refreshes the whole list there.
EdsError CanonCapturePrivate::handlePropertyEvent(EdsUInt32 event, EdsPropertyID property, EdsUInt32,
                                                  EdsVoid *context)
{
    auto *owner = static_cast<CanonCapture *>(context);
    if (event == kEdsPropertyEvent_PropertyChanged)
        QMetaObject::invokeMethod(owner->d.get(), "updateProperty", Qt::QueuedConnection,
                                  Q_ARG(EdsPropertyID, property));
    else if (event == kEdsPropertyEvent_PropertyDescChanged)
        QMetaObject::invokeMethod(owner->d.get(), "updatePropertyDesc", Qt::QueuedConnection,
                                  Q_ARG(EdsPropertyID, property));
    return EDS_ERR_OK;
}

EdsError CanonCapturePrivate::handleStateEvent(EdsUInt32 event, EdsUInt32 data, EdsVoid *context)
{
    qLog("%s 0x%x %u 0x%p", "static EdsError CanonCapturePrivate::handleStateEvent(EdsUInt32, EdsUInt32, EdsVoid *)",
         event, data, context);
    auto *owner = static_cast<CanonCapture *>(context);
    switch (event) {
    case kEdsStateEvent_InternalError:
        qWarning() << "Camera internal error";
        break;
    case kEdsStateEvent_CaptureError:
        qWarning() << "Error while capturing";
        // The null image tells whoever waits for the shot that none will come; a capture run ends
        // on it.
        emit owner->imageDownloaded(QImage());
        break;
    case kEdsStateEvent_Shutdown:
        // Queued, so the camera is not let go inside its own callback. It is posted before the
        // signal, so main-thread listeners reached by queued connections see the camera already
        // gone.
        QMetaObject::invokeMethod(owner, "destroy", Qt::QueuedConnection);
        emit owner->cameraListChanged();
        break;
    default:
        break;
    }
    return EDS_ERR_OK;
}
