/*
 * Plays the part of a camera driver from data held in memory. TestCameraDriver installs its
 * Backend, whose detect wraps the test's cameras in ScriptedCamera objects; calls on those read
 * and change the shared TestCamera under its mutex and record what was done. Events go out through
 * post, keyed by the TestCamera's address, which is also what a ScriptedCamera gives as its
 * source. Where both mutexes are needed, the Backend's is taken before the camera's.
 */
#include "platform/camerasdk/testcamera.h"

#include "platform/camerasdk/cameraobject.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace CameraSdk::detail;

// Replaces the type and bytes but leaves the property's desc as it was, and makes the property if
// the id is new. The set and add methods of TestCamera take no lock themselves: a caller that
// shares the camera with the driver holds the mutex around them.
void TestCamera::setRaw(EdsPropertyID id, EdsDataType type, const std::vector<unsigned char> &bytes)
{
    TestCameraProperty &property = properties[id];
    property.type = type;
    property.bytes = bytes;
}

namespace {

// Copies the value's memory image, in the machine's own byte order, so T must be trivially
// copyable.
template<typename T>
std::vector<unsigned char> bytesOf(const T &value)
{
    std::vector<unsigned char> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// The root already ends in a slash, so it is handled apart: "/" and "A.JPG" give "/A.JPG", not
// "//A.JPG".
std::string joined(const std::string &folder, const std::string &name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

} // namespace

void TestCamera::setUInt32(EdsPropertyID id, EdsUInt32 value)
{
    setRaw(id, kEdsDataType_UInt32, bytesOf(value));
}

void TestCamera::setInt32(EdsPropertyID id, EdsInt32 value)
{
    setRaw(id, kEdsDataType_Int32, bytesOf(value));
}

void TestCamera::setBool(EdsPropertyID id, bool value)
{
    // A bool is stored at the full width of EdsUInt32, as 1 or 0, not as a single byte.
    setRaw(id, kEdsDataType_Bool, bytesOf(EdsUInt32(value ? 1 : 0)));
}

void TestCamera::setText(EdsPropertyID id, const std::string &text)
{
    // The range ends one past the text's size to take in the zero: "abc" gives 4 bytes.
    setRaw(id, kEdsDataType_String, std::vector<unsigned char>(text.c_str(), text.c_str() + text.size() + 1));
}

void TestCamera::setTime(EdsPropertyID id, const EdsTime &time)
{
    setRaw(id, kEdsDataType_Time, bytesOf(time));
}

void TestCamera::addFolder(const std::string &path)
{
    // Adds parents before children. The search starts at 1 to pass the leading slash:
    // "/DCIM/100TEST" first gives "/DCIM", then, with no slash left, the whole path. Folders
    // already there are skipped, so repeated calls add nothing.
    for (std::size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (!prefix.empty() && prefix != "/" && std::find(folders.begin(), folders.end(), prefix) == folders.end())
            folders.push_back(prefix);
        if (slash == std::string::npos)
            break;
    }
}

void TestCamera::addFile(const std::string &folder, const std::string &name, const std::vector<unsigned char> &bytes)
{
    addFolder(folder);
    files.push_back({folder, name, bytes});
}

namespace {

// One handle on a test camera. It shares ownership, so the TestCamera outlives its removal from
// the driver for as long as a handle remains.
struct ScriptedCamera : CameraObject {
    explicit ScriptedCamera(std::shared_ptr<TestCamera> camera) : test(std::move(camera)) {}
    ~ScriptedCamera() override { close(); }

    const void *source() const override { return test.get(); }
    bool isOpen() const override { return opened; }
    // Looks up the code the test chose for the named call; a call without an entry gives
    // EDS_ERR_OK.
    EdsError scripted(const char *call) const override
    {
        std::lock_guard<std::mutex> lock(test->mutex);
        const auto at = test->failures.find(call);
        return at == test->failures.end() ? EDS_ERR_OK : at->second;
    }

    EdsError open() override
    {
        std::lock_guard<std::mutex> lock(test->mutex);
        opened = true;
        // sessionsOpened only grows, while openSessions goes down again in close.
        ++test->sessionsOpened;
        ++test->openSessions;
        return EDS_ERR_OK;
    }
    // Does nothing on a session that is not open, so an explicit close followed by the
    // destructor's lowers the count once.
    void close() override
    {
        if (!opened)
            return;
        std::lock_guard<std::mutex> lock(test->mutex);
        opened = false;
        --test->openSessions;
    }

    EdsError list(const std::string &folder, std::vector<std::string> *folders,
                  std::vector<std::string> *files) override
    {
        std::lock_guard<std::mutex> lock(test->mutex);
        // Only direct children are listed, by bare name. For "/DCIM" the prefix is "/DCIM/", so
        // "/DCIM/100TEST" gives "100TEST", while a path with a further slash after the prefix is
        // left out. A folder that is not there gives empty results and still EDS_ERR_OK.
        const std::string prefix = folder == "/" ? "/" : folder + "/";
        for (const std::string &path : test->folders) {
            if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0
                && path.find('/', prefix.size()) == std::string::npos)
                folders->push_back(path.substr(prefix.size()));
        }
        for (const TestCameraFile &file : test->files) {
            if (file.folder == folder)
                files->push_back(file.name);
        }
        return EDS_ERR_OK;
    }
    // The caller must hold the camera's mutex, and the pointer holds good only until files
    // changes. Of files with the same folder and name, the first added is found.
    const TestCameraFile *find(const std::string &folder, const std::string &name) const
    {
        for (const TestCameraFile &file : test->files) {
            if (file.folder == folder && file.name == name)
                return &file;
        }
        return nullptr;
    }
    EdsError fileSize(const std::string &folder, const std::string &name, EdsUInt64 *size) override
    {
        std::lock_guard<std::mutex> lock(test->mutex);
        const TestCameraFile *file = find(folder, name);
        if (!file)
            return EDS_ERR_FILE_NOT_FOUND;
        *size = file->bytes.size();
        return EDS_ERR_OK;
    }
    EdsError fileGet(const std::string &folder, const std::string &name, std::vector<unsigned char> *bytes) override
    {
        std::lock_guard<std::mutex> lock(test->mutex);
        const TestCameraFile *file = find(folder, name);
        if (!file)
            return EDS_ERR_FILE_NOT_FOUND;
        *bytes = file->bytes;
        return EDS_ERR_OK;
    }
    EdsError fileDelete(const std::string &folder, const std::string &name) override
    {
        std::lock_guard<std::mutex> lock(test->mutex);
        const TestCameraFile *file = find(folder, name);
        if (!file)
            return EDS_ERR_FILE_NOT_FOUND;
        // The pointer's distance from the start of the array is the index to erase. After this the
        // pointer is stale, so the path noted below is built from the arguments.
        test->files.erase(test->files.begin() + (file - test->files.data()));
        test->deleted.push_back(joined(folder, name));
        return EDS_ERR_OK;
    }

    EdsError property(EdsPropertyID id, EdsDataType *type, std::vector<unsigned char> *bytes) override
    {
        std::lock_guard<std::mutex> lock(test->mutex);
        const auto at = test->properties.find(id);
        if (at == test->properties.end())
            return EDS_ERR_PROPERTIES_UNAVAILABLE;
        *type = at->second.type;
        *bytes = at->second.bytes;
        return EDS_ERR_OK;
    }
    EdsError setProperty(EdsPropertyID id, EdsUInt32 value) override
    {
        {
            std::lock_guard<std::mutex> lock(test->mutex);
            test->writes.emplace_back(id, value);
            // Writing to an id the test never described creates the property. One that already has
            // bytes keeps its type, so a signed property stays signed.
            TestCameraProperty &property = test->properties[id];
            if (property.bytes.empty())
                property.type = kEdsDataType_UInt32;
            property.bytes = bytesOf(value);
        }
        // The camera tells of its new value, as cameras do.
        Event changed;
        changed.kind = Event::Property;
        changed.event = kEdsPropertyEvent_PropertyChanged;
        changed.value = id;
        // Posted after the block above has let go of the camera's mutex.
        post(test.get(), changed);
        return EDS_ERR_OK;
    }
    EdsError propertyDesc(EdsPropertyID id, EdsPropertyDesc *desc) override
    {
        std::lock_guard<std::mutex> lock(test->mutex);
        const auto at = test->properties.find(id);
        if (at == test->properties.end())
            return EDS_ERR_PROPERTIES_UNAVAILABLE;
        *desc = at->second.desc;
        return EDS_ERR_OK;
    }
    EdsError command(EdsUInt32 command, EdsInt32) override
    {
        std::function<std::vector<unsigned char>()> picture;
        {
            std::lock_guard<std::mutex> lock(test->mutex);
            test->commands.push_back(command);
            if (command != kEdsCameraCommand_TakePicture)
                return EDS_ERR_OK;
            // The function is copied under the lock but called without it, so a picture function
            // may lock the camera itself, and a slow one doesn't hold up other calls.
            picture = test->picture;
        }
        if (!picture)
            return EDS_ERR_OK;
        const std::vector<unsigned char> bytes = picture();
        Event shot;
        shot.hasItem = true;
        {
            std::lock_guard<std::mutex> lock(test->mutex);
            char name[32];
            // Counts up first, so the first shot is IMG_0001.JPG. Four digits are a minimum: shot
            // 10000 becomes IMG_10000.JPG. A shot without a picture function returned earlier and
            // uses up no number.
            std::snprintf(name, sizeof name, "IMG_%04d.JPG", ++test->shots);
            // The file is on the card before its event is posted, so a handler that asks for it at
            // once finds it.
            test->addFile(test->shotFolder, name, bytes);
            shot.event = test->shotEvent;
            shot.folder = test->shotFolder;
            shot.name = name;
        }
        post(test.get(), shot);
        return EDS_ERR_OK;
    }
    EdsError statusCommand(EdsUInt32 command, EdsInt32) override
    {
        std::lock_guard<std::mutex> lock(test->mutex);
        test->statusCommands.push_back(command);
        return EDS_ERR_OK;
    }
    EdsError preview(std::vector<unsigned char> *bytes) override
    {
        std::function<std::vector<unsigned char>()> liveView;
        {
            std::lock_guard<std::mutex> lock(test->mutex);
            // Copied out and called unlocked, for the same reason as the picture function.
            liveView = test->liveView;
        }
        if (!liveView)
            return EDS_ERR_OBJECT_NOTREADY;
        *bytes = liveView();
        return EDS_ERR_OK;
    }

    std::shared_ptr<TestCamera> test;
    bool opened = false;
};

} // namespace

// cameras and ports run in parallel: the same index means the same camera, so both change together
// under this mutex.
struct TestCameraDriver::Backend : CameraSdk::detail::Backend {
    EdsError detect(std::vector<CameraObject *> *found) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (std::size_t i = 0; i < cameras.size(); ++i) {
            // Each detect makes new handles and passes them out through found; nothing here keeps
            // or deletes them.
            auto *camera = new ScriptedCamera(cameras[i]);
            std::lock_guard<std::mutex> cameraLock(cameras[i]->mutex);
            camera->model = cameras[i]->description;
            camera->subType = cameras[i]->deviceSubType;
            camera->port = "test:" + std::to_string(ports[i]);
            found->push_back(camera);
        }
        return EDS_ERR_OK;
    }
    const char *version() const override { return versionText.c_str(); }

    std::mutex mutex;
    std::vector<std::shared_ptr<TestCamera>> cameras;
    std::vector<int> ports;
    // Never goes back, so a port name isn't reused: after adding two cameras and removing the
    // first, the next one added is "test:3".
    int nextPort = 1;
    std::string versionText;
};

TestCameraDriver::TestCameraDriver(const std::string &version) : m_backend(new Backend)
{
    // Set before the backend is installed, as version hands out a pointer into this string.
    m_backend->versionText = version;
    setBackend(m_backend.get());
}

TestCameraDriver::~TestCameraDriver()
{
    // Uninstalls the backend while it still exists; m_backend is destroyed only after this body.
    setBackend(nullptr);
}

std::shared_ptr<TestCamera> TestCameraDriver::addCamera(const std::string &description)
{
    auto camera = std::make_shared<TestCamera>();
    camera->description = description;
    {
        std::lock_guard<std::mutex> lock(m_backend->mutex);
        m_backend->cameras.push_back(camera);
        m_backend->ports.push_back(m_backend->nextPort++);
    }
    // Asked for once the list has changed and the lock is free, so the look that follows sees the
    // new camera.
    detectSoon();
    return camera;
}

void TestCameraDriver::removeCamera(const std::shared_ptr<TestCamera> &camera)
{
    {
        std::lock_guard<std::mutex> lock(m_backend->mutex);
        const auto at = std::find(m_backend->cameras.begin(), m_backend->cameras.end(), camera);
        if (at == m_backend->cameras.end())
            return;
        // The port goes first, because its index is worked out from the iterator, which erasing
        // the camera invalidates. A camera not in the list returned above without asking for a
        // look.
        m_backend->ports.erase(m_backend->ports.begin() + (at - m_backend->cameras.begin()));
        m_backend->cameras.erase(at);
    }
    detectSoon();
}

void TestCameraDriver::objectEvent(const std::shared_ptr<TestCamera> &camera, EdsUInt32 event,
                                   const std::string &folder, const std::string &name)
{
    Event object;
    object.kind = Event::Object;
    object.event = event;
    object.hasItem = !name.empty();
    object.folder = folder;
    object.name = name;
    post(camera.get(), object);
}

void TestCameraDriver::propertyEvent(const std::shared_ptr<TestCamera> &camera, EdsUInt32 event,
                                     EdsPropertyID property, EdsUInt32 parameter)
{
    Event changed;
    changed.kind = Event::Property;
    changed.event = event;
    // A property event carries the property's id in value; a state event uses the same field for
    // its data.
    changed.value = property;
    changed.parameter = parameter;
    post(camera.get(), changed);
}

void TestCameraDriver::stateEvent(const std::shared_ptr<TestCamera> &camera, EdsUInt32 event, EdsUInt32 data)
{
    Event state;
    state.kind = Event::State;
    state.event = event;
    state.value = data;
    post(camera.get(), state);
}

bool TestCameraDriver::waitForEvents(int timeoutMs)
{
    // The full qualification matters: a bare waitForEvents would name this method and call itself.
    return CameraSdk::detail::waitForEvents(timeoutMs);
}

bool TestCameraDriver::waitForPass(int timeoutMs)
{
    // A request for a look at the cameras is taken by the next pass.
    detectSoon();
    return CameraSdk::detail::waitForEvents(timeoutMs);
}
