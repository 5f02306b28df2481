#pragma once

#include "control/devices/channel.h"
#include "control/devices/controldevice.h"
#include "control/devices/controlservice.h"
#include "core/cfvalue.h"

#include <mutex>
#include <string>
#include <vector>

// A control device family for tests. Channels are typed by the first segment
// of their path:
//   real/...   real 0..1          int/...    integer 0..127
//   bool/...   boolean            choice/... enumeration of "a" "b" "c" "d"
//   text/...   text               color/...  colour
//   rel/...    relative integer 0..127 (an endless encoder)
//   parameter  real 0..1 (the default channel of an OSC device)
// Any other path is refused. Input is queued by the test (from any thread) and
// turned into channel values and URL events when the registry triggers the
// device, as a hardware family does.
class TestChannel : public Channel
{
public:
    TestChannel(const std::string &path, ControlDevice *device, const CFValue &initial, bool relative);
    bool isRelative() const override { return m_relative; }

private:
    bool m_relative = false;
};

class TestDevice : public ControlDevice
{
public:
    // URL "/" + the kind's keyword + "/" + name. journal, when given, records
    // "doOpen name", "doClose name", "doStart name", "doStop name" and
    // "trigger name" in call order.
    TestDevice(const std::string &name, int kind, int direction = 0, std::vector<std::string> *journal = nullptr);
    ~TestDevice() override;

    int direction() const override { return m_direction; }
    bool isAvailable() const override { return available; }
    Channel *createChannel(const std::string &path) override;
    bool doOpen() override;
    void doClose() override;
    bool doStart() override;
    void doStop() override;
    void processPendingInput() override;
    void refreshConnection() override { ++refreshCount; }

    // Input the next trigger turns into values (deltas for relative channels).
    void queueValue(const std::string &path, const CFValue &value);
    void queueRelative(const std::string &path, double delta);
    // The next trigger throws from its input processing.
    void queueFailure();

    // A typed channel, created when missing; null for a refused path.
    Channel *channel(const std::string &path) { return getChannel(path, true); }

    // Off: the destructor leaves closing to the base, as a careless family would.
    bool closeWhenDestroyed = true;
    bool openResult = true;
    bool startResult = true;
    bool available = true;
    int doOpenCount = 0;
    int doStartCount = 0;
    int refreshCount = 0;

private:
    struct Input {
        std::string path;
        CFValue value;
        double delta = 0.0;
        bool relative = false;
        bool failure = false;
    };

    void record(const std::string &what);

    int m_direction = 0;
    std::vector<std::string> *m_journal = nullptr;
    std::mutex m_mutex;
    std::vector<Input> m_pending;
};

// A control service for tests: counts its updates, may refuse to start.
class TestService : public ControlService
{
public:
    TestService(const std::string &identifier, int kind) : ControlService(identifier, kind) {}

    void update(bool requested) override;
    bool doStart() override { return startResult; }
    void doStop() override {}

    bool startResult = true;
    int updateCount = 0;
    bool lastRequested = false;
    // Opened during the next update, to show that a rescan refreshes it.
    TestDevice *openOnUpdate = nullptr;
};
