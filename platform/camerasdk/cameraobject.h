#pragma once

#include "platform/camerasdk/edsdk.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

// Inside the still-camera interface: its reference-counted objects, the
// camera that each driver (libgphoto2, the tests' camera) fills in, and the
// event queue of the event thread. Not for callers of the interface.

struct EdsObject {
    EdsObject() { ++s_live; }
    virtual ~EdsObject() { --s_live; }
    EdsObject(const EdsObject &) = delete;
    EdsObject &operator=(const EdsObject &) = delete;
    // Children are read from the camera on each call.
    virtual EdsError childCount(EdsUInt32 *count)
    {
        *count = 0;
        return EDS_ERR_OK;
    }
    virtual EdsError childAt(EdsInt32, EdsBaseRef *child)
    {
        *child = nullptr;
        return EDS_ERR_INVALID_INDEX;
    }

    std::atomic<EdsUInt32> references{1};
    static std::atomic<int> s_live;
};

namespace CameraSdk {
namespace detail {

// One camera as found. The driver calls (the virtuals) run under mutex;
// handlerMutex is held while one of its handlers runs, while its handlers
// change and while its session closes, so that no handler runs after either.
struct CameraObject : EdsObject {
    EdsError childCount(EdsUInt32 *count) override;
    EdsError childAt(EdsInt32 index, EdsBaseRef *child) override;

    // The same camera as another found by another search.
    virtual const void *source() const = 0;

    virtual bool isOpen() const = 0;
    virtual EdsError open() = 0;
    virtual void close() = 0;
    // A folder's folders and files ("/" is the card's root).
    virtual EdsError list(const std::string &folder, std::vector<std::string> *folders,
                          std::vector<std::string> *files) = 0;
    virtual EdsError fileSize(const std::string &folder, const std::string &name, EdsUInt64 *size) = 0;
    virtual EdsError fileGet(const std::string &folder, const std::string &name,
                             std::vector<unsigned char> *bytes) = 0;
    virtual EdsError fileDelete(const std::string &folder, const std::string &name) = 0;
    // A property's value as bytes of its type.
    virtual EdsError property(EdsPropertyID id, EdsDataType *type, std::vector<unsigned char> *bytes) = 0;
    virtual EdsError setProperty(EdsPropertyID id, EdsUInt32 value) = 0;
    virtual EdsError propertyDesc(EdsPropertyID id, EdsPropertyDesc *desc) = 0;
    virtual EdsError command(EdsUInt32 command, EdsInt32 parameter) = 0;
    virtual EdsError statusCommand(EdsUInt32 command, EdsInt32 parameter) = 0;
    virtual EdsError preview(std::vector<unsigned char> *bytes) = 0;
    // Event thread, without mutex: takes what the camera reported since.
    virtual void poll() {}
    // The result a test has set for the named call, else EDS_ERR_OK.
    virtual EdsError scripted(const char *) const { return EDS_ERR_OK; }

    std::string model;
    std::string port;
    EdsUInt32 subType = 1;
    std::mutex mutex;
    std::mutex handlerMutex;
    EdsObjectEventHandler objectHandler = nullptr;
    EdsVoid *objectContext = nullptr;
    EdsPropertyEventHandler propertyHandler = nullptr;
    EdsVoid *propertyContext = nullptr;
    EdsStateEventHandler stateHandler = nullptr;
    EdsVoid *stateContext = nullptr;
    // Told of the shutdown once (event thread only).
    bool gone = false;
};

// A volume, folder or file on a camera; folder is the parent's path.
struct ItemObject : EdsObject {
    ItemObject(CameraObject *owner, std::string parentFolder, std::string itemName, bool folderItem);
    ~ItemObject() override;
    std::string path() const;
    EdsError childCount(EdsUInt32 *count) override;
    EdsError childAt(EdsInt32 index, EdsBaseRef *child) override;

    CameraObject *camera;
    std::string folder;
    std::string name;
    bool isFolder;
};

struct Event {
    enum Kind { Object, Property, State, CameraAdded } kind = Object;
    EdsUInt32 event = 0;
    EdsUInt32 value = 0;     // property id or state data
    EdsUInt32 parameter = 0; // property event parameter
    bool hasItem = false;
    std::string folder;
    std::string name;
};

// What finds the cameras: libgphoto2 unless a test has installed its own.
struct Backend {
    virtual ~Backend() = default;
    // New camera objects for the cameras connected now.
    virtual EdsError detect(std::vector<CameraObject *> *cameras) = 0;
    virtual const char *version() const = 0;
};

// Installs a test's driver (null: libgphoto2 again).
void setBackend(Backend *backend);
// Queues an event for the open sessions on the camera of that source; the
// event thread hands it to their handlers.
void post(const void *source, const Event &event);
// Makes the event thread look for cameras at once.
void detectSoon();
// Waits until the event thread has handed on everything queued before; false
// when it is not running or took longer than timeoutMs.
bool waitForEvents(int timeoutMs);

} // namespace detail
} // namespace CameraSdk
