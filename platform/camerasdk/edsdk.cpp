#include "platform/camerasdk/edsdk.h"

#include <gphoto2/gphoto2-abilities-list.h>
#include <gphoto2/gphoto2-camera.h>
#include <gphoto2/gphoto2-file.h>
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
#include <utility>
#include <vector>

struct EdsObject {
    virtual ~EdsObject() { --s_live; }
    EdsObject() { ++s_live; }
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

EdsError fromGphoto(int result);

// One camera as found: its model and port, and while its session is open the
// driver's connection, used under the camera's own lock.
struct CameraObject : EdsObject {
    ~CameraObject() override { close(); }
    void close()
    {
        if (gp) {
            gp_camera_exit(gp, driver().context);
            gp_camera_unref(gp);
            gp = nullptr;
        }
    }
    EdsError childCount(EdsUInt32 *count) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        *count = gp ? 1 : 0;
        return gp ? EDS_ERR_OK : EDS_ERR_SESSION_NOT_OPEN;
    }
    EdsError childAt(EdsInt32 index, EdsBaseRef *child) override;

    std::string model;
    std::string port;
    std::mutex mutex;
    Camera *gp = nullptr;
};

// A volume, folder or file on a camera; folder is the parent's path.
struct ItemObject : EdsObject {
    ItemObject(CameraObject *owner, std::string parentFolder, std::string itemName, bool folderItem)
        : camera(owner), folder(std::move(parentFolder)), name(std::move(itemName)), isFolder(folderItem)
    {
        EdsRetain(camera);
    }
    ~ItemObject() override { EdsRelease(camera); }
    std::string path() const
    {
        if (name.empty())
            return folder;
        return folder == "/" ? "/" + name : folder + "/" + name;
    }
    EdsError listing(std::vector<std::string> *folders, std::vector<std::string> *files)
    {
        if (!isFolder)
            return EDS_ERR_OK;
        std::lock_guard<std::mutex> lock(camera->mutex);
        if (!camera->gp)
            return EDS_ERR_SESSION_NOT_OPEN;
        CameraList *list = nullptr;
        int result = gp_list_new(&list);
        for (int pass = 0; pass < 2 && result >= GP_OK; ++pass) {
            gp_list_reset(list);
            result = pass == 0 ? gp_camera_folder_list_folders(camera->gp, path().c_str(), list, driver().context)
                               : gp_camera_folder_list_files(camera->gp, path().c_str(), list, driver().context);
            for (int i = 0; result >= GP_OK && i < gp_list_count(list); ++i) {
                const char *entry = nullptr;
                gp_list_get_name(list, i, &entry);
                (pass == 0 ? folders : files)->push_back(entry ? entry : "");
            }
        }
        if (list)
            gp_list_free(list);
        return result >= GP_OK ? EDS_ERR_OK : fromGphoto(result);
    }
    EdsError childCount(EdsUInt32 *count) override
    {
        std::vector<std::string> folders, files;
        const EdsError error = listing(&folders, &files);
        *count = error ? 0 : EdsUInt32(folders.size() + files.size());
        return error;
    }
    EdsError childAt(EdsInt32 index, EdsBaseRef *child) override
    {
        *child = nullptr;
        std::vector<std::string> folders, files;
        const EdsError error = listing(&folders, &files);
        if (error)
            return error;
        if (index < 0 || size_t(index) >= folders.size() + files.size())
            return EDS_ERR_INVALID_INDEX;
        const bool folderChild = size_t(index) < folders.size();
        const std::string &entry = folderChild ? folders[size_t(index)] : files[size_t(index) - folders.size()];
        *child = new ItemObject(camera, path(), entry, folderChild);
        return EDS_ERR_OK;
    }

    CameraObject *camera;
    std::string folder;
    std::string name;
    bool isFolder;
};

EdsError CameraObject::childAt(EdsInt32 index, EdsBaseRef *child)
{
    *child = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!gp)
            return EDS_ERR_SESSION_NOT_OPEN;
    }
    if (index != 0)
        return EDS_ERR_INVALID_INDEX;
    // The card's root.
    *child = new ItemObject(this, "/", "", true);
    return EDS_ERR_OK;
}

struct StreamObject : EdsObject {
    std::vector<unsigned char> bytes;
};

struct CameraListObject : EdsObject {
    ~CameraListObject() override
    {
        for (EdsBaseRef camera : cameras)
            EdsRelease(camera);
    }
    EdsError childCount(EdsUInt32 *count) override
    {
        *count = EdsUInt32(cameras.size());
        return EDS_ERR_OK;
    }
    EdsError childAt(EdsInt32 index, EdsBaseRef *child) override
    {
        *child = nullptr;
        if (index < 0 || size_t(index) >= cameras.size())
            return EDS_ERR_INVALID_INDEX;
        EdsRetain(cameras[size_t(index)]);
        *child = cameras[size_t(index)];
        return EDS_ERR_OK;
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
    return ref->childCount(outCount);
}

EdsError EdsGetChildAtIndex(EdsBaseRef ref, EdsInt32 index, EdsBaseRef *outRef)
{
    if (!ref)
        return EDS_ERR_INVALID_HANDLE;
    if (!outRef)
        return EDS_ERR_INVALID_POINTER;
    return ref->childAt(index, outRef);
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

EdsError EdsOpenSession(EdsCameraRef camera)
{
    auto *object = dynamic_cast<CameraObject *>(camera);
    if (!object)
        return EDS_ERR_INVALID_HANDLE;
    GPContext *context = driver().context;
    if (!context)
        return EDS_ERR_INVALID_FN_CALL;
    std::lock_guard<std::mutex> lock(object->mutex);
    if (object->gp)
        return EDS_ERR_SESSION_ALREADY_OPEN;
    // The camera found by the search: its driver by model, its port by path.
    CameraAbilitiesList *abilities = nullptr;
    GPPortInfoList *ports = nullptr;
    Camera *gp = nullptr;
    int result = gp_abilities_list_new(&abilities);
    if (result >= GP_OK)
        result = gp_abilities_list_load(abilities, context);
    int model = result >= GP_OK ? gp_abilities_list_lookup_model(abilities, object->model.c_str()) : result;
    CameraAbilities modelAbilities;
    result = model;
    if (result >= GP_OK)
        result = gp_abilities_list_get_abilities(abilities, model, &modelAbilities);
    if (result >= GP_OK)
        result = gp_port_info_list_new(&ports);
    if (result >= GP_OK)
        result = gp_port_info_list_load(ports);
    int portIndex = result >= GP_OK ? gp_port_info_list_lookup_path(ports, object->port.c_str()) : result;
    GPPortInfo portInfo;
    result = portIndex;
    if (result >= GP_OK)
        result = gp_port_info_list_get_info(ports, portIndex, &portInfo);
    if (result >= GP_OK)
        result = gp_camera_new(&gp);
    if (result >= GP_OK)
        result = gp_camera_set_abilities(gp, modelAbilities);
    if (result >= GP_OK)
        result = gp_camera_set_port_info(gp, portInfo);
    if (result >= GP_OK)
        result = gp_camera_init(gp, context);
    if (result >= GP_OK) {
        object->gp = gp;
    } else if (gp) {
        gp_camera_unref(gp);
    }
    if (ports)
        gp_port_info_list_free(ports);
    if (abilities)
        gp_abilities_list_free(abilities);
    return result >= GP_OK ? EDS_ERR_OK : fromGphoto(result);
}

EdsError EdsCloseSession(EdsCameraRef camera)
{
    auto *object = dynamic_cast<CameraObject *>(camera);
    if (!object)
        return EDS_ERR_INVALID_HANDLE;
    std::lock_guard<std::mutex> lock(object->mutex);
    if (!object->gp)
        return EDS_ERR_SESSION_NOT_OPEN;
    object->close();
    return EDS_ERR_OK;
}

EdsError EdsGetDirectoryItemInfo(EdsDirectoryItemRef item, EdsDirectoryItemInfo *outInfo)
{
    auto *object = dynamic_cast<ItemObject *>(item);
    if (!object)
        return EDS_ERR_INVALID_HANDLE;
    if (!outInfo)
        return EDS_ERR_INVALID_POINTER;
    std::memset(outInfo, 0, sizeof *outInfo);
    std::strncpy(outInfo->szFileName, object->name.c_str(), sizeof outInfo->szFileName - 1);
    outInfo->isFolder = object->isFolder ? 1 : 0;
    if (object->isFolder)
        return EDS_ERR_OK;
    std::lock_guard<std::mutex> lock(object->camera->mutex);
    if (!object->camera->gp)
        return EDS_ERR_SESSION_NOT_OPEN;
    CameraFileInfo info;
    const int result = gp_camera_file_get_info(object->camera->gp, object->folder.c_str(), object->name.c_str(),
                                               &info, driver().context);
    if (result < GP_OK)
        return fromGphoto(result);
    if (info.file.fields & GP_FILE_INFO_SIZE)
        outInfo->size = info.file.size;
    return EDS_ERR_OK;
}

EdsError EdsDeleteDirectoryItem(EdsDirectoryItemRef item)
{
    auto *object = dynamic_cast<ItemObject *>(item);
    if (!object || object->isFolder)
        return EDS_ERR_INVALID_HANDLE;
    std::lock_guard<std::mutex> lock(object->camera->mutex);
    if (!object->camera->gp)
        return EDS_ERR_SESSION_NOT_OPEN;
    const int result = gp_camera_file_delete(object->camera->gp, object->folder.c_str(), object->name.c_str(),
                                             driver().context);
    return result >= GP_OK ? EDS_ERR_OK : fromGphoto(result);
}

EdsError EdsCreateMemoryStream(EdsUInt64 capacity, EdsStreamRef *outStream)
{
    if (!outStream)
        return EDS_ERR_INVALID_POINTER;
    auto *stream = new StreamObject;
    stream->bytes.reserve(size_t(std::min<EdsUInt64>(capacity, 64u << 20)));
    *outStream = stream;
    return EDS_ERR_OK;
}

EdsError EdsDownload(EdsDirectoryItemRef item, EdsUInt64 size, EdsStreamRef stream)
{
    auto *object = dynamic_cast<ItemObject *>(item);
    auto *target = dynamic_cast<StreamObject *>(stream);
    if (!object || object->isFolder || !target)
        return EDS_ERR_INVALID_HANDLE;
    std::lock_guard<std::mutex> lock(object->camera->mutex);
    if (!object->camera->gp)
        return EDS_ERR_SESSION_NOT_OPEN;
    CameraFile *file = nullptr;
    int result = gp_file_new(&file);
    if (result >= GP_OK)
        result = gp_camera_file_get(object->camera->gp, object->folder.c_str(), object->name.c_str(),
                                    GP_FILE_TYPE_NORMAL, file, driver().context);
    const char *data = nullptr;
    unsigned long length = 0;
    if (result >= GP_OK)
        result = gp_file_get_data_and_size(file, &data, &length);
    // The file as it is now, whatever size the caller was told before.
    (void)size;
    if (result >= GP_OK && data)
        target->bytes.assign(data, data + length);
    if (file)
        gp_file_unref(file);
    return result >= GP_OK ? EDS_ERR_OK : fromGphoto(result);
}

EdsError EdsDownloadComplete(EdsDirectoryItemRef item)
{
    return dynamic_cast<ItemObject *>(item) ? EDS_ERR_OK : EDS_ERR_INVALID_HANDLE;
}

EdsError EdsGetLength(EdsStreamRef stream, EdsUInt32 *outLength)
{
    auto *object = dynamic_cast<StreamObject *>(stream);
    if (!object)
        return EDS_ERR_INVALID_HANDLE;
    if (!outLength)
        return EDS_ERR_INVALID_POINTER;
    *outLength = EdsUInt32(std::min<size_t>(object->bytes.size(), 0xFFFFFFFFu));
    return EDS_ERR_OK;
}

EdsError EdsGetPointer(EdsStreamRef stream, EdsVoid **outPointer)
{
    auto *object = dynamic_cast<StreamObject *>(stream);
    if (!object)
        return EDS_ERR_INVALID_HANDLE;
    if (!outPointer)
        return EDS_ERR_INVALID_POINTER;
    *outPointer = object->bytes.data();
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
