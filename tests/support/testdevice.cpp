/*
 * Plays a scripted control device: queued inputs wait under a mutex until processPendingInput
 * takes them all and replays them in order, each as a URL event and then a channel value or delta.
 * The open and start hooks only count, write to the optional journal and return the result the
 * test has set.
 */
#include "tests/support/testdevice.h"

#include "control/devices/controldevicekind.h"

#include <stdexcept>

TestChannel::TestChannel(const std::string &path, ControlDevice *device, const CFValue &initial, bool relative)
    : Channel(path, device, initial), m_relative(relative)
{
}

TestDevice::TestDevice(const std::string &name, int kind, int direction, std::vector<std::string> *journal)
    : ControlDevice("/" + controlDeviceKindKeyword(kind) + "/" + name, name, kind), m_direction(direction),
      m_journal(journal)
{
}

TestDevice::~TestDevice()
{
    // Virtual calls made by close() still reach this class's overrides here; from the base
    // destructor they would not.
    if (closeWhenDestroyed)
        close();
}

Channel *TestDevice::createChannel(const std::string &path)
{
    // Without a slash the whole path is the type, so "real" and "real/a/b" both give a real
    // channel, while "parameter" must match exactly.
    const std::string type = path.substr(0, path.find('/'));
    if (type == "real" || path == "parameter")
        return new TestChannel(path, this, CFValue(0.0, 0.0, 1.0), false);
    if (type == "int")
        return new TestChannel(path, this, CFValue(0, 0, 127), false);
    if (type == "bool")
        return new TestChannel(path, this, CFValue(false), false);
    if (type == "choice")
        return new TestChannel(path, this, CFValue(0, std::vector<std::string>{"a", "b", "c", "d"}), false);
    if (type == "text")
        return new TestChannel(path, this, CFValue(std::string()), false);
    if (type == "color")
        return new TestChannel(path, this, CFValue(0.0, 0.0, 0.0, 1.0), false);
    if (type == "rel")
        return new TestChannel(path, this, CFValue(0, 0, 127), true);
    return nullptr;
}

void TestDevice::record(const std::string &what)
{
    if (m_journal)
        m_journal->push_back(what + " " + deviceName());
}

bool TestDevice::doOpen()
{
    ++doOpenCount;
    record("doOpen");
    return openResult;
}

void TestDevice::doClose()
{
    record("doClose");
}

bool TestDevice::doStart()
{
    ++doStartCount;
    record("doStart");
    return startResult;
}

void TestDevice::doStop()
{
    record("doStop");
}

void TestDevice::queueValue(const std::string &path, const CFValue &value)
{
    Input input;
    input.path = path;
    input.value = value;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pending.push_back(std::move(input));
}

void TestDevice::queueRelative(const std::string &path, double delta)
{
    Input input;
    input.path = path;
    input.delta = delta;
    input.relative = true;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pending.push_back(std::move(input));
}

void TestDevice::queueFailure()
{
    Input input;
    input.failure = true;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pending.push_back(std::move(input));
}

void TestDevice::processPendingInput()
{
    record("trigger");
    std::vector<Input> batch;
    {
        // The lock covers only the swap, so a handler that queues input during the replay does not
        // deadlock; its input waits for the next trigger.
        std::lock_guard<std::mutex> lock(m_mutex);
        batch.swap(m_pending);
    }
    for (const Input &input : batch) {
        // For a queued value, failure, value, the first is applied and the last is dropped with
        // the local batch.
        if (input.failure)
            throw std::runtime_error("test device failure");
        // The URL goes out before the channel lookup, so even a refused path is reported.
        notifyUrl(url() + "/" + input.path);
        Channel *target = getChannel(input.path, autoCreateChannels());
        if (!target)
            continue;
        if (input.relative)
            target->addRelativeInput(input.delta);
        else
            target->setValue(input.value, false);
    }
}

void TestService::update(bool requested)
{
    ++updateCount;
    lastRequested = requested;
    // Cleared after use, so later updates do not open the device again.
    if (openOnUpdate) {
        openOnUpdate->open();
        openOnUpdate = nullptr;
    }
}
