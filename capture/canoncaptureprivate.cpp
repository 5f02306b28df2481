#include "capture/canoncaptureprivate.h"

#include "capture/edserror.h"
#include "core/log.h"

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtCore/QDebug>
#include <QtCore/QTime>
#include <QtGui/QImageReader>

CanonCapturePrivate::CanonCapturePrivate(CanonCapture *owner) : q(owner) {}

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
    EdsDownloadComplete(item);

    if (deleteAfterDownload) {
        qLogMsg() << Signature << "Image deleted";
        error = EdsDeleteDirectoryItem(item);
        if (error != EDS_ERR_OK)
            qWarning() << "EdsDeleteDirectoryItem returned" << edsErrorToString(error);
    }

    QImage image;
    EdsUInt32 length = 0;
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
