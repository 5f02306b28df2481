#pragma once

#include "core/observers.h"
#include "core/singleton.h"

#include <string>
#include <vector>

// Finds and creates the devices of one family (keyboard, MIDI, OSC, HID...).
// Every service is listed in the ControlServiceRegistry while it exists, so
// that the rescan reaches the started ones. Main thread only.
class ControlService
{
public:
    ControlService(const std::string &identifier, int kind);
    virtual ~ControlService();

    ControlService(const ControlService &) = delete;
    ControlService &operator=(const ControlService &) = delete;

    // The name of the service's kind: "Keyboard Service", "Midi Service"...;
    // empty for kind 8 and above 9.
    virtual std::string name() const;
    // Rescans the family's hardware. requested: asked for at start-up or by a
    // dialog, rather than by the periodic rescan.
    virtual void update(bool requested) = 0;
    virtual bool doStart() = 0;
    virtual void doStop() = 0;

    // The outcome is read back with isStarted.
    void start();
    void stop();

    int kind() const { return m_kind; }
    const std::string &identifier() const { return m_identifier; }
    bool isStarted() const { return m_started; }
    // Whether the service's devices analyse only while a channel is in use
    // (has a value observer). Off unless the service sets it.
    bool analyseOnlyChannelsInUse() const { return m_analyseOnlyChannelsInUse; }

protected:
    void setAnalyseOnlyChannelsInUse(bool only) { m_analyseOnlyChannelsInUse = only; }

private:
    bool m_analyseOnlyChannelsInUse = false;
    int m_kind = 0;
    std::string m_identifier;
    bool m_started = false;
};

class ControlServiceRegistry : public CFSingleton<ControlServiceRegistry>,
                               public CFObservableContainer<ControlServiceRegistry, ControlService>
{
public:
    ControlServiceRegistry();
    // Deletes every service still listed.
    ~ControlServiceRegistry() override;

    void addService(ControlService *service);
    void removeService(ControlService *service);
    // update on every started service, by position.
    void updateServices(bool requested);

    ControlService *findService(const std::string &identifier) const;
    ControlService *findServiceOfKind(int kind) const;
    ControlService *serviceAt(int index) const { return m_services[std::size_t(index)]; }
    const std::vector<ControlService *> &services() const { return m_services; }

private:
    std::vector<ControlService *> m_services;
};
