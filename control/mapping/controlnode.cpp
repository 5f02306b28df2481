#include "control/mapping/controlnode.h"

#include "control/mapping/mappingtable.h"
#include "core/log.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

ControlNode::ControlNode(ControlNodeRegistry *registry, const std::string &name, const std::string &label)
    : m_registry(registry), m_name(name), m_label(label)
{
}

ControlNode::~ControlNode()
{
    while (!m_children.empty())
        removeChildAt(0);
}

std::string ControlNode::name() const
{
    return "ControlNode " + path();
}

ControlNode *ControlNode::addChildNode(const std::string &name, const std::string &label)
{
    ControlNode *child = new ControlNode(m_registry, name, label);
    appendChild(child);
    return child;
}

MappableControlNode *ControlNode::addMappableChildNode(const std::string &name, const std::string &label,
    const CFValue &initialValue, bool trigger)
{
    MappableControlNode *child = new MappableControlNode(m_registry, name, label, initialValue, trigger);
    appendChild(child);
    return child;
}

void ControlNode::appendChild(ControlNode *child)
{
    m_children.push_back(child);
    child->m_parent = this;
    child->CFObservableContainer<ControlNode, ControlNode>::addObserver(this,
        [this](const ControlNode &owner, ControlNode &item) { notifyChildAdded(owner, item); },
        [this](const ControlNode &owner, ControlNode &item) { notifyChanged(owner, item); },
        [this](const ControlNode &owner, ControlNode &item) { notifyChildRemoved(owner, item); });
    notifyItemAdded(*child);
}

void ControlNode::removeChildNode(ControlNode *child)
{
    const auto found = std::find(m_children.begin(), m_children.end(), child);
    if (found != m_children.end())
        removeChildAt(std::size_t(found - m_children.begin()));
}

void ControlNode::removeChildAt(std::size_t index)
{
    ControlNode *child = m_children[index];
    // Emptied while still attached, so every descendant's removal climbs to
    // the registry and loses its mappings before it is deleted.
    while (!child->m_children.empty())
        child->removeChildAt(0);
    child->CFObservableContainer<ControlNode, ControlNode>::removeObserver(this);
    notifyItemRemoved(*child);
    m_children.erase(std::find(m_children.begin(), m_children.end(), child));
    child->m_parent = nullptr;
    delete child;
}

void ControlNode::rename(const std::string &name, const std::string &label)
{
    if (name == m_name && label == m_label)
        return;
    m_name = name;
    m_label = label;
    notifyItemChanged(*this);
}

void ControlNode::notifyChildAdded(const ControlNode &, ControlNode &item)
{
    notifyItemAdded(item);
}

void ControlNode::notifyChanged(const ControlNode &, ControlNode &item)
{
    notifyItemChanged(item);
}

void ControlNode::notifyChildRemoved(const ControlNode &, ControlNode &item)
{
    notifyItemRemoved(item);
}

const ControlNode *ControlNode::findNode(const std::string &path) const
{
    if (path.empty() || path == "/")
        return this;
    const std::string rest = path[0] == '/' ? path.substr(1) : path;
    for (const ControlNode *child : m_children) {
        const std::string &name = child->m_name;
        if (rest.compare(0, name.size(), name) != 0)
            continue;
        if (rest.size() == name.size())
            return child;
        if (rest[name.size()] == '/')
            return child->findNode(rest.substr(name.size()));
    }
    return nullptr;
}

ControlNode *ControlNode::findNode(const std::string &path)
{
    return const_cast<ControlNode *>(static_cast<const ControlNode *>(this)->findNode(path));
}

MappableControlNode *ControlNode::findMappableNode(const std::string &path)
{
    return dynamic_cast<MappableControlNode *>(findNode(path));
}

const MappableControlNode *ControlNode::findMappableNode(const std::string &path) const
{
    return dynamic_cast<const MappableControlNode *>(findNode(path));
}

bool ControlNode::isAncestorOf(const ControlNode *node) const
{
    for (const ControlNode *up = node ? node->m_parent : nullptr; up; up = up->m_parent) {
        if (up == this)
            return true;
    }
    return false;
}

std::string ControlNode::path() const
{
    if (!m_parent)
        return std::string();
    return m_parent->path() + "/" + m_name;
}

std::string ControlNode::labelPath() const
{
    if (!m_parent)
        return std::string();
    return m_parent->labelPath() + "/" + m_label;
}

std::string ControlNode::relativePath(const ControlNode *ancestor) const
{
    if (this == ancestor || !m_parent)
        return std::string();
    if (m_parent == ancestor)
        return m_name;
    return m_parent->relativePath(ancestor) + "/" + m_name;
}

MappingTable *ControlNode::mappingTable() const
{
    return m_registry ? m_registry->mappingTable() : nullptr;
}

void ControlNode::detachObserversRecursive()
{
    for (ControlNode *child : m_children) {
        child->detachObserversRecursive();
        child->CFObservableContainer<ControlNode, ControlNode>::removeObserver(this);
    }
}

namespace {

// Makes `to` a copy of `from`, copying the text, map and entries only where
// they differ: most values carry none, and copying even empty ones cost more
// than the rest of a value's way to its node (and a recall's refresh of
// thousands of nodes).
void assign(CFValue &to, const CFValue &from)
{
    to.type = from.type;
    to.doubleValue = from.doubleValue;
    to.doubleMin = from.doubleMin;
    to.doubleMax = from.doubleMax;
    to.intValue = from.intValue;
    to.intMin = from.intMin;
    to.intMax = from.intMax;
    to.boolValue = from.boolValue;
    to.red = from.red;
    to.green = from.green;
    to.blue = from.blue;
    to.alpha = from.alpha;
    if (to.stringValue != from.stringValue)
        to.stringValue = from.stringValue;
    if (to.entries != from.entries)
        to.entries = from.entries;
    const auto &a = to.attributes;
    const auto &b = from.attributes;
    if (!a.empty() || !b.empty() || a.key != b.key || a.label != b.label || a.flags != b.flags)
        to.attributes = from.attributes;
}

// Puts a copy of a template at position x; the rest of it stays the template.
inline void placeAtPosition(CFValue &result, double x)
{
    switch (result.type) {
    case CFValue::Double:
        result.doubleValue = result.doubleMin + (result.doubleMax - result.doubleMin) * x;
        break;
    case CFValue::Int:
    case CFValue::Choice: {
        // A position computed through ranges lands a hair below an exact half
        // step (0.3 through 0.2..0.4 gives 0.49999999999999994): the hair is
        // not a real difference. Out-of-range positions (empty or inverted
        // ranges) must not reach an int conversion unchecked.
        const double offset = std::trunc((double(result.intMax) - double(result.intMin)) * x + 0.5 + 1e-9);
        const double value = double(result.intMin) + offset;
        if (std::isnan(value))
            result.intValue = result.intMin;
        else
            result.intValue = std::int32_t(std::clamp(value, double(std::numeric_limits<std::int32_t>::min()),
                double(std::numeric_limits<std::int32_t>::max())));
        break;
    }
    case CFValue::Bool:
        result.boolValue = x > 0.0;
        break;
    default:
        break;
    }
}

} // namespace

CFValue controlValueAtPosition(const CFValue &templateValue, double x)
{
    CFValue result;
    assign(result, templateValue);
    placeAtPosition(result, x);
    return result;
}

MappableControlNode::MappableControlNode(ControlNodeRegistry *registry, const std::string &name,
    const std::string &label, const CFValue &initialValue, bool trigger)
    : ControlNode(registry, name, label), m_trigger(trigger),
      m_unitRange(initialValue.type == CFValue::Double && initialValue.doubleMin == 0.0
          && initialValue.doubleMax == 1.0),
      m_value(initialValue)
{
    // The header lays out what each way reads in one cache line; the
    // compiler holds it to that. What a real-valued delivery reads of a value
    // ends with its range.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    constexpr std::size_t line = 64;
    constexpr std::size_t realNumbers = offsetof(CFValue, doubleMax) + sizeof(double);
    static_assert(offsetof(MappableControlNode, m_position) % line == 0, "a delivery starts a line");
    static_assert(offsetof(MappableControlNode, m_positionValue) + realNumbers
            <= offsetof(MappableControlNode, m_position) + line,
        "a delivery reads the position, the flags and the delivered value's real numbers in one line");
    static_assert(offsetof(MappableControlNode, m_currentIsDefinition) % line == 0, "a report starts a line");
    static_assert(offsetof(MappableControlNode, m_currentValue) + realNumbers
            <= offsetof(MappableControlNode, m_currentIsDefinition) + line,
        "a report reads the flag and the current value's real numbers in one line");
    static_assert(offsetof(MappableControlNode, m_value) % line == 0, "the definition starts a line of its own");
#pragma GCC diagnostic pop
}

MappableControlNode::~MappableControlNode() = default;

void MappableControlNode::deliver(const CFValue &value, double x)
{
    const double difference = x - m_position;
    if (-0.000001 < difference && difference < 0.000001 && !(m_trigger && value.boolValue))
        return;
    m_position = x;
    try {
        CFControlEventProducer<MappableControlNode>::emitValue(value);
    } catch (...) {
        qLogMsg().noquote() << "Exception occurred processing MappableControlNode value change, node" << path();
    }
}

void MappableControlNode::processValueChange(const CFValue &value)
{
    if (!hasControlPosition(value)) {
        if (value.type == m_value.type)
            CFControlEventProducer<MappableControlNode>::emitValue(value);
        return;
    }
    deliver(value, controlValuePosition(value));
}

void MappableControlNode::processPosition(double x)
{
    if (m_positionValueBusy) {
        processValueChange(controlValueAtPosition(m_value, x));
        return;
    }
    if (!m_positionValueReady) {
        assign(m_positionValue, m_value);
        m_positionValueReady = true;
    }
    placeAtPosition(m_positionValue, x);
    struct Busy {
        explicit Busy(bool &flag) : m_flag(flag) { m_flag = true; }
        ~Busy() { m_flag = false; }
        Busy(const Busy &) = delete;
        Busy &operator=(const Busy &) = delete;
        bool &m_flag;
    } busy(m_positionValueBusy);
    if (!m_unitRange && !hasControlPosition(m_positionValue)) {
        processValueChange(m_positionValue);
        return;
    }
    // The position of what was built is what processValueChange would find,
    // without its division where that is exact: a real over 0..1 holds
    // 0 + 1 * x, whose position (v - 0) / 1 is its number itself.
    deliver(m_positionValue,
        m_unitRange ? m_positionValue.doubleValue : controlValuePosition(m_positionValue));
}

void MappableControlNode::addRelative(double delta, bool circular)
{
    m_position += delta;
    if (circular) {
        if (m_position > 1.0)
            m_position = 0.0;
        else if (m_position < 0.0)
            m_position = 1.0;
    } else {
        m_position = std::clamp(m_position, 0.0, 1.0);
    }
    CFControlEventProducer<MappableControlNode>::emitValue(controlValueAtPosition(m_value, m_position));
}

void MappableControlNode::setValue(const CFValue &value)
{
    m_currentValue = value;
    m_currentIsDefinition = false;
    reportCurrentValue();
}

// The typed setters build the value in place: a recall refreshes thousands
// of nodes, and each copy of a value copies its text, map and entries. Once
// the current value is the definition, only its numbers need putting back
// (a value driven at control rate is written back at that rate).
void MappableControlNode::currentFromDefinition()
{
    if (m_currentIsDefinition) {
        m_currentValue.doubleValue = m_value.doubleValue;
        m_currentValue.intValue = m_value.intValue;
        m_currentValue.boolValue = m_value.boolValue;
        return;
    }
    assign(m_currentValue, m_value);
    m_currentIsDefinition = true;
}

void MappableControlNode::setDouble(double value)
{
    currentFromDefinition();
    m_currentValue.doubleValue = std::max(m_value.doubleMin, std::min(value, m_value.doubleMax));
    reportCurrentValue();
}

void MappableControlNode::setBool(bool value)
{
    currentFromDefinition();
    m_currentValue.boolValue = value;
    reportCurrentValue();
}

void MappableControlNode::setInt(int value)
{
    currentFromDefinition();
    m_currentValue.intValue = std::max(m_value.intMin, std::min(value, m_value.intMax));
    reportCurrentValue();
}

void MappableControlNode::reportCurrentValue()
{
    if (hasControlPosition(m_currentValue))
        m_position = controlValuePosition(m_currentValue);
    // Should an observer report again while it is told, the observers after
    // it hear the newer value.
    emitFeedback(m_currentValue);
}

void MappableControlNode::setString(const std::string &text)
{
    setValue(CFValue(text));
}

void MappableControlNode::trigger()
{
    CFControlEventProducer<MappableControlNode>::emitValue(m_value);
}

ControlNodeRegistry::ControlNodeRegistry(MappingTable *mappingTable)
    : m_mappingTable(mappingTable), m_root(this, std::string(), std::string())
{
    m_root.CFObservableContainer<ControlNode, ControlNode>::addObserver(this,
        [this](const ControlNode &, ControlNode &item) { notifyItemAdded(item); },
        [this](const ControlNode &, ControlNode &item) { notifyItemChanged(item); },
        [this](const ControlNode &, ControlNode &item) {
            notifyItemRemoved(item);
            if (m_mappingTable)
                m_mappingTable->removeMappingsOfNode(item);
        });
}

ControlNodeRegistry::~ControlNodeRegistry()
{
    // The tree goes down without telling anyone: the relays are detached
    // first, so no removal reaches the registry or the mapping table.
    m_root.detachObserversRecursive();
    m_root.CFObservableContainer<ControlNode, ControlNode>::removeObserver(this);
}
