#pragma once

#include "platform/camerasdk/edserrors.h"

#include <cstdint>

// The still-camera interface the camera capture calls, in the vendor SDK's
// shape (reference-counted opaque objects, error codes, C calls), here over
// libgphoto2. Every call returns EDS_ERR_OK (0) on success.
using EdsUInt32 = std::uint32_t;
using EdsInt32 = std::int32_t;
using EdsVoid = void;

struct EdsObject;
using EdsBaseRef = EdsObject *;
using EdsCameraListRef = EdsBaseRef;
using EdsCameraRef = EdsBaseRef;
using EdsVolumeRef = EdsBaseRef;
using EdsDirectoryItemRef = EdsBaseRef;
using EdsStreamRef = EdsBaseRef;
using EdsUInt64 = std::uint64_t;
using EdsBool = EdsUInt32;

struct EdsDeviceInfo {
    char szPortName[256];
    char szDeviceDescription[256];
    EdsUInt32 deviceSubType;
    EdsUInt32 reserved;
};

struct EdsDirectoryItemInfo {
    EdsUInt64 size;
    EdsBool isFolder;
    EdsUInt32 groupID;
    EdsUInt32 option;
    char szFileName[256];
    EdsUInt32 format;
    EdsUInt32 dateTime;
};

// Start and end of use. Counted: the driver is released by the last
// EdsTerminateSDK matching an EdsInitializeSDK.
EdsError EdsInitializeSDK();
EdsError EdsTerminateSDK();

// The connected cameras, found anew on each call. A list's children are its
// cameras, in the driver's order.
EdsError EdsGetCameraList(EdsCameraListRef *outCameraListRef);
EdsError EdsGetChildCount(EdsBaseRef ref, EdsUInt32 *outCount);
EdsError EdsGetChildAtIndex(EdsBaseRef ref, EdsInt32 index, EdsBaseRef *outRef);
EdsError EdsGetDeviceInfo(EdsCameraRef camera, EdsDeviceInfo *outDeviceInfo);
// A camera's session: the driver is connected to the camera between the two.
// A camera's children, while its session is open, are its volumes (one: the
// card); a volume's or folder's children are its folders, then its files, in
// the driver's order.
EdsError EdsOpenSession(EdsCameraRef camera);
EdsError EdsCloseSession(EdsCameraRef camera);
EdsError EdsGetDirectoryItemInfo(EdsDirectoryItemRef item, EdsDirectoryItemInfo *outInfo);
EdsError EdsDeleteDirectoryItem(EdsDirectoryItemRef item);

// Files into memory: a stream that grows to take the whole file.
EdsError EdsCreateMemoryStream(EdsUInt64 capacity, EdsStreamRef *outStream);
EdsError EdsDownload(EdsDirectoryItemRef item, EdsUInt64 size, EdsStreamRef stream);
EdsError EdsDownloadComplete(EdsDirectoryItemRef item);
EdsError EdsGetLength(EdsStreamRef stream, EdsUInt32 *outLength);
EdsError EdsGetPointer(EdsStreamRef stream, EdsVoid **outPointer);

// Reference counting; both return the count left (0xFFFFFFFF for a null
// reference).
EdsUInt32 EdsRetain(EdsBaseRef ref);
EdsUInt32 EdsRelease(EdsBaseRef ref);

namespace CameraSdk {

// The driver library's version text ("2.5.30").
const char *libraryVersion();
// Live references, for tests that every one obtained is released.
int liveObjects();
// Tests: a folder that the camera search looks at as if a card were mounted
// there (found when it holds a DCIM folder). An empty path clears them.
void addSearchFolder(const char *path);

} // namespace CameraSdk
