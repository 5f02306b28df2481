/*
 * Carries out a script's calls on the open project and on the control devices. Calls about lists
 * and control nodes start from the installed document, fetched anew each time, and give an empty
 * result or do nothing when there is none. Channel calls look the URL up in the device registry
 * and log a line when it finds nothing. Values travel to and from the script in the single member
 * m_value, while node and channel setters work on a copy of the current value and hand it over
 * once it passes their checks. In the other direction, device URL events are passed on as a
 * signal.
 */
#include "scripting/scriptableobject.h"

#include "control/devices/channel.h"
#include "control/devices/controldevice.h"
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "control/mapping/controlnode.h"
#include "core/installable.h"
#include "document/document.h"
#include "media/library/mediamodel.h"
#include "surface3d/mesh3dfilepath.h"

#include <QtCore/QAbstractItemModel>
#include <QtCore/QItemSelectionModel>
#include <QtWidgets/QTextEdit>

#include <algorithm>
#include <cmath>

namespace {

// Selects a list in listModel, whose default branch serves Models; a new enumerator needs its own
// case there or it would read the 3D model files.
enum Lists { Surfaces, Fixtures, Media, Models };

std::string utf8(const QString &text)
{
    return text.toUtf8().toStdString();
}

QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), int(text.size()));
}

// The value a node holds now: what its owner reported last, or its definition
// until then (both carry the node's type and range).
CFValue nodeValue(const MappableControlNode &node)
{
    return node.currentValue().type == node.value().type ? node.currentValue() : node.value();
}

bool isNormalizable(const CFValue &value)
{
    // Relies on the same enumerator order as ChannelValue::isNormalizable, so the two tests have
    // to change together.
    return value.type >= CFValue::Double && value.type <= CFValue::Choice;
}

// The copy of value at position x of its range; false when x or the result
// is not a finite number (the value is then left alone).
bool setNormalized(CFValue &value, double x)
{
    if (!std::isfinite(x))
        return false;
    switch (value.type) {
    case CFValue::Double:
        // Written before the finite check, so an overflowing result is already in value when false
        // comes back. Callers pass a local copy and drop it on false, which keeps it from the node
        // or channel.
        value.doubleValue = value.doubleMin + (value.doubleMax - value.doubleMin) * x;
        return std::isfinite(value.doubleValue);
    case CFValue::Bool:
        value.boolValue = x > 0;
        return true;
    case CFValue::Int:
    case CFValue::Choice:
        return intAtNormalizedPosition(x, value.intMin, value.intMax, &value.intValue);
    default:
        return false;
    }
}

} // namespace

// The observer base is constructed before the members, so this object is already attached to the
// registry and its devices when m_logPane is set.
ScriptableObject::ScriptableObject(QObject *parent, QTextEdit *logPane) : QObject(parent), m_logPane(logPane)
{
    // Slots take and give ChannelValue pointers by this type.
    qRegisterMetaType<ChannelValue *>();
}

// Destruction runs backwards: the members first, then the observer base, which detaches from the
// devices and the registry, and the QObject part last.
ScriptableObject::~ScriptableObject() = default;

Document *ScriptableObject::document() const
{
    // Not cached, so a script that outlives a change of project reaches the document installed at
    // the time of the call. Callers have to test for null.
    return CFInstallable<Document>::installed();
}

Channel *ScriptableObject::findChannel(const QString &channelUrl) const
{
    return ControlDeviceRegistry::instance()->findChannel(utf8(channelUrl), true);
}

void ScriptableObject::onUrlEvent(ControlDevice &, const std::string &url)
{
    // Only the URL goes on to the script, which can pass it to getChannelValue or
    // getChannelDeviceUrl to learn more.
    Q_EMIT onChannelEvent(fromUtf8(url));
}

void ScriptableObject::log(QString str)
{
    // The QPointer turns null when the pane is destroyed, so a late call does nothing.
    if (!m_logPane)
        return;
    m_logPane->append(str);
    // Measured after appending, so the line that passes the limit is cleared along with the rest.
    if (m_logPane->toPlainText().size() > kLogLimit)
        m_logPane->clear();
}

// --- The project's lists ----------------------------------------------------

namespace {

QAbstractItemModel *listModel(Document *document, int which)
{
    if (!document)
        return nullptr;
    switch (which) {
    case Surfaces:
        // The const is cast away to share one return type with the other lists; the helpers here
        // only call rowCount, index and data on the model.
        return const_cast<QAbstractItemModel *>(document->surfacesSelectionModel()->model());
    case Fixtures:
        return const_cast<QAbstractItemModel *>(document->fixturesSelectionModel()->model());
    case Media:
        return document->mediaModel();
    default:
        return document->mesh3DFiles();
    }
}

int listCount(Document *document, int which)
{
    QAbstractItemModel *model = listModel(document, which);
    return model ? model->rowCount(QModelIndex()) : 0;
}

} // namespace

QString ScriptableObject::modelText(int row, int count, int role, int which)
{
    // The callers take count from the same list just before, so with three surfaces rows 0 to 2
    // pass and -1 or 3 gives an empty string without touching the model.
    if (row < 0 || row >= count)
        return QString();
    QAbstractItemModel *model = listModel(document(), which);
    return model ? model->data(model->index(row, 0), role).toString() : QString();
}

int ScriptableObject::getSurfaceCount()
{
    return listCount(document(), Surfaces);
}

QString ScriptableObject::getSurfaceName(int idx)
{
    return modelText(idx, getSurfaceCount(), Document::NameRole, Surfaces);
}

int ScriptableObject::getFixtureCount()
{
    return listCount(document(), Fixtures);
}

QString ScriptableObject::getFixtureName(int idx)
{
    return modelText(idx, getFixtureCount(), Document::NameRole, Fixtures);
}

int ScriptableObject::getMediaCount()
{
    return listCount(document(), Media);
}

QString ScriptableObject::getMediaName(int idx)
{
    return modelText(idx, getMediaCount(), Qt::DisplayRole, Media);
}

int ScriptableObject::get3dModelCount()
{
    return listCount(document(), Models);
}

QString ScriptableObject::get3dModelName(int idx)
{
    return modelText(idx, get3dModelCount(), Qt::DisplayRole, Models);
}

// --- Control nodes ------------------------------------------------------------

void ScriptableObject::collectControlNodes(QStringList &list, const ControlNode *node, bool onlyMappable)
{
    // Lists a node before its children. A node that is not mappable is left out when onlyMappable
    // is set, but the walk still goes on below it, so mappable nodes under a plain group are
    // found.
    if (!onlyMappable || dynamic_cast<const MappableControlNode *>(node))
        list << fromUtf8(node->path());
    for (const ControlNode *child : node->children())
        collectControlNodes(list, child, onlyMappable);
}

QStringList ScriptableObject::getAllControlNodes(bool onlyMappable)
{
    QStringList list;
    Document *project = document();
    if (!project)
        return list;
    // Starts at the root's children, so the root itself is never listed.
    for (const ControlNode *child : project->controlNodeRegistry()->root()->children())
        collectControlNodes(list, child, onlyMappable);
    return list;
}

QStringList ScriptableObject::getChildControlNodes(QString nodeUrl, bool onlyMappable)
{
    QStringList list;
    Document *project = document();
    const ControlNode *node = project ? project->controlNodeRegistry()->findNode(utf8(nodeUrl)) : nullptr;
    if (!node)
        return list;
    // One level only; grandchildren are not visited, even below a child that the filter leaves
    // out.
    for (const ControlNode *child : node->children()) {
        if (!onlyMappable || dynamic_cast<const MappableControlNode *>(child))
            list << fromUtf8(child->path());
    }
    return list;
}

QStringList ScriptableObject::getDescendantControlNodes(QString nodeUrl, bool onlyMappable)
{
    QStringList list;
    Document *project = document();
    const ControlNode *node = project ? project->controlNodeRegistry()->findNode(utf8(nodeUrl)) : nullptr;
    if (!node)
        return list;
    collectControlNodes(list, node, onlyMappable);
    // The walk began at the node itself, so its own path comes off again. When the filter had
    // already left it out, there is nothing to remove.
    list.removeOne(nodeUrl);
    return list;
}

namespace {

// Folds "no project" and "no such mappable node" into one null, so the setters need a single test.
MappableControlNode *mappableNode(Document *document, const QString &nodeUrl)
{
    return document ? document->controlNodeRegistry()->findMappableNode(utf8(nodeUrl)) : nullptr;
}

} // namespace

void ScriptableObject::triggerControlNode(QString nodeUrl)
{
    MappableControlNode *node = mappableNode(document(), nodeUrl);
    // A node that is not a trigger is ignored without a log line; a trigger is fired by sending it
    // a true Bool.
    if (node && node->isTrigger())
        node->processValueChange(CFValue(true));
}

void ScriptableObject::setControlNodeValue(QString nodeUrl, int value)
{
    MappableControlNode *node = mappableNode(document(), nodeUrl);
    if (!node)
        return;
    CFValue current = nodeValue(*node);
    if (current.type == CFValue::Bool) {
        node->processValueChange(CFValue(value != 0));
    } else if (current.type == CFValue::Int && current.intMin <= value && value <= current.intMax) {
        // The copy keeps the node's type and range and only the number changes. Out-of-range
        // numbers are dropped, not clamped: in 0..10, 10 is sent and 11 does nothing. Nodes that
        // are neither Bool nor Int are left alone.
        current.intValue = value;
        node->processValueChange(current);
    }
}

void ScriptableObject::setControlNodeValue(QString nodeUrl, bool value)
{
    if (MappableControlNode *node = mappableNode(document(), nodeUrl))
        node->processValueChange(CFValue(value));
}

void ScriptableObject::setControlNodeValue(QString nodeUrl, double value)
{
    MappableControlNode *node = mappableNode(document(), nodeUrl);
    if (!node)
        return;
    CFValue current = nodeValue(*node);
    // NaN fails both tests.
    if (value >= current.doubleMin - 1e-6 && value <= current.doubleMax + 1e-6) {
        // A value within the 1e-6 margin is passed on as it stands, not pulled back to the bound:
        // with 0..1, 1.0000005 is sent unchanged and 1.00001 is dropped.
        current.doubleValue = value;
        node->processValueChange(current);
    }
}

void ScriptableObject::setControlNodeValue(QString nodeUrl, QString value)
{
    if (MappableControlNode *node = mappableNode(document(), nodeUrl))
        node->processValueChange(CFValue(utf8(value)));
}

void ScriptableObject::setControlNodeNormalizedValue(QString nodeUrl, double value)
{
    MappableControlNode *node = mappableNode(document(), nodeUrl);
    // NaN has to be turned away here, because std::clamp would let it through.
    if (!node || std::isnan(value))
        return;
    CFValue current = nodeValue(*node);
    if (!isNormalizable(current))
        return;
    // Unlike setChannelNormalizedValue, this clamps first: 1.7 on a 0..10 double sets 10, and an
    // infinity lands on one of the ends.
    if (setNormalized(current, std::clamp(value, 0.0, 1.0)))
        node->processValueChange(current);
}

// --- Channels -------------------------------------------------------------------

QString ScriptableObject::getChannelDeviceUrl(QString channelUrl)
{
    Channel *channel = findChannel(channelUrl);
    // A channel that has no device is reported in the same way as an unknown URL.
    if (!channel || !channel->device()) {
        log(QStringLiteral("Error in getChannelDeviceUrl: Invalid channel URL: ") + channelUrl);
        return QString();
    }
    return fromUtf8(channel->device()->url());
}

QString ScriptableObject::getChannelDeviceName(QString channelUrl)
{
    Channel *channel = findChannel(channelUrl);
    if (!channel || !channel->device()) {
        log(QStringLiteral("Error in getChannelDeviceName: Invalid channel URL: ") + channelUrl);
        return QString();
    }
    return fromUtf8(channel->device()->deviceName());
}

QString ScriptableObject::getChannelControllerType(QString channelUrl)
{
    Channel *channel = findChannel(channelUrl);
    if (!channel || !channel->device()) {
        log(QStringLiteral("Error in getChannelControllerType: Invalid channel URL: ") + channelUrl);
        return QString();
    }
    return fromUtf8(controlDeviceKindKeyword(channel->device()->kind()));
}

void ScriptableObject::setChannelValue(QString channelUrl, ChannelValue *scriptableValue)
{
    // None (a value left open in the script) sets nothing.
    if (!scriptableValue)
        return;
    Channel *channel = findChannel(channelUrl);
    if (!channel) {
        log(QStringLiteral("Error in setChannelValue: Channel does not exist:") + channelUrl);
        return;
    }
    // The value goes over with the type and range the script gave it; neither is compared with
    // what the channel holds.
    channel->setValue(scriptableValue->value(), false);
}

void ScriptableObject::setChannelNormalizedValue(QString channelUrl, double newValue)
{
    Channel *channel = findChannel(channelUrl);
    if (!channel) {
        log(QStringLiteral("Error in setChannelNormalizedValue: Channel does not exist:") + channelUrl);
        return;
    }
    CFValue value = channel->value();
    if (!isNormalizable(value)) {
        log(QStringLiteral("Error in setChannelNormalizedValue: Channel is not normalizable:") + channelUrl);
        return;
    }
    // The position is not clamped, so 1.5 on an int channel of 0..127 sends 191. NaN or an
    // infinity sends nothing and, unlike the failures above, logs nothing.
    if (setNormalized(value, newValue))
        channel->setValue(value, false);
}

ChannelValue *ScriptableObject::getChannelValue(QString channelUrl)
{
    Channel *channel = findChannel(channelUrl);
    if (!channel) {
        log(QStringLiteral("Error in getChannelValue: Channel does not exist:") + channelUrl);
        // Resetting the shared object keeps the script from reading the previous call's value as
        // this channel's. It still gets an object, not None, so calling methods on the result
        // works.
        m_value.setValue(CFValue());
        return &m_value;
    }
    // This is a snapshot: later changes of the channel do not show in it, and editing it reaches
    // the channel only through setChannelValue.
    m_value.setValue(channel->value());
    return &m_value;
}

ChannelValue *ScriptableObject::doubleValue(double v, double min, double max)
{
    // The pointer refers to a member of this object, so it must not be deleted or used after this
    // object is gone. Results also cannot be held side by side: after a = intValue(1, 0, 10) and b
    // = intValue(2, 0, 10), a reads 2 as well.
    m_value.setDoubleValue(v, min, max);
    return &m_value;
}

ChannelValue *ScriptableObject::intValue(int v, int min, int max)
{
    m_value.setIntValue(v, min, max);
    return &m_value;
}

ChannelValue *ScriptableObject::boolValue(bool v)
{
    m_value.setBoolValue(v);
    return &m_value;
}

ChannelValue *ScriptableObject::stringValue(QString v)
{
    // The text is stored as UTF-8 and replaces whatever number or range the shared object held
    // before.
    m_value.setStringValue(v);
    return &m_value;
}
