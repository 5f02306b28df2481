/*
 * Checks the camera list and the opening of sources through the application object, with two
 * made-up cameras in place of the machine's. main() turns off the scan of device nodes and creates
 * the cameras before the application, whose start-up takes the list. They are declared outside the
 * application's block, so they outlive it.
 */
#include "app/application.h"

#include "core/installable.h"
#include "inputs/avfoundationcamerasourceservice.h"
#include "media/bitmap/bitmaptotexture.h"
#include "media/camerasource.h"
#include "platform/v4l2/avfoundationsystem.h"
#include "platform/v4l2/testcamera.h"
#include "tests/support/testmain.h"

#include <linux/videodev2.h>

#include <memory>

// The application object's start-up installs the camera service: the cameras
// present then are listed at once and open as sources.
class TestCameraServices : public QObject
{
    Q_OBJECT

private slots:
    void camerasAreListedAtStartUp()
    {
        const std::vector<CameraSourceInfo> &sources = CameraSourceServiceRegistry::instance()->sources();
        // Two cameras exist, but the name of the second contains "Blackmagic", one of the excluded
        // names below, so one is listed.
        QCOMPARE(sources, (std::vector<CameraSourceInfo>{{"HD Webcam", "/camera/avfoundation/usb-1"}}));
        const std::vector<std::string> excluded = AVFoundationCameraSourceService::instance()->excludedNames();
        QCOMPARE(excluded, (std::vector<std::string>{"Blackmagic", "Decklink"}));
        std::shared_ptr<CameraSource> source =
            CameraSourceServiceRegistry::instance()->openSource("/camera/avfoundation/usb-1");
        QVERIFY(source);
        QVERIFY(source->start());
        // 64 is the width of the single format main() gave the webcam, 64x48.
        QCOMPARE(source->widthAttribute()->value(), 64);
        // The excluded card cannot be opened by its path either.
        QVERIFY(!CameraSourceServiceRegistry::instance()->openSource("/camera/avfoundation/usb-2"));
    }

    void framesGoToTexturesThroughTheInstalledHandler()
    {
        QVERIFY(CFInstallable<BitmapToTextureHandler>::installed());
    }
};

int main(int argc, char **argv)
{
    TestSupport::prepareEnvironment(argc, argv);
    // Only the test cameras, made before the application looks.
    AVFoundationSystem::instance()->setScanDeviceNodes(false);
    // The second argument is the last part of the source path: "usb-1" becomes
    // "/camera/avfoundation/usb-1".
    V4L2TestCamera webcam("HD Webcam", "usb-1");
    webcam.addFormat(V4L2_PIX_FMT_YUYV, "YUYV 4:2:2", {{64, 48}});
    V4L2TestCamera card("Blackmagic UltraStudio", "usb-2");
    card.addFormat(V4L2_PIX_FMT_UYVY, "UYVY 4:2:2", {{64, 48}});
    int result = 0;
    {
        Application app(argc, argv);
        TestCameraServices tc;
        QTEST_SET_MAIN_SOURCE_PATH
        result = TestSupport::run(&tc, argc, argv);
    }
    return result;
}

#include "tst_cameraservices.moc"
