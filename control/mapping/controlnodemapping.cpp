#include "control/mapping/controlnodemapping.h"

#include "control/devices/channel.h"
#include "control/devices/controldevice.h"
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/valuefilter.h"
#include "core/threadcheck.h"

#include <QtCore/QScopedValueRollback>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

bool g_echoGuard = false;

// Flags are set for a scope and put back as they were, also when an observer
// throws: a flag left set would make every mapping ignore input for good.
using FlagScope = QScopedValueRollback<bool>;

// The same for a channel's echo mark.
class InputEchoScope
{
public:
    explicit InputEchoScope(Channel &channel) : m_channel(channel) { m_channel.setInputEcho(true); }
    ~InputEchoScope() { m_channel.setInputEcho(false); }
    InputEchoScope(const InputEchoScope &) = delete;
    InputEchoScope &operator=(const InputEchoScope &) = delete;

private:
    Channel &m_channel;
};

// Emits what a write just stored in a channel at once instead of at the
// device's next trigger.
void flushChannel(Channel &channel)
{
    if (channel.isChanged()) {
        channel.setChanged(false);
        channel.emitValue(channel.value());
    }
    if (channel.relativeTotal() != 0.0) {
        const double total = channel.relativeTotal();
        channel.setRelativeTotal(0.0);
        channel.emitRelative(total);
    }
}

bool isFilterableType(int type)
{
    return type == CFValue::Double || type == CFValue::Int || type == CFValue::Choice;
}

} // namespace

ControlNodeMapping::ControlNodeMapping(MappableControlNode *node, const MappingSettings &settings)
    : m_node(node), m_nodeTakesPosition(node && hasControlPosition(node->value())),
      m_nodeTakesFilter(node && isFilterableType(node->value().type)), m_settings(settings)
{
    // The header keeps what a value on its way in reads in one cache line;
    // the compiler holds it to that.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static_assert(offsetof(ControlNodeMapping, m_node) % 64 == 0, "the value's line starts with the node");
    static_assert(offsetof(ControlNodeMapping, m_hasFeedbackChannel) + sizeof(bool)
            <= offsetof(ControlNodeMapping, m_node) + 64,
        "what a value, the apply step and the feedback read fits one line");
#pragma GCC diagnostic pop
    takeSettings(m_settings);
}

ControlNodeMapping::ControlNodeMapping(const ControlNodeMapping &other)
    : CFNamedObject(), CFControlEventObserver<Channel>(), CFObservableObject<ControlNodeMapping>(),
      CFFeedbackObserver<MappableControlNode>(), m_node(other.m_node),
      m_nodeTakesPosition(other.m_nodeTakesPosition), m_nodeTakesFilter(other.m_nodeTakesFilter),
      m_settings(other.m_settings)
{
    takeSettings(m_settings);
}

ControlNodeMapping::~ControlNodeMapping()
{
    disconnect();
}

std::string ControlNodeMapping::name() const
{
    return controlDeviceKindKeyword(m_settings.channelInfos.device.kind) + " Mapping to "
        + (m_node ? m_node->path() : std::string());
}

bool ControlNodeMapping::echoGuard()
{
    return g_echoGuard;
}

bool ControlNodeMapping::nodeTakesFilter() const
{
    return m_nodeTakesFilter;
}

void ControlNodeMapping::takeSettings(const MappingSettings &settings)
{
    const bool spanned = settings.sourceMax != settings.sourceMin;
    m_sourceMin = settings.sourceMin;
    m_sourceScale = spanned ? 1.0 / (settings.sourceMax - settings.sourceMin) : 0.0;
    m_targetMin = settings.targetMin;
    m_targetSpan = settings.targetMax - settings.targetMin;
    m_plainRange = spanned && !settings.toggle;
}

void ControlNodeMapping::noteConnection()
{
    m_hasFilter = m_filter != nullptr;
    m_filtering = m_hasFilter && nodeTakesFilter();
    m_hasFeedbackChannel = m_feedbackChannel != nullptr;
}

void ControlNodeMapping::connect()
{
    if (m_connected || !m_node)
        return;
    Channel *channel = ControlDeviceRegistry::instance()->findChannel(m_settings.channelInfos.url, true);
    if (!channel)
        return;
    m_inputChannel = channel;
    m_inputRelative = channel->isRelative();
    channel->addValueObserver(this, [this](const Channel &c, const CFValue &v) { onChannelValue(c, v); });
    channel->addRelativeObserver(this, [this](const Channel &c, double d) { onChannelRelative(c, d); });
    m_feedbackChannel = channel->device()->feedbackChannel(*channel);
    if (!m_feedbackRegistered) {
        m_node->CFFeedbackProducer<MappableControlNode>::addObserver(this,
            [this](const MappableControlNode &n, const CFValue &v) { onNodeFeedback(n, v); });
        m_feedbackRegistered = true;
    }
    if (m_settings.filterSettings.active) {
        m_filter = std::make_unique<ValueFilter>(m_settings.filterSettings);
        // Every sample, not one per tick: the filter averages or follows them.
        channel->setImmediateCount(channel->immediateCount() + 1);
    }
    noteConnection();
    m_relativeTotal = 0.0;
    m_connected = true;

    const CFValue &current = m_node->currentValue();
    if (hasControlPosition(current)) {
        const double x = controlValuePosition(current);
        if (m_filter && nodeTakesFilter())
            m_pendingValue = x;
        sendFeedback(true);
    }
    notify();
}

void ControlNodeMapping::disconnect()
{
    if (!m_connected)
        return;
    if (m_settings.filterSettings.active && m_filter)
        m_inputChannel->setImmediateCount(m_inputChannel->immediateCount() - 1);
    m_inputChannel->removeObserver(this);
    m_feedbackChannel = nullptr;
    m_inputChannel = nullptr;
    m_inputRelative = false;
    m_filter.reset();
    noteConnection();
    m_connected = false;
    notify();
}

void ControlNodeMapping::setSettings(const MappingSettings &settings)
{
    if (settings == m_settings)
        return;
    const bool wasConnected = m_connected;
    disconnect();
    m_settings = settings;
    takeSettings(m_settings);
    if (wasConnected)
        connect();
    notify();
}

void ControlNodeMapping::setChannelInfos(const ChannelInfos &infos)
{
    if (infos == m_settings.channelInfos)
        return;
    MappingSettings settings = m_settings;
    settings.channelInfos = infos;
    setSettings(settings);
}

void ControlNodeMapping::onChannelValue(const Channel &, const CFValue &value)
{
    KOR_MAIN_THREAD_ONLY();
    if (g_echoGuard)
        return;
    if (m_hasFeedbackChannel) {
        // Mirrored, not transmitted: the output device skips values marked as
        // an echo, and feedback mapping back to this value is not sent again.
        const InputEchoScope echo(*m_feedbackChannel);
        m_feedbackChannel->setValue(value, false);
        flushChannel(*m_feedbackChannel);
    }
    if (!hasControlPosition(value)) {
        m_node->processValueChange(value);
        return;
    }
    if (!m_nodeTakesPosition)
        return;

    // A real channel over 0..1 (most of them) is at its number: (v - 0) / 1
    // is v exactly, and the division would be the longest step of the way.
    const double x = value.type == CFValue::Double && value.doubleMin == 0.0 && value.doubleMax == 1.0
        ? value.doubleValue
        : controlValuePosition(value);
    double r;
    if (m_plainRange || m_settings.sourceMax != m_settings.sourceMin) {
        r = m_sourceScale * (x - m_sourceMin);
        r = std::max(0.0, r);
        r = std::min(r, 1.0);
    } else {
        r = m_sourceMin;
    }

    if (!m_plainRange && m_settings.toggle) {
        // A press crosses the middle upward; the first value a mapping hears
        // counts as one when it is above. The press flips the control from
        // where it is now, whoever put it there.
        const double middle = (m_settings.sourceMin + m_settings.sourceMax) * 0.5;
        if (middle > m_previousPosition && r > middle)
            m_pendingValue = toggleIsOn() ? m_settings.targetMin : m_settings.targetMax;
        // The echo above left the pad's press or release in the feedback
        // channel; the device shows the control's state again.
        sendFeedback(false);
    } else {
        m_pendingValue = m_targetMin + m_targetSpan * r;
    }
    m_previousPosition = r;

    if (m_filtering && m_pendingValue >= 0.0)
        m_filter->filter(m_pendingValue);
}

double ControlNodeMapping::togglePosition() const
{
    // A position this mapping asked for and the node has not reached yet
    // (waiting for the apply step, or the goal of a glide) is where the
    // control is going, and where a second press flips it from.
    // Otherwise the node's position: the newer of what was delivered to it
    // (by any mapping) and what its owner reported (the mouse, a preset, a
    // script), so nobody's earlier switch makes a dead press.
    if (m_pendingValue >= 0.0)
        return m_pendingValue;
    return m_node->position() >= 0.0 ? m_node->position() : m_settings.targetMin;
}

bool ControlNodeMapping::toggleIsOn() const
{
    // Nearer the end of the target range a press from off goes to, whichever
    // way round the range is.
    const double x = togglePosition();
    return std::abs(x - m_settings.targetMax) < std::abs(x - m_settings.targetMin);
}

void ControlNodeMapping::onChannelRelative(const Channel &, double delta)
{
    KOR_MAIN_THREAD_ONLY();
    m_relativeTotal += delta * m_settings.sensitivity / 10.0;
}

void ControlNodeMapping::applyPendingValues(const std::vector<ControlNodeMapping *> &mappings)
{
    // The length is read again at every step: a step may change the list.
    for (std::size_t i = 0; i < mappings.size(); ++i) {
        if (i + 2 < mappings.size())
            __builtin_prefetch(&mappings[i + 2]->m_node);
        if (i + 1 < mappings.size()) {
            const ControlNodeMapping *next = mappings[i + 1];
            if (next->m_connected && next->m_pendingValue >= 0.0 && next->m_node)
                next->m_node->prefetchDelivery();
        }
        mappings[i]->applyPendingValue();
    }
}

void ControlNodeMapping::applyPendingValue()
{
    if (!m_connected)
        return;
    const FlagScope applying(m_applying, true);
    if (m_inputRelative || !(m_pendingValue >= 0.0)) {
        if (m_relativeTotal != 0.0) {
            const double total = m_relativeTotal;
            m_relativeTotal = 0.0;
            m_node->addRelative(total, m_settings.circular);
        }
        return;
    }
    const double pending = m_pendingValue;
    if (m_filtering) {
        // The pending position stays: the filter is stepped toward it on every
        // tick and the node glides.
        const double output = m_filter->filter(pending);
        const double difference = output - m_lastFilteredValue;
        if (output >= 0.0 && !(-0.000001 < difference && difference < 0.000001)) {
            m_lastFilteredValue = output;
            applyPosition(output);
        }
    } else {
        m_pendingValue = -1.0;
        applyPosition(pending);
    }
}

void ControlNodeMapping::applyPosition(double x)
{
    m_lastAppliedValue = x;
    m_node->processPosition(x);
}

void ControlNodeMapping::onNodeFeedback(const MappableControlNode &, const CFValue &value)
{
    KOR_MAIN_THREAD_ONLY();
    if (!m_connected || m_applying)
        return;
    if (hasControlPosition(value) && m_hasFilter
        && std::abs(controlValuePosition(value) - m_lastAppliedValue) > 0.01) {
        // Moved from elsewhere: a glide in progress stops instead of pulling
        // the node back.
        m_filter->reset();
        m_pendingValue = -1.0;
    }
    sendFeedback(false);
}

void ControlNodeMapping::sendFeedback(bool force)
{
    if (!m_hasFeedbackChannel)
        return;
    if (m_inputRelative)
        return;
    if (m_settings.toggle) {
        // On or off, as the control's ends: a note on or off, a controller
        // at its top or bottom. Only the output channel: the input channel
        // keeps the pad's own value, so that its next press is a change.
        CFValue written = m_feedbackChannel->value();
        if (hasControlPosition(written) && m_settings.targetMin != m_settings.targetMax) {
            const bool reversed = m_settings.sourceMax < m_settings.sourceMin;
            written = controlValueAtPosition(written, toggleIsOn() != reversed ? 1.0 : 0.0);
            m_feedbackChannel->setValue(written, false);
        }
        if (force)
            m_feedbackChannel->setChanged(true);
        if (m_feedbackChannel == m_inputChannel) {
            // A device that answers on the channel it is heard on (OSC): the
            // state written back is sent to it now and is no press. Left for
            // the device's next trigger it would come back as input, and a
            // button's release would flip the control again.
            const FlagScope guard(g_echoGuard, true);
            flushChannel(*m_feedbackChannel);
        }
        return;
    }
    const CFValue &current = m_node->currentValue();
    if (current.type == CFValue::String) {
        m_feedbackChannel->setValue(current, false);
    } else if (m_settings.targetMin != m_settings.targetMax) {
        const double x = hasControlPosition(current) ? controlValuePosition(current) : 0.0;
        const FlagScope guard(g_echoGuard, true);
        CFValue written = m_feedbackChannel->value();
        if (hasControlPosition(written)) {
            // Back along the incoming road: target range to a source-relative
            // position, source range to a channel position.
            double y = (x - m_settings.targetMin) / (m_settings.targetMax - m_settings.targetMin);
            y = std::max(0.0, std::min(y, 1.0));
            const double z = m_settings.sourceMin + (m_settings.sourceMax - m_settings.sourceMin) * y;
            written = controlValueAtPosition(written, z);
        }
        m_feedbackChannel->setValue(written, false);
        // The written value may be the channel's own member: the input channel
        // takes the copy.
        m_inputChannel->setValue(written, false);
        flushChannel(*m_inputChannel);
    }
    if (force)
        m_feedbackChannel->setChanged(true);
}
