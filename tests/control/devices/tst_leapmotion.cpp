/*
 * Frames and connection changes are injected into the controller of a Leap Motion service, and the
 * results are read back from the channels of its device. Each test starts with a freshly started
 * service and ends by destroying it and checking that the device registry is empty. Injection runs
 * on a second thread that is joined before the test goes on, yet channel values and the online
 * status change only once the main thread calls trigger. The helper functions build hands and
 * circle gestures from small round numbers, so that the expected values can be worked out by hand.
 */
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "control/devices/leapmotiondevice.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <cmath>
#include <thread>

namespace {

// Finger tips lie at x = 10, 20, 30 and so on, with y = 100 and z = -20 throughout. Two fingers
// therefore average to x = (10 + 20) / 2 = 15 and y = 100. Zero fingers leave the list empty,
// which is the case without averages.
Leap::Hand hand(int fingers)
{
    Leap::Hand result;
    for (int f = 0; f < fingers; ++f)
        result.fingerList.append(Leap::Pointable(Leap::Vector(10.0f * (f + 1), 100.0f, -20.0f), Leap::Vector(0, 0, -1)));
    // The vectors are picked for simple angles: direction and normal have components of equal
    // size, so pitch and roll both become atan2(1, 1), and the zero x of the direction makes yaw
    // 0.
    result.handDirection = Leap::Vector(0.0f, 1.0f, -1.0f);
    result.normal = Leap::Vector(1.0f, -1.0f, 0.0f);
    result.palm = Leap::Vector(1.0f, 2.0f, 3.0f);
    result.radius = 50.0f;
    return result;
}

// Every circle built here carries the same id and the normal (0, 0, 1). The finger direction
// decides the sense of rotation: z = 1 points along the normal, z = -1 against it.
Leap::Gesture circle(Leap::Gesture::State state, float progress, const Leap::Vector &fingerDirection)
{
    Leap::Gesture gesture;
    gesture.gestureType = Leap::Gesture::TYPE_CIRCLE;
    gesture.gestureState = state;
    gesture.gestureId = 7;
    gesture.gestureProgress = progress;
    gesture.gestureRadius = 12.0f;
    gesture.gestureNormal = Leap::Vector(0, 0, 1);
    gesture.gesturePointable = Leap::Pointable(Leap::Vector(), fingerDirection);
    return gesture;
}

// The tracking service calls on a thread of its own.
void fromServiceThread(const std::function<void()> &call)
{
    // Joining at once makes the call finish before the test reads anything, so the tests need no
    // locking and the call may refer to their locals.
    std::thread thread(call);
    thread.join();
}

} // namespace

class TestLeapMotion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each test function. The device pointer is fetched after the start
    // and belongs to this service, so it must not be used once cleanup has reset the service.
    void init()
    {
        m_service = std::make_unique<LeapMotionService>();
        m_service->start();
        QVERIFY(m_service->isStarted());
        m_device = m_service->device();
        QVERIFY(m_device->start());
    }

    // Runs after each test function, even a failed one. The count of 0 proves that the device left
    // the registry along with its service, so the next test cannot find a leftover.
    void cleanup()
    {
        m_service->stop();
        m_service.reset();
        QCOMPARE(ControlDeviceRegistry::instance()->deviceCount(), 0);
    }

    void startsWithoutAnOsVersionGate()
    {
        ControlDevice *found = ControlDeviceRegistry::instance()->findDevice(ControlDeviceOther, "Leap Motion");
        QCOMPARE(found, static_cast<ControlDevice *>(m_device));
        QCOMPARE(QString::fromStdString(m_device->url()), QString("/leapmotion"));
        QVERIFY(!m_service->controller()->isConnected());
        // The flag false looks a channel up without creating it, so this one exists before a frame
        // has come in, with the range 0 to 1.
        const CFValue first = m_device->getChannel("hands/0/fingers/0/x", false)->value();
        QCOMPARE(first.doubleValue, 0.0);
        QCOMPARE(first.doubleMin, 0.0);
        QCOMPARE(first.doubleMax, 1.0);
    }

    void rangesWiden()
    {
        m_device->setAutoRangedValue("hands/0/fingers/0/x", 0.0);
        Channel *x = m_device->getChannel("hands/0/fingers/0/x", false);
        QCOMPARE(x->value().doubleMin, 0.0);
        QCOMPARE(x->value().doubleMax, 1.0);
        // Writing to an unknown path creates the channel. Its range starts as 0 to 1, and 250
        // pushes the upper end to just above the value, while the lower end stays at 0.
        m_device->setAutoRangedValue("new", 250.0);
        const CFValue wide = m_device->getChannel("new", false)->value();
        QCOMPARE(wide.doubleMin, 0.0);
        // QCOMPARE allows doubles a relative difference of about one in 10^12, so the margin of
        // 0.000002 on 250 is really checked.
        QCOMPARE(wide.doubleMax, 250.000002);
        QCOMPARE(wide.doubleValue, 250.0);
        m_device->setAutoRangedValue("new", -10.0);
        const CFValue wider = m_device->getChannel("new", false)->value();
        QCOMPARE(wider.doubleMin, -10.000002);
        QCOMPARE(wider.doubleMax, 250.000002);
        // A value inside the range moves neither end: ranges widen but do not shrink back.
        m_device->setAutoRangedValue("new", 100.0);
        QCOMPARE(m_device->getChannel("new", false)->value().doubleMin, -10.000002);
        QCOMPARE(m_device->getChannel("new", false)->value().doubleValue, 100.0);
    }

    void framesArriveInOrderOnTheMainThread()
    {
        Leap::Frame frame;
        // The second hand has no fingers, which later shows that its direction is still written
        // while finger and average channels are not made.
        frame.handList.append(hand(2));
        frame.handList.append(hand(0));
        fromServiceThread([this, frame] { m_service->controller()->injectFrame(frame); });
        // Nothing reaches the channels before the main thread's trigger.
        QVERIFY(!m_device->getChannel("hands/0/pitch", false));
        m_device->trigger();
        QCOMPARE(m_device->getChannel("hands/0/fingers/1/x", false)->value().doubleValue, 20.0);
        QCOMPARE(m_device->getChannel("hands/0/averageFingerPos/x", false)->value().doubleValue, 15.0);
        QCOMPARE(m_device->getChannel("hands/0/averageFingerPos/y", false)->value().doubleValue, 100.0);
        // The angle is computed in float and then widened. A double atan2 would differ in about
        // the eighth digit, which is more than QCOMPARE accepts.
        QCOMPARE(m_device->getChannel("hands/0/pitch", false)->value().doubleValue, double(std::atan2(1.0f, 1.0f)));
        QCOMPARE(m_device->getChannel("hands/0/roll", false)->value().doubleValue, double(std::atan2(1.0f, 1.0f)));
        QCOMPARE(m_device->getChannel("hands/0/yaw", false)->value().doubleValue, 0.0);
        QCOMPARE(m_device->getChannel("hands/0/sphereRadius", false)->value().doubleValue, 50.0);
        QCOMPARE(m_device->getChannel("hands/0/palmPosition/z", false)->value().doubleValue, 3.0);
        // No fingers: no averages.
        QVERIFY(m_device->getChannel("hands/1/direction/y", false));
        QVERIFY(!m_device->getChannel("hands/1/averageFingerPos/x", false));
        QVERIFY(!m_device->getChannel("hands/1/fingers/0/x", false));
        // Creation order follows the frame's order of writes.
        QStringList paths;
        // Counting starts at 1 because hands/0/fingers/0/x was there before the frame. The four
        // paths after it show that x, y and z of one finger are written before the next finger.
        for (std::size_t i = 1; i < 5; ++i)
            paths << QString::fromStdString(m_device->channels()[i]->path());
        QCOMPARE(paths, (QStringList{"hands/0/fingers/0/y", "hands/0/fingers/0/z", "hands/0/fingers/1/x",
                            "hands/0/fingers/1/y"}));
    }

    void circleGestures()
    {
        Leap::Frame first;
        first.gestureList.append(circle(Leap::Gesture::STATE_START, 1.0f, Leap::Vector(0, 0, 1)));
        Leap::Frame second;
        second.gestureList.append(circle(Leap::Gesture::STATE_UPDATE, 1.25f, Leap::Vector(0, 0, 1)));
        Leap::Frame other;
        other.gestureList.append(circle(Leap::Gesture::STATE_START, 0.5f, Leap::Vector(0, 0, -1)));
        // All three frames wait for a single trigger. They have to be handled one by one and in
        // order, since the angle of the second is measured against the progress of the first: 1.25
        // - 1.0 = 0.25 turns, or 90 degrees.
        fromServiceThread([this, first, second, other] {
            m_service->controller()->injectFrame(first);
            m_service->controller()->injectFrame(second);
            m_service->controller()->injectFrame(other);
        });
        m_device->trigger();
        // Same direction as the normal: clockwise. The swept angle of the
        // second frame against the first: a quarter turn.
        QCOMPARE(m_device->getChannel("gestures/circle/clockwise/angle", false)->value().doubleValue,
            double(float(0.25 * 2.0 * M_PI) * 57.29578f));
        // The update replaced the flags of the first frame, so starting has gone back to 0.
        QCOMPARE(m_device->getChannel("gestures/circle/clockwise/updating", false)->value().doubleValue, 1.0);
        QCOMPARE(m_device->getChannel("gestures/circle/clockwise/starting", false)->value().doubleValue, 0.0);
        // A starting circle has no earlier frame to be measured against, so its angle is 0
        // although the frames before it used the same id. Its progress of 0.5 is passed on
        // unchanged.
        QCOMPARE(m_device->getChannel("gestures/circle/counterclockwise/angle", false)->value().doubleValue, 0.0);
        QCOMPARE(m_device->getChannel("gestures/circle/counterclockwise/progress", false)->value().doubleValue, 0.5);
    }

    void swipeAndTaps()
    {
        Leap::Frame frame;
        Leap::Gesture swipe;
        swipe.gestureType = Leap::Gesture::TYPE_SWIPE;
        swipe.gestureState = Leap::Gesture::STATE_STOP;
        swipe.gestureDirection = Leap::Vector(1, 0, 0);
        swipe.gestureSpeed = 800.0f;
        Leap::Gesture tap;
        tap.gestureType = Leap::Gesture::TYPE_KEY_TAP;
        tap.gestureState = Leap::Gesture::STATE_START;
        tap.gesturePosition = Leap::Vector(4, 5, 6);
        frame.gestureList.append(swipe);
        frame.gestureList.append(tap);
        fromServiceThread([this, frame] { m_service->controller()->injectFrame(frame); });
        m_device->trigger();
        QCOMPARE(m_device->getChannel("gestures/swipe/stopping", false)->value().doubleValue, 1.0);
        QCOMPARE(m_device->getChannel("gestures/swipe/starting", false)->value().doubleValue, 0.0);
        QCOMPARE(m_device->getChannel("gestures/swipe/speed", false)->value().doubleValue, 800.0);
        QCOMPARE(m_device->getChannel("gestures/keyTap/position/y", false)->value().doubleValue, 5.0);
        // No screen tap was in the frame, so none of its flags was written and the channel was not
        // made.
        QVERIFY(!m_device->getChannel("gestures/screenTap/starting", false));
    }

    void connectionsReachTheDeviceInOrder()
    {
        struct Statuses : CFObjectObserver<ControlDevice> {
            std::vector<int> seen;
        } statuses;
        // The class name in front selects the addObserver of that base class. The callback notes
        // the status at each notification, so the list shows every change and not just the last.
        m_device->CFObservableObject<ControlDevice>::addObserver(&statuses,
            [&statuses](ControlDevice &device) { statuses.seen.push_back(device.onlineStatus()); });
        LogCapture log;
        fromServiceThread([this] {
            m_service->controller()->injectConnection(false);
            m_service->controller()->injectConnection(true);
            m_service->controller()->injectConnection(false);
        });
        // Logging and enabling the gestures happen during the injection itself, while the device's
        // status has to wait for the trigger.
        QVERIFY(log.contains("Leap Motion controller got disconnected"));
        QVERIFY(log.contains("Leap Motion controller got connected"));
        QVERIFY(m_service->controller()->isGestureEnabled(Leap::Gesture::TYPE_SWIPE));
        QVERIFY(m_service->controller()->isGestureEnabled(Leap::Gesture::TYPE_CIRCLE));
        // Nothing touched the device on the service's thread.
        QVERIFY(statuses.seen.empty());
        QCOMPARE(m_device->onlineStatus(), 1);
        m_device->trigger();
        // The trigger replays the three changes separately. Merging them into the final state
        // would lose the short connection in between.
        QCOMPARE(statuses.seen, (std::vector<int>{0, 1, 0}));
        QCOMPARE(m_device->onlineStatus(), 0);
        // The observer is a local and goes away at the end of this function, while the device
        // lives on until cleanup, so it has to be taken off first.
        m_device->CFObservableObject<ControlDevice>::removeObserver(&statuses);
    }

private:
    std::unique_ptr<LeapMotionService> m_service;
    LeapMotionDevice *m_device = nullptr;
};

KORVALITE_TEST_MAIN(TestLeapMotion)
#include "tst_leapmotion.moc"
