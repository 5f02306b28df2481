#pragma once

#include "platform/camerasdk/edsdk.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A still camera that lives in memory, for tests: the test describes its
// properties, its card and what its shots and live view show, makes calls
// fail with the codes it chooses, and sends its events, which reach the
// handlers from the driver's event thread as a real camera's would.

struct TestCameraProperty {
    EdsDataType type = kEdsDataType_UInt32;
    std::vector<unsigned char> bytes;
    EdsPropertyDesc desc {};
};

struct TestCameraFile {
    std::string folder; // "/DCIM/100TEST"
    std::string name;
    std::vector<unsigned char> bytes;
};

struct TestCamera {
    // Held by the driver while it reads or changes the camera; a test that
    // looks at it while events may be handled holds it too.
    std::mutex mutex;

    std::string description = "Test Camera";
    EdsUInt32 deviceSubType = 1;
    std::map<EdsPropertyID, TestCameraProperty> properties;
    void setUInt32(EdsPropertyID id, EdsUInt32 value);
    void setInt32(EdsPropertyID id, EdsInt32 value);
    void setBool(EdsPropertyID id, bool value);
    // Stored with its terminating zero.
    void setText(EdsPropertyID id, const std::string &text);
    void setTime(EdsPropertyID id, const EdsTime &time);
    // Any type with any bytes.
    void setRaw(EdsPropertyID id, EdsDataType type, const std::vector<unsigned char> &bytes);

    // The card: folders in the order made ("/DCIM", "/DCIM/100TEST"), files
    // in the order added. addFile makes the file's folders.
    std::vector<std::string> folders;
    std::vector<TestCameraFile> files;
    void addFolder(const std::string &path);
    void addFile(const std::string &folder, const std::string &name, const std::vector<unsigned char> &bytes);

    // A call named here ("EdsSendCommand", "EdsDownload", "EdsOpenSession",
    // ...) answers with that code and does nothing.
    std::map<std::string, EdsError> failures;

    // What a shot shows: asked on the shooting thread when the take-picture
    // command is sent. The bytes become a file IMG_nnnn.JPG in shotFolder,
    // announced by shotEvent with the file. Empty: the shot makes no file.
    std::function<std::vector<unsigned char>()> picture;
    std::string shotFolder = "/DCIM/100TEST";
    EdsUInt32 shotEvent = kEdsObjectEvent_DirItemRequestTransfer;
    // One live-view frame; empty: the camera answers "not ready".
    std::function<std::vector<unsigned char>()> liveView;

    // What was done to the camera.
    std::vector<std::pair<EdsPropertyID, EdsUInt32>> writes;
    std::vector<EdsUInt32> commands;
    std::vector<EdsUInt32> statusCommands;
    std::vector<std::string> deleted; // "/DCIM/100TEST/IMG_0001.JPG"
    int sessionsOpened = 0;
    int openSessions = 0;
    int shots = 0;
};

// Installed as the driver while it lives (the driver's users must come and
// go within its life); the camera list is its cameras, in the order added.
class TestCameraDriver
{
public:
    // The version the driver reports (CameraSdk::libraryVersion).
    explicit TestCameraDriver(const std::string &version = "2.5.30");
    ~TestCameraDriver();
    TestCameraDriver(const TestCameraDriver &) = delete;
    TestCameraDriver &operator=(const TestCameraDriver &) = delete;

    // Plugged in: the event thread's next look finds it and calls the
    // camera-added handler.
    std::shared_ptr<TestCamera> addCamera(const std::string &description = "Test Camera");
    // Unplugged: an open session on it gets the shutdown state event.
    void removeCamera(const std::shared_ptr<TestCamera> &camera);

    // Events for the camera's open sessions, handed on in order from the
    // driver's event thread. An object event names a file on the card, or
    // none with an empty name.
    void objectEvent(const std::shared_ptr<TestCamera> &camera, EdsUInt32 event,
                     const std::string &folder = std::string(), const std::string &name = std::string());
    void propertyEvent(const std::shared_ptr<TestCamera> &camera, EdsUInt32 event, EdsPropertyID property,
                       EdsUInt32 parameter = 0);
    void stateEvent(const std::shared_ptr<TestCamera> &camera, EdsUInt32 event, EdsUInt32 data = 0);

    // Until everything sent so far has been handled; false on time-out or
    // when the driver is not in use.
    bool waitForEvents(int timeoutMs = 5000);
    // Until the event thread has ended a pass that began after this call, so
    // that no reference an earlier pass took on an open camera is still held
    // (each pass holds the cameras open when it began); false on time-out.
    // Also for cameras of libgphoto2's own drivers.
    static bool waitForPass(int timeoutMs = 5000);

    struct Backend;

private:
    std::unique_ptr<Backend> m_backend;
};
