/*
 * Feeds Leap Motion tracking data into channels. The controller calls LeapMotionService on a
 * thread of its own; onFrame turns a frame into pairs of path and value, which go, like the
 * connection status, into a mutex-guarded queue in LeapMotionDevice. processPendingInput later
 * empties that queue in order of arrival and sets the channels, so the callbacks themselves touch
 * no channel. Channels start with the range 0 to 1 and widen it as values fall outside.
 */
#include "control/devices/leapmotiondevice.h"

#include "control/devices/controldevicekind.h"
#include "core/log.h"

#include <cmath>
#include <cstdio>

// ---- LeapMotionChannel

void LeapMotionChannel::setAutoRangedValue(double value)
{
    CFValue &stored = storedValue();
    bool moved = false;
    if (value < stored.doubleMin) {
        const double range = stored.doubleMax - stored.doubleMin;
        const double newMin = value - 0.000002;
        const double d = newMin - stored.doubleMin;
        // A bound moves only if the shift is at least a millionth of the range, so tiny overshoots
        // do not cause an update each time. With a range of 0 to 500 the limit is 0.0005, and a
        // value of 500.0001 leaves the maximum alone.
        if (!(-0.000001 * range < d && d < 0.000001 * range)) {
            stored.doubleMin = newMin;
            moved = true;
        }
    }
    if (value > stored.doubleMax) {
        const double range = stored.doubleMax - stored.doubleMin;
        const double newMax = value + 0.000002;
        const double d = newMax - stored.doubleMax;
        if (!(-0.000001 * range < d && d < 0.000001 * range)) {
            stored.doubleMax = newMax;
            moved = true;
        }
    }
    // The new range goes out before the new value: stored still holds the previous value here, and
    // setDouble follows.
    if (moved) {
        if (immediateCount() > 0)
            emitValue(stored);
        else
            setChanged(true);
    }
    setDouble(value, false);
}

// ---- LeapMotionDevice

LeapMotionDevice::LeapMotionDevice() : ControlDevice("/leapmotion", "Leap Motion", ControlDeviceOther)
{
    // So that something can be mapped before a hand was ever seen.
    getChannel("hands/0/fingers/0/x", true);
}

LeapMotionDevice::~LeapMotionDevice()
{
    close();
}

Channel *LeapMotionDevice::createChannel(const std::string &path)
{
    // The range is only a start, as the real extent of a path is not known before values arrive.
    return new LeapMotionChannel(path, this, CFValue(0.0, 0.0, 1.0));
}

void LeapMotionDevice::queueValue(const std::string &path, double value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Status -1 marks the entry as a value; processPendingInput takes 0 and above as an online
    // status.
    m_pending.push_back(Input{path, value, -1});
}

void LeapMotionDevice::queueOnlineStatus(int status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pending.push_back(Input{std::string(), 0.0, status});
}

void LeapMotionDevice::processPendingInput()
{
    // The lock is held just for the swap, so the tracking thread does not wait while channels are
    // set. Entries queued meanwhile land in the emptied list and are handled by the next call.
    std::vector<Input> batch;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        batch.swap(m_pending);
    }
    for (const Input &input : batch) {
        if (input.status >= 0)
            setOnlineStatus(input.status);
        else
            setAutoRangedValue(input.path, input.value);
    }
}

void LeapMotionDevice::setAutoRangedValue(const std::string &path, double value)
{
    // Creates the channel when a path first appears, for instance when a second hand comes into
    // view.
    if (auto *channel = dynamic_cast<LeapMotionChannel *>(getChannel(path, true)))
        channel->setAutoRangedValue(value);
}

// ---- LeapMotionService

LeapMotionService::LeapMotionService() : ControlService("/leapmotion", ControlDeviceOther) {}

LeapMotionService::~LeapMotionService()
{
    // The listener goes first, because the callbacks use the device and the controller without a
    // null check.
    if (m_leapController && m_leapDevice)
        m_leapController->removeListener(*this);
    m_leapDevice.reset();
    m_leapController.reset();
}

bool LeapMotionService::doStart()
{
    // No operating-system version gate: the controller answers for itself.
    if (m_leapController)
        return true;
    // Both objects must exist before addListener, since onConnect can arrive from the other thread
    // straight away and uses both.
    m_leapController = std::make_unique<Leap::Controller>();
    m_leapDevice = std::make_unique<LeapMotionDevice>();
    m_leapController->addListener(*this);
    m_leapDevice->open();
    return true;
}

void LeapMotionService::doStop()
{
    if (!m_leapController)
        return;
    m_leapController->removeListener(*this);
    m_leapDevice->close();
}

void LeapMotionService::onInit(const Leap::Controller &)
{
    qLogPrintf("Leap Motion controller initialized");
}

void LeapMotionService::onConnect(const Leap::Controller &)
{
    qLogPrintf("Leap Motion controller got connected");
    // Queued, not set directly, because this runs on the controller's thread.
    m_leapDevice->queueOnlineStatus(1);
    // Leap reports no gesture type until it is enabled. These four are the ones onFrame handles; a
    // further type needs a line here and a case there.
    m_leapController->enableGesture(Leap::Gesture::TYPE_CIRCLE);
    m_leapController->enableGesture(Leap::Gesture::TYPE_KEY_TAP);
    m_leapController->enableGesture(Leap::Gesture::TYPE_SCREEN_TAP);
    m_leapController->enableGesture(Leap::Gesture::TYPE_SWIPE);
}

void LeapMotionService::onDisconnect(const Leap::Controller &)
{
    qLogPrintf("Leap Motion controller got disconnected");
    m_leapDevice->queueOnlineStatus(0);
}

void LeapMotionService::onExit(const Leap::Controller &)
{
    qLogPrintf("Leap Motion controller exited");
}

void LeapMotionService::write(const std::string &path, double value)
{
    m_leapDevice->queueValue(path, value);
}

void LeapMotionService::writeVector(const std::string &prefix, const Leap::Vector &vector)
{
    write(prefix + "/x", vector.x);
    write(prefix + "/y", vector.y);
    write(prefix + "/z", vector.z);
}

void LeapMotionService::writeStates(const std::string &prefix, const Leap::Gesture &gesture)
{
    // At most one of the three is 1.0. A gesture that has just begun gives 1, 0, 0, and the zeros
    // reset what the state before had set.
    write(prefix + "/starting", gesture.state() == Leap::Gesture::STATE_START ? 1.0 : 0.0);
    write(prefix + "/updating", gesture.state() == Leap::Gesture::STATE_UPDATE ? 1.0 : 0.0);
    write(prefix + "/stopping", gesture.state() == Leap::Gesture::STATE_STOP ? 1.0 : 0.0);
}

void LeapMotionService::onFrame(const Leap::Controller &controller)
{
    // The tracking service's thread: a thrown exception would end the process.
    try {
        const Leap::Frame frame = controller.frame(0);
        const Leap::HandList hands = frame.hands();
        for (int h = 0; h < hands.count(); ++h) {
            const Leap::Hand &hand = hands[h];
            // Numbered by place in the list, not by Leap's own id: when one of two hands leaves,
            // the other is found under "hands/0" whatever its number was.
            const std::string prefix = "hands/" + std::to_string(h);
            const Leap::FingerList fingers = hand.fingers();
            float average[3] = {0.0f, 0.0f, 0.0f};
            for (int f = 0; f < fingers.count(); ++f) {
                const Leap::Vector tip = fingers[f].tipPosition();
                writeVector(prefix + "/fingers/" + std::to_string(f), tip);
                // Each tip adds its share, so the sums end as the mean: x values of 10, 20 and 30
                // give 20.
                average[0] += tip.x / float(fingers.count());
                average[1] += tip.y / float(fingers.count());
                average[2] += tip.z / float(fingers.count());
            }
            // Without fingers nothing is written, so the channels keep the last average and do not
            // jump to 0.
            if (fingers.count() > 0)
                writeVector(prefix + "/averageFingerPos", Leap::Vector(average[0], average[1], average[2]));
            const Leap::Vector direction = hand.direction();
            const Leap::Vector normal = hand.palmNormal();
            writeVector(prefix + "/direction", direction);
            // Angles in radians. Leap's z axis points towards the user, hence the minus: a hand
            // pointing straight ahead has the direction (0, 0, -1) and a pitch and yaw of 0.
            // Likewise a palm facing down, with the normal (0, -1, 0), has a roll of 0.
            write(prefix + "/pitch", std::atan2(direction.y, -direction.z));
            write(prefix + "/roll", std::atan2(normal.x, -normal.y));
            write(prefix + "/yaw", std::atan2(direction.x, -direction.z));
            write(prefix + "/sphereRadius", hand.sphereRadius());
            writeVector(prefix + "/palmPosition", hand.palmPosition());
            writeVector(prefix + "/palmNormal", normal);
        }

        const Leap::GestureList gestures = frame.gestures();
        for (int g = 0; g < gestures.count(); ++g) {
            const Leap::Gesture &gesture = gestures[g];
            switch (gesture.type()) {
            case Leap::Gesture::TYPE_SWIPE: {
                const Leap::SwipeGesture swipe(gesture);
                // The paths carry no gesture number, so two swipes in one frame write to the same
                // channels and the later one prevails.
                writeStates("gestures/swipe", swipe);
                writeVector("gestures/swipe/direction", swipe.direction());
                write("gestures/swipe/speed", swipe.speed());
                break;
            }
            case Leap::Gesture::TYPE_CIRCLE: {
                const Leap::CircleGesture circle(gesture);
                const Leap::Vector a = circle.pointable().direction();
                const Leap::Vector n = circle.normal();
                // The product of the two squared lengths. If it is close to zero, the division
                // below is skipped and the angle stays 0, which counts as clockwise.
                const float p = (a.x * a.x + a.y * a.y + a.z * a.z) * (n.x * n.x + n.y * n.y + n.z * n.z);
                float angle = 0.0f;
                if (p > 1.1920929e-7f) {
                    const float c = (a.x * n.x + a.y * n.y + a.z * n.z) / std::sqrt(p);
                    // Rounding can push the cosine just past 1 or -1, where acos would return NaN.
                    angle = c >= 1.0f ? 0.0f : c <= -1.0f ? float(M_PI) : std::acos(c);
                }
                const std::string prefix =
                    std::string("gestures/circle/") + (angle <= 0.7853982f ? "clockwise" : "counterclockwise");
                float swept = 0.0f;
                // A circle that has just started has no earlier progress to compare with, so its
                // swept angle is 0.
                if (circle.state() != Leap::Gesture::STATE_START) {
                    const Leap::CircleGesture previous(controller.frame(1).gesture(circle.id()));
                    // Progress counts turns, and the result is the number of degrees drawn since
                    // the frame before: going from 1.0 to 1.25 gives 90.
                    swept = float((circle.progress() - previous.progress()) * 2.0 * M_PI) * 57.29578f;
                }
                writeStates(prefix, circle);
                write(prefix + "/progress", circle.progress());
                write(prefix + "/radius", circle.radius());
                write(prefix + "/angle", swept);
                break;
            }
            case Leap::Gesture::TYPE_SCREEN_TAP: {
                const Leap::ScreenTapGesture tap(gesture);
                writeStates("gestures/screenTap", tap);
                writeVector("gestures/screenTap/position", tap.position());
                writeVector("gestures/screenTap/direction", tap.direction());
                break;
            }
            case Leap::Gesture::TYPE_KEY_TAP: {
                const Leap::KeyTapGesture tap(gesture);
                writeStates("gestures/keyTap", tap);
                writeVector("gestures/keyTap/position", tap.position());
                writeVector("gestures/keyTap/direction", tap.direction());
                break;
            }
            default:
                std::printf("Unknown gesture type.\n");
                break;
            }
        }
    } catch (const std::exception &e) {
        // What was queued before the exception stays queued and still reaches the channels; the
        // rest of the frame is dropped.
        qLogPrintf("Exception in Leap Motion frame: %s", e.what());
    } catch (...) {
        qLogPrintf("Exception in Leap Motion frame");
    }
}
