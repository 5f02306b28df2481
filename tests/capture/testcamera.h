#pragma once

// A scripted still camera for the capture tests: the driver's test camera
// installed while the object lives, set to shoot JPEG in manual exposure and
// focus, with a DCIM folder on its card. Make it before any CanonCapture (or
// widget holding one) and let it go after the last of them.
//
//     TestStillCamera still;
//     still.photograph([&] { return scene(); });   // each shot shows this
//     CanonCapture capture;                         // lists "Test Camera"
//
// A shot (the take-picture command) asks the function on the shooting
// thread, stores the JPEG on the card and announces it with object event
// 0x208; the handler downloads it on the driver's event thread and emits
// imageDownloaded. still.waitForEvents() returns once every event sent so
// far has been handled; queued signals then still need the event loop.
#include "capture/canoncapture.h"
#include "platform/camerasdk/testcamera.h"

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtGui/QImage>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TestStillCamera
{
public:
    explicit TestStillCamera(const std::string &version = "2.5.30") : driver(version)
    {
        CanonCapture::forgetSdkVersion();
        camera = driver.addCamera("Test Camera");
        std::lock_guard<std::mutex> lock(camera->mutex);
        camera->setText(kEdsPropID_ProductName, "Test Camera");
        camera->setUInt32(kEdsPropID_ImageQuality, 0x0013FF0F); // JPEG only
        camera->setUInt32(kEdsPropID_AEMode, 3);                // manual
        camera->setUInt32(kEdsPropID_AFMode, 3);                // manual focus
        camera->setUInt32(kEdsPropID_Tv, 0x60);                 // 1/30 s
        camera->setUInt32(kEdsPropID_SaveTo, 1);
        camera->setUInt32(kEdsPropID_Evf_Mode, 0);
        camera->setUInt32(kEdsPropID_Evf_OutputDevice, 0);
        camera->addFolder("/DCIM/100TEST");
    }
    ~TestStillCamera() { CanonCapture::forgetSdkVersion(); }

    // What each shot shows.
    void photograph(std::function<QImage()> shot)
    {
        std::lock_guard<std::mutex> lock(camera->mutex);
        camera->picture = [shot] { return jpeg(shot()); };
    }
    // What each live-view frame shows.
    void liveView(std::function<QImage()> frame)
    {
        std::lock_guard<std::mutex> lock(camera->mutex);
        camera->liveView = [frame] { return jpeg(frame()); };
    }
    bool waitForEvents(int timeoutMs = 5000) { return driver.waitForEvents(timeoutMs); }

    static std::vector<unsigned char> jpeg(const QImage &image)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG", 95);
        return std::vector<unsigned char>(bytes.begin(), bytes.end());
    }

    TestCameraDriver driver;
    std::shared_ptr<TestCamera> camera;
};
