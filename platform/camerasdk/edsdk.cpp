#include "platform/camerasdk/edsdk.h"

#include <gphoto2/gphoto2-abilities-list.h>
#include <gphoto2/gphoto2-context.h>
#include <gphoto2/gphoto2-list.h>
#include <gphoto2/gphoto2-port-info-list.h>
#include <gphoto2/gphoto2-result.h>
#include <gphoto2/gphoto2-version.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

struct EdsObject {
    virtual ~EdsObject() { --s_live; }
    EdsObject() { ++s_live; }
    virtual EdsUInt32 childCount() const { return 0; }
    virtual EdsBaseRef childAt(EdsInt32) const { return nullptr; }

    std::atomic<EdsUInt32> references{1};
    static std::atomic<int> s_live;
};

std::atomic<int> EdsObject::s_live{0};

namespace {

struct Driver {
    std::mutex mutex;
    int users = 0;
    GPContext *context = nullptr;
    std::vector<std::string> searchFolders;
};

Driver &driver()
{
    static Driver *d = new Driver;
    return *d;
}

// One camera as found: its model and port.
struct CameraObject : EdsObject {
    std::string model;
    std::string port;
};

struct CameraListObject : EdsObject {
    ~CameraListObject() override
    {
        for (EdsBaseRef camera : cameras)
            EdsRelease(camera);
    }
    EdsUInt32 childCount() const override { return EdsUInt32(cameras.size()); }
    EdsBaseRef childAt(EdsInt32 index) const override
    {
        if (index < 0 || size_t(index) >= cameras.size())
            return nullptr;
        EdsRetain(cameras[size_t(index)]);
        return cameras[size_t(index)];
    }
    std::vector<EdsBaseRef> cameras;
};

// gphoto2's results as the interface's codes.
EdsError fromGphoto(int result)
{
    switch (result) {
    case GP_OK:
        return EDS_ERR_OK;
    case GP_ERROR_NOT_SUPPORTED:
        return EDS_ERR_NOT_SUPPORTED;
    case GP_ERROR_NO_MEMORY:
        return EDS_ERR_MEM_ALLOC_FAILED;
    case GP_ERROR_BAD_PARAMETERS:
        return EDS_ERR_INVALID_PARAMETER;
    case GP_ERROR_IO:
    case GP_ERROR_IO_READ:
    case GP_ERROR_IO_WRITE:
        return EDS_ERR_COMM_DISCONNECTED;
    case GP_ERROR_IO_USB_CLAIM:
    case GP_ERROR_CAMERA_BUSY:
        return EDS_ERR_DEVICE_BUSY;
    case GP_ERROR_MODEL_NOT_FOUND:
    case GP_ERROR_IO_USB_FIND:
        return EDS_ERR_DEVICE_NOT_FOUND;
    case GP_ERROR_FILE_NOT_FOUND:
        return EDS_ERR_FILE_NOT_FOUND;
    case GP_ERROR_DIRECTORY_NOT_FOUND:
        return EDS_ERR_DIR_NOT_FOUND;
    case GP_ERROR_TIMEOUT:
        return EDS_ERR_WAIT_TIMEOUT_ERROR;
    case GP_ERROR_CANCEL:
        return EDS_ERR_OPERATION_CANCELLED;
    default:
        return EDS_ERR_INTERNAL_ERROR;
    }
}

} // namespace

EdsError EdsInitializeSDK()
{
    Driver &d = driver();
    std::lock_guard<std::mutex> lock(d.mutex);
    if (d.users++ == 0)
        d.context = gp_context_new();
    return d.context ? EDS_ERR_OK : EDS_ERR_INTERNAL_ERROR;
}

EdsError EdsTerminateSDK()
{
    Driver &d = driver();
    std::lock_guard<std::mutex> lock(d.mutex);
    if (d.users == 0)
        return EDS_ERR_INVALID_FN_CALL;
    if (--d.users == 0 && d.context) {
        gp_context_unref(d.context);
        d.context = nullptr;
    }
    return EDS_ERR_OK;
}

EdsError EdsGetCameraList(EdsCameraListRef *outCameraListRef)
{
    if (!outCameraListRef)
        return EDS_ERR_INVALID_POINTER;
    *outCameraListRef = nullptr;
    Driver &d = driver();
    std::lock_guard<std::mutex> lock(d.mutex);
    if (!d.context)
        return EDS_ERR_INVALID_FN_CALL;

    GPPortInfoList *ports = nullptr;
    CameraAbilitiesList *abilities = nullptr;
    CameraList *found = nullptr;
    int result = gp_port_info_list_new(&ports);
    if (result >= GP_OK)
        result = gp_port_info_list_load(ports);
    // A search folder is matched by the disk ports' generic entry, which adds
    // a port of that path to the list.
    for (const std::string &folder : d.searchFolders) {
        if (result >= GP_OK)
            gp_port_info_list_lookup_path(ports, ("disk:" + folder).c_str());
    }
    if (result >= GP_OK)
        result = gp_abilities_list_new(&abilities);
    if (result >= GP_OK)
        result = gp_abilities_list_load(abilities, d.context);
    if (result >= GP_OK)
        result = gp_list_new(&found);
    if (result >= GP_OK)
        result = gp_abilities_list_detect(abilities, ports, found, d.context);

    auto *list = new CameraListObject;
    if (result >= GP_OK) {
        for (int i = 0; i < gp_list_count(found); ++i) {
            const char *model = nullptr;
            const char *port = nullptr;
            gp_list_get_name(found, i, &model);
            gp_list_get_value(found, i, &port);
            // The generic disk entry is a pattern, not a camera.
            if (!model || !port || std::strcmp(port, "^disk:") == 0)
                continue;
            auto *camera = new CameraObject;
            camera->model = model;
            camera->port = port;
            list->cameras.push_back(camera);
        }
    }
    if (found)
        gp_list_free(found);
    if (abilities)
        gp_abilities_list_free(abilities);
    if (ports)
        gp_port_info_list_free(ports);
    *outCameraListRef = list;
    return result >= GP_OK ? EDS_ERR_OK : fromGphoto(result);
}

EdsError EdsGetChildCount(EdsBaseRef ref, EdsUInt32 *outCount)
{
    if (!ref)
        return EDS_ERR_INVALID_HANDLE;
    if (!outCount)
        return EDS_ERR_INVALID_POINTER;
    *outCount = ref->childCount();
    return EDS_ERR_OK;
}

EdsError EdsGetChildAtIndex(EdsBaseRef ref, EdsInt32 index, EdsBaseRef *outRef)
{
    if (!ref)
        return EDS_ERR_INVALID_HANDLE;
    if (!outRef)
        return EDS_ERR_INVALID_POINTER;
    *outRef = ref->childAt(index);
    return *outRef ? EDS_ERR_OK : EDS_ERR_INVALID_INDEX;
}

EdsError EdsGetDeviceInfo(EdsCameraRef camera, EdsDeviceInfo *outDeviceInfo)
{
    auto *object = dynamic_cast<CameraObject *>(camera);
    if (!object)
        return EDS_ERR_INVALID_HANDLE;
    if (!outDeviceInfo)
        return EDS_ERR_INVALID_POINTER;
    std::memset(outDeviceInfo, 0, sizeof *outDeviceInfo);
    std::strncpy(outDeviceInfo->szPortName, object->port.c_str(), sizeof outDeviceInfo->szPortName - 1);
    std::strncpy(outDeviceInfo->szDeviceDescription, object->model.c_str(),
                 sizeof outDeviceInfo->szDeviceDescription - 1);
    // Sub-type 1: cameras that take the lock commands around a shot are not
    // told apart by the driver, so none is reported as one.
    outDeviceInfo->deviceSubType = 1;
    return EDS_ERR_OK;
}

EdsUInt32 EdsRetain(EdsBaseRef ref)
{
    if (!ref)
        return 0xFFFFFFFFu;
    return ++ref->references;
}

EdsUInt32 EdsRelease(EdsBaseRef ref)
{
    if (!ref)
        return 0xFFFFFFFFu;
    const EdsUInt32 left = --ref->references;
    if (left == 0)
        delete ref;
    return left;
}

namespace CameraSdk {

const char *libraryVersion()
{
    const char **text = gp_library_version(GP_VERSION_SHORT);
    return text && text[0] ? text[0] : "";
}

int liveObjects()
{
    return EdsObject::s_live.load();
}

void addSearchFolder(const char *path)
{
    Driver &d = driver();
    std::lock_guard<std::mutex> lock(d.mutex);
    if (!path || !*path)
        d.searchFolders.clear();
    else
        d.searchFolders.push_back(path);
}

} // namespace CameraSdk
