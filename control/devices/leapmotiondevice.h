#pragma once

#include "control/devices/channel.h"
#include "control/devices/controldevice.h"
#include "control/devices/controlservice.h"
#include "core/singleton.h"
#include "platform/leapmotion/leap.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A tracked value (a finger tip's x, a gesture's speed): a real number whose
// range widens by itself to the values seen.
class LeapMotionChannel : public Channel
{
public:
    using Channel::Channel;

    // Widens the range to take value in (with a margin of 0.000002), then
    // sets it. A moved bound counts as a change of the channel.
    void setAutoRangedValue(double value);
};

// The hand-tracking controller, "/leapmotion". The tracking service calls on
// a thread of its own: what it reports is queued here under a mutex and
// applied in order on the main thread by processPendingInput.
class LeapMotionDevice : public ControlDevice
{
public:
    LeapMotionDevice();
    ~LeapMotionDevice() override;

    int direction() const override { return 0; }
    // Any path: a real 0 in 0..1.
    Channel *createChannel(const std::string &path) override;
    bool doOpen() override { return true; }
    void doClose() override {}
    bool doStart() override { return true; }
    void doStop() override {}
    void processPendingInput() override;
    void refreshConnection() override {}

    // Any thread.
    void queueValue(const std::string &path, double value);
    void queueOnlineStatus(int status);

    // Main thread: the channel of the path, created when missing.
    void setAutoRangedValue(const std::string &path, double value);

private:
    struct Input {
        std::string path;
        double value = 0.0;
        int status = -1; // an online status instead of a value when >= 0
    };
    std::mutex m_mutex;
    std::vector<Input> m_pending;
};

// The service of the hand-tracking controller: the controller's listener,
// turning each frame's hands, fingers and gestures into channel values.
class LeapMotionService : public CFSingleton<LeapMotionService>, public ControlService, public Leap::Listener
{
public:
    LeapMotionService();
    ~LeapMotionService() override;

    void update(bool) override {}
    void onInit(const Leap::Controller &controller) override;
    void onConnect(const Leap::Controller &controller) override;
    void onDisconnect(const Leap::Controller &controller) override;
    void onExit(const Leap::Controller &controller) override;
    void onFrame(const Leap::Controller &controller) override;
    bool doStart() override;
    void doStop() override;

    Leap::Controller *controller() const { return m_leapController.get(); }
    LeapMotionDevice *device() const { return m_leapDevice.get(); }

private:
    void write(const std::string &path, double value);
    void writeVector(const std::string &prefix, const Leap::Vector &vector);
    void writeStates(const std::string &prefix, const Leap::Gesture &gesture);

    std::unique_ptr<Leap::Controller> m_leapController;
    std::unique_ptr<LeapMotionDevice> m_leapDevice;
};
