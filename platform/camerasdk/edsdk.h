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
using EdsEvfImageRef = EdsBaseRef;
using EdsUInt64 = std::uint64_t;
using EdsBool = EdsUInt32;
using EdsPropertyID = EdsUInt32;
// A property's value type: 1 boolean (4 bytes), 2 text (zero-terminated),
// 8 signed and 9 unsigned 32-bit numbers, 23 a date and time (EdsTime).
using EdsDataType = EdsUInt32;

constexpr EdsDataType kEdsDataType_Bool = 1;
constexpr EdsDataType kEdsDataType_String = 2;
constexpr EdsDataType kEdsDataType_Int32 = 8;
constexpr EdsDataType kEdsDataType_UInt32 = 9;
constexpr EdsDataType kEdsDataType_Time = 23;

// The properties the camera capture names.
constexpr EdsPropertyID kEdsPropID_ProductName = 0x002;
constexpr EdsPropertyID kEdsPropID_OwnerName = 0x004;
constexpr EdsPropertyID kEdsPropID_MakerName = 0x005;
constexpr EdsPropertyID kEdsPropID_DateTime = 0x006;
constexpr EdsPropertyID kEdsPropID_FirmwareVersion = 0x007;
constexpr EdsPropertyID kEdsPropID_BatteryLevel = 0x008;
constexpr EdsPropertyID kEdsPropID_SaveTo = 0x00B;
constexpr EdsPropertyID kEdsPropID_BodyIDEx = 0x015;
constexpr EdsPropertyID kEdsPropID_ImageQuality = 0x100;
constexpr EdsPropertyID kEdsPropID_AEMode = 0x400;
constexpr EdsPropertyID kEdsPropID_ISOSpeed = 0x402;
constexpr EdsPropertyID kEdsPropID_AFMode = 0x404;
constexpr EdsPropertyID kEdsPropID_Av = 0x405;
constexpr EdsPropertyID kEdsPropID_Tv = 0x406;
constexpr EdsPropertyID kEdsPropID_Artist = 0x418;
constexpr EdsPropertyID kEdsPropID_Copyright = 0x419;
constexpr EdsPropertyID kEdsPropID_Evf_OutputDevice = 0x500;
constexpr EdsPropertyID kEdsPropID_Evf_Mode = 0x501;
constexpr EdsPropertyID kEdsPropID_Unknown = 0xFFFF;

// SaveTo: pictures go to the host. Live-view output device: the host's bit.
constexpr EdsUInt32 kEdsSaveTo_Host = 2;
constexpr EdsUInt32 kEdsEvfOutputDevice_PC = 2;

// Events: each group's "all" value selects every event of the group.
constexpr EdsUInt32 kEdsObjectEvent_All = 0x200;
constexpr EdsUInt32 kEdsObjectEvent_DirItemCreated = 0x204;
constexpr EdsUInt32 kEdsObjectEvent_DirItemRequestTransfer = 0x208;
constexpr EdsUInt32 kEdsPropertyEvent_All = 0x100;
constexpr EdsUInt32 kEdsPropertyEvent_PropertyChanged = 0x101;
constexpr EdsUInt32 kEdsPropertyEvent_PropertyDescChanged = 0x102;
constexpr EdsUInt32 kEdsStateEvent_All = 0x300;
constexpr EdsUInt32 kEdsStateEvent_Shutdown = 0x301;
constexpr EdsUInt32 kEdsStateEvent_CaptureError = 0x305;
constexpr EdsUInt32 kEdsStateEvent_InternalError = 0x306;

// Commands: take a picture; lock and unlock the camera's own controls.
constexpr EdsUInt32 kEdsCameraCommand_TakePicture = 0;
constexpr EdsUInt32 kEdsCameraStatusCommand_UILock = 0;
constexpr EdsUInt32 kEdsCameraStatusCommand_UIUnLock = 1;

struct EdsTime {
    EdsUInt32 year;
    EdsUInt32 month;
    EdsUInt32 day;
    EdsUInt32 hour;
    EdsUInt32 minute;
    EdsUInt32 second;
    EdsUInt32 milliseconds;
};

// The values a property may take: numElements entries of propDesc.
struct EdsPropertyDesc {
    EdsInt32 form;
    EdsInt32 access;
    EdsInt32 numElements;
    EdsInt32 propDesc[128];
};

struct EdsCapacity {
    EdsInt32 numberOfFreeClusters;
    EdsInt32 bytesPerSector;
    EdsBool reset;
};

// Handlers get the context they were installed with. They are called on the
// driver's event thread, one at a time, never after the session of their
// camera closed or after they were replaced.
using EdsCameraAddedHandler = EdsError (*)(EdsVoid *context);
using EdsObjectEventHandler = EdsError (*)(EdsUInt32 event, EdsBaseRef item, EdsVoid *context);
using EdsPropertyEventHandler = EdsError (*)(EdsUInt32 event, EdsPropertyID property, EdsUInt32 parameter,
                                             EdsVoid *context);
using EdsStateEventHandler = EdsError (*)(EdsUInt32 event, EdsUInt32 data, EdsVoid *context);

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

// Start and end of use. Counted: the driver and its event thread are ended
// by the last EdsTerminateSDK matching an EdsInitializeSDK. The event thread
// watches the cameras whose session is open and, once a second, looks for
// cameras coming and going: a new one calls the camera-added handler, one
// that went away with its session open gets the shutdown state event.
EdsError EdsInitializeSDK();
EdsError EdsTerminateSDK();
// One handler for the process; a null handler removes it.
EdsError EdsSetCameraAddedHandler(EdsCameraAddedHandler handler, EdsVoid *context);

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

// A camera's events, by group (the group's "all" value); one handler per
// group and camera, a null handler removes it.
EdsError EdsSetObjectEventHandler(EdsCameraRef camera, EdsUInt32 event, EdsObjectEventHandler handler,
                                  EdsVoid *context);
EdsError EdsSetPropertyEventHandler(EdsCameraRef camera, EdsUInt32 event, EdsPropertyEventHandler handler,
                                    EdsVoid *context);
EdsError EdsSetCameraStateEventHandler(EdsCameraRef camera, EdsUInt32 event, EdsStateEventHandler handler,
                                       EdsVoid *context);

// Properties of a camera with its session open. The size is in bytes (a
// text's with its terminating zero); reads copy at most that many bytes,
// writes take a 4-byte number. Which of the camera's settings stand behind
// which property is the driver's table.
EdsError EdsGetPropertySize(EdsBaseRef ref, EdsPropertyID property, EdsInt32 parameter, EdsDataType *outType,
                            EdsUInt32 *outSize);
EdsError EdsGetPropertyData(EdsBaseRef ref, EdsPropertyID property, EdsInt32 parameter, EdsUInt32 size,
                            EdsVoid *outData);
EdsError EdsSetPropertyData(EdsBaseRef ref, EdsPropertyID property, EdsInt32 parameter, EdsUInt32 size,
                            const EdsVoid *data);
EdsError EdsGetPropertyDesc(EdsBaseRef ref, EdsPropertyID property, EdsPropertyDesc *outDesc);

// A picture is taken by the take-picture command; its file arrives later
// as an object event (0x208, the file to transfer).
EdsError EdsSendCommand(EdsCameraRef camera, EdsUInt32 command, EdsInt32 parameter);
EdsError EdsSendStatusCommand(EdsCameraRef camera, EdsUInt32 command, EdsInt32 parameter);
EdsError EdsSetCapacity(EdsCameraRef camera, EdsCapacity capacity);

// One live-view frame (a JPEG) into the stream the image reference wraps.
EdsError EdsCreateEvfImageRef(EdsStreamRef stream, EdsEvfImageRef *outEvfImage);
EdsError EdsDownloadEvfImage(EdsCameraRef camera, EdsEvfImageRef evfImage);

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

// The driver library's version text ("2.5.30"), or the test driver's.
const char *libraryVersion();
// Live references, for tests that every one obtained is released.
int liveObjects();
// Tests: a folder that the camera search looks at as if a card were mounted
// there (found when it holds a DCIM folder). An empty path clears them.
void addSearchFolder(const char *path);

} // namespace CameraSdk
