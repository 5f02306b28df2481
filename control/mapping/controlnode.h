#pragma once

#include "core/cfvalue.h"
#include "core/controlevents.h"
#include "core/namedobject.h"
#include "core/observers.h"

#include <cstdint>
#include <string>
#include <vector>

class ControlNodeRegistry;
class MappableControlNode;
class MappingTable;

// A named node of the control tree, addressed by a slash-separated path such
// as /application/file/new. Inner nodes only group; the leaves that carry
// values are MappableControlNodes. A parent owns its children and relays their
// additions, changes and removals to its own observers, so a notification
// climbs to the registry. Main thread only.
class ControlNode : public CFObservableContainer<ControlNode, ControlNode>,
                    public CFContainerObserver<ControlNode, ControlNode>,
                    public CFNamedObject
{
public:
    ControlNode(ControlNodeRegistry *registry, const std::string &name, const std::string &label);
    ~ControlNode() override;

    // "ControlNode " followed by the path.
    std::string name() const override;

    ControlNode *addChildNode(const std::string &name, const std::string &label);
    MappableControlNode *addMappableChildNode(const std::string &name, const std::string &label,
        const CFValue &initialValue, bool trigger);
    // Removes and deletes the child and its subtree; nothing for a stranger.
    void removeChildNode(ControlNode *child);
    void rename(const std::string &name, const std::string &label);

    // The node at a path relative to this one ("" and "/" give this node).
    ControlNode *findNode(const std::string &path);
    const ControlNode *findNode(const std::string &path) const;
    ControlNode *findChildNode(const std::string &path) { return findNode(path); }
    MappableControlNode *findMappableNode(const std::string &path);
    const MappableControlNode *findMappableNode(const std::string &path) const;
    // True for a node anywhere below this one; false for the node itself.
    bool isAncestorOf(const ControlNode *node) const;

    // "" for the root, "/x" for its child x.
    std::string path() const;
    std::string labelPath() const;
    // The names from below the ancestor down to this node, joined by "/";
    // empty for the node itself. The ancestor must be this node or above it.
    std::string relativePath(const ControlNode *ancestor) const;

    MappingTable *mappingTable() const;
    const std::string &nodeName() const { return m_name; }
    const std::string &label() const { return m_label; }
    ControlNode *parent() const { return m_parent; }
    const std::vector<ControlNode *> &children() const { return m_children; }
    ControlNodeRegistry *registry() const { return m_registry; }

protected:
    // Relays a child's notification to this node's observers, with this node
    // as the owner and the item unchanged.
    virtual void notifyChildAdded(const ControlNode &owner, ControlNode &item);
    virtual void notifyChanged(const ControlNode &owner, ControlNode &item);
    virtual void notifyChildRemoved(const ControlNode &owner, ControlNode &item);

private:
    friend class ControlNodeRegistry;
    void appendChild(ControlNode *child);
    void removeChildAt(std::size_t index);
    // Detaches every observer from this subtree without calling any.
    void detachObserversRecursive();

    ControlNodeRegistry *m_registry = nullptr;
    ControlNode *m_parent = nullptr;
    std::string m_name;
    std::string m_label;
    std::vector<ControlNode *> m_children;
};

// Normalised positions, the common measure between channels, mappings and
// nodes: defined for reals, integers, booleans and enumerations (0..1 within
// their own range, nothing clamped); 0 for any other type.
// Inline: every value at control rate asks both, several times on its way.
inline bool hasControlPosition(const CFValue &value)
{
    return value.type >= CFValue::Double && value.type <= CFValue::Choice;
}

// A range whose ends meet holds one value, at position 0: dividing by its
// empty span would hand NaN (or an infinity) to every mapping downstream.
inline double controlValuePosition(const CFValue &value)
{
    switch (value.type) {
    case CFValue::Double: {
        const double span = value.doubleMax - value.doubleMin;
        return span == 0.0 ? 0.0 : (value.doubleValue - value.doubleMin) / span;
    }
    case CFValue::Int:
    case CFValue::Choice: {
        const double span = double(value.intMax) - double(value.intMin);
        return span == 0.0 ? 0.0 : (double(value.intValue) - double(value.intMin)) / span;
    }
    case CFValue::Bool:
        return value.boolValue ? 1.0 : 0.0;
    default:
        return 0.0;
    }
}
// A copy of the template put at position x by its own type: reals min +
// (max - min) x, integers and enumerations min + int((max - min) x + 0.5),
// booleans x > 0; other types unchanged.
CFValue controlValueAtPosition(const CFValue &templateValue, double x);

// A leaf of the control tree standing for one drivable parameter or command.
// Two streams meet here and stay apart: values travelling in (control events,
// to the controller that owns the parameter) and the parameter's reported
// value travelling out (feedback, to the mappings).
class MappableControlNode : public ControlNode,
                            public CFControlEventProducer<MappableControlNode>,
                            public CFFeedbackProducer<MappableControlNode>
{
public:
    MappableControlNode(ControlNodeRegistry *registry, const std::string &name, const std::string &label,
        const CFValue &initialValue, bool trigger);
    ~MappableControlNode() override;

    // The definition: type, range and initial value; never changes.
    const CFValue &value() const { return m_value; }
    // What the owner reported last; empty until then.
    const CFValue &currentValue() const { return m_currentValue; }
    // Whether the current value is the definition with other numbers, as
    // the typed setters leave it: its type and range are the definition's,
    // read from the current value's line without the definition's.
    bool currentIsDefinition() const { return m_currentIsDefinition; }
    // Of the last value delivered or reported; -1 before the first.
    double position() const { return m_position; }
    bool isTrigger() const { return m_trigger; }

    // Delivers a value to the controller unless it does not move the
    // position (a trigger node passes every true value). Observer exceptions
    // are logged and swallowed.
    //
    // None of these is virtual: nothing derives from this class, and at
    // control rate the call through the table read a further cache line of
    // every node driven.
    void processValueChange(const CFValue &value);
    // processValueChange(controlValueAtPosition(value(), x)), without
    // building a value each time.
    void processPosition(double x);
    // Moves the position (wrapping or clamped) and delivers the result.
    void addRelative(double delta, bool circular);
    // The owner's report of the parameter's actual value: sends feedback.
    void setValue(const CFValue &value);
    // Reports built from the definition, clamped to its range.
    void setDouble(double value);
    void setBool(bool value);
    void setInt(int value);
    void setString(const std::string &text);
    // Delivers the definition itself.
    void trigger();

    // Starts fetching what a delivery of a position reads (processPosition:
    // the position, the value it builds, the controller's callback) and what
    // the owner's report that answers it reads and writes (the current value,
    // the definition, the mappings' callback), so that a pass over many
    // mappings waits for one node while the next one is on its way.
    void prefetchDelivery() const
    {
        __builtin_prefetch(static_cast<const CFControlEventProducer<MappableControlNode> *>(this));
        __builtin_prefetch(&m_position);
        __builtin_prefetch(&m_currentIsDefinition);
        __builtin_prefetch(&m_value);
        __builtin_prefetch(static_cast<const CFFeedbackProducer<MappableControlNode> *>(this));
    }

private:
    // What processValueChange does once it has the value's position x; also
    // the end of processPosition, which knows x already.
    void deliver(const CFValue &value, double x);
    void reportCurrentValue();
    // Makes the current value the definition; the typed setters then set one
    // number in it.
    void currentFromDefinition();

    // At control rate each further cache line a value reads is a further
    // wait on memory for every node driven, so what each way reads shares
    // one line: a value on its way in reads the position, the flags and the
    // type and real numbers of the value it delivers (they follow a CFValue's
    // table pointer, 32 bytes; its whole numbers and flag are on the next
    // line); a report reads the watch, the flag and the current value's type
    // and real numbers in one line, and the definition's in another. The
    // constructor holds the layout to this with static_assert.
    alignas(64) double m_position = -1.0;
    bool m_trigger = false;
    // Whether m_positionValue is built, and whether a delivery of it is
    // under way (a nested one builds its own).
    bool m_positionValueReady = false;
    bool m_positionValueBusy = false;
    // The definition is a real over exactly 0..1: a value placed at a
    // position holds that position as its number.
    bool m_unitRange = false;
    // The value processPosition delivers.
    CFValue m_positionValue;
    // Whether the current value is the definition but for its numbers.
    alignas(64) bool m_currentIsDefinition = false;
    CFValue m_currentValue;
    alignas(64) CFValue m_value;
};

// The root of a document's control tree, bound to its mapping table: every
// node that leaves the tree loses its mappings first.
class ControlNodeRegistry : public CFObservableContainer<ControlNodeRegistry, ControlNode>,
                            public CFContainerObserver<ControlNode, ControlNode>,
                            public CFNamedObject
{
public:
    // The table is not owned.
    explicit ControlNodeRegistry(MappingTable *mappingTable);
    ~ControlNodeRegistry() override;

    std::string name() const override { return "ControlNodeRegistry"; }

    ControlNode *root() { return &m_root; }
    const ControlNode *root() const { return &m_root; }
    MappingTable *mappingTable() const { return m_mappingTable; }
    ControlNode *findNode(const std::string &path) { return m_root.findNode(path); }
    const ControlNode *findNode(const std::string &path) const { return m_root.findNode(path); }
    MappableControlNode *findMappableNode(const std::string &path) { return m_root.findMappableNode(path); }

private:
    MappingTable *m_mappingTable = nullptr;
    ControlNode m_root;
};
