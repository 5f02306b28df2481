#pragma once

#include "control/mapping/mappingsettings.h"
#include "core/controlevents.h"
#include "core/namedobject.h"
#include "core/observers.h"

#include <memory>
#include <string>
#include <vector>

class CFValue;
class Channel;
class MappableControlNode;
class ValueFilter;

// Joins one device channel, named by its URL, to one control node and carries
// the value both ways: in through the source range, the toggle or target
// range, relative steps and an optional smoothing filter, as a position that
// the apply step hands to the node; out as the node's reported value written
// to the paired output channel. Owned by a MappingTable; the node, channels
// and devices are not owned. Observers hear of connection, disconnection and
// new settings. Main thread only.
class ControlNodeMapping : public CFNamedObject,
                           public CFControlEventObserver<Channel>,
                           public CFObservableObject<ControlNodeMapping>,
                           public CFFeedbackObserver<MappableControlNode>
{
public:
    ControlNodeMapping(MappableControlNode *node, const MappingSettings &settings);
    // Node and settings only: the copy is not connected (undo commands keep copies).
    ControlNodeMapping(const ControlNodeMapping &other);
    ControlNodeMapping &operator=(const ControlNodeMapping &) = delete;
    ~ControlNodeMapping() override;

    // The device kind's keyword, " Mapping to ", the node's path.
    std::string name() const override;

    // Resolves the channel (created when the device allows it) and registers
    // on it and on the node's feedback; stays disconnected without a channel.
    void connect();
    void disconnect();
    // Equal settings change nothing; a connected mapping reconnects with new ones.
    void setSettings(const MappingSettings &settings);
    void setChannelInfos(const ChannelInfos &infos);

    // Once per tick: hands the pending position (or the filter's output, or
    // the summed relative movement) to the node.
    void applyPendingValue();
    // The apply step of each mapping in turn, by position (a step may
    // change the list), fetching the next mappings' lines ahead.
    static void applyPendingValues(const std::vector<ControlNodeMapping *> &mappings);

    // Not virtual: nothing derives from this class, and at control rate the
    // call through the table read a further cache line of every mapping.
    void onChannelValue(const Channel &channel, const CFValue &value);
    void onChannelRelative(const Channel &channel, double delta);
    void onNodeFeedback(const MappableControlNode &node, const CFValue &value);
    // Writes the node's value to the feedback channel; force marks it changed
    // so that the device sends it at its next trigger.
    void sendFeedback(bool force);

    MappableControlNode *node() const { return m_node; }
    const MappingSettings &settings() const { return m_settings; }
    bool isConnected() const { return m_connected; }
    Channel *inputChannel() const { return m_inputChannel; }
    Channel *feedbackChannel() const { return m_feedbackChannel; }
    // The node position waiting for the apply step; -1 for none.
    double pendingValue() const { return m_pendingValue; }
    // The position last handed to the node; -1 before the first.
    double lastAppliedValue() const { return m_lastAppliedValue; }

    // Set while any mapping writes feedback: every mapping then ignores
    // channel values.
    static bool echoGuard();

private:
    bool nodeTakesFilter() const;
    // Where a toggle flips from: the position on its way to the node, or the
    // node's own.
    double togglePosition() const;
    // The control sits nearer the target range's end than its start.
    bool toggleIsOn() const;
    void applyPosition(double x);
    // Copies into the line below what a value reads of the settings.
    void takeSettings(const MappingSettings &settings);
    // Notes whether a filter and a feedback channel are there.
    void noteConnection();

    // What a value on its way in (the channel's handler), the apply step and
    // the node's feedback read, in one cache line: at control rate each
    // further line read is a further wait on memory for every mapping driven.
    // The settings' numbers a value is mapped with are copied here from
    // the settings, with the two differences it takes (the same arithmetic,
    // done once); a toggle or an empty source range reads the settings.
    alignas(64) MappableControlNode *m_node = nullptr;
    double m_pendingValue = -1.0;
    double m_relativeTotal = 0.0;
    double m_sourceMin = 0.0;
    // 1 / (sourceMax - sourceMin), for a source range that is not empty.
    double m_sourceScale = 0.0;
    double m_targetMin = 0.0;
    double m_targetSpan = 0.0;
    // Of the node's definition, which never changes: whether it takes a
    // position. Known here, a value arriving from the channel need not reach
    // into the node to be placed.
    bool m_nodeTakesPosition = false;
    // A filter is there (m_filter), and applies to the node (nodeTakesFilter).
    bool m_hasFilter = false;
    bool m_filtering = false;
    bool m_connected = false;
    // Of the input channel, which a channel never changes: read from it once
    // when connecting, so that the apply step need not reach into it.
    bool m_inputRelative = false;
    // Neither a toggle nor an empty source range: the numbers above do.
    bool m_plainRange = false;
    bool m_applying = false;
    bool m_hasFeedbackChannel = false;

    // Written by every value and every apply step, but read by a toggle or
    // a filter only.
    double m_previousPosition = -1.0;
    double m_lastAppliedValue = -1.0;
    Channel *m_feedbackChannel = nullptr;
    std::unique_ptr<ValueFilter> m_filter;
    bool m_nodeTakesFilter = false;
    bool m_feedbackRegistered = false;
    Channel *m_inputChannel = nullptr;
    double m_lastFilteredValue = -1.0;
    MappingSettings m_settings;
};
