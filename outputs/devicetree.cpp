/*
 * Keeps the displays and the screens outputs can occupy as a tree, and presents that tree as an
 * item model. Pairing runs from OutputScreen::setOutput to the output's assignScreen, with attach
 * and detach keeping the screen's own list. In the model a display and its last screen share one
 * row: rowCount leaves that screen out and data answers for it on the display's row, so the two
 * must change together. Graphics cards stay outside the tree; displays merely point to them, which
 * is why they are deleted after it.
 */
#include "outputs/devicetree.h"

#include "core/log.h"
#include "outputs/output.h"
#include "platform/displays/displays.h"

#include <QtCore/QItemSelectionModel>

namespace {

// Widths and heights of inclusive rectangles.
QString sizeText(const QRect &rect)
{
    // QRect counts both edges: a rectangle from (0, 0) to (1919, 1079) reads "1920x1080".
    return QStringLiteral("%1x%2").arg(rect.width()).arg(rect.height());
}

} // namespace

// Items ----------------------------------------------------------------------

OutputItem::OutputItem(OutputItem *parent) : m_parent(parent)
{
    // The order of creation is the order of the rows, so the screen covering a whole display has
    // to be created after its other screens.
    if (m_parent)
        m_parent->m_children.append(this);
}

OutputItem::~OutputItem()
{
    if (m_parent)
        m_parent->m_children.removeOne(this);
    // Each child would take itself out of the list while it is walked.
    const QList<OutputItem *> children = m_children;
    m_children.clear();
    for (OutputItem *child : children) {
        // Without a parent the child's destructor skips removeOne on this item. It also means that
        // display() is null while a screen destroyed this way releases its outputs, and
        // screenName() of a real screen then gives "/".
        child->m_parent = nullptr;
        delete child;
    }
}

QVariant OutputItem::data(int) const
{
    return QVariant(QString());
}

int OutputItem::rowInParent() const
{
    // The list holds non-const pointers, hence the cast; indexOf only compares. An item without a
    // parent, such as the root, reports row 0.
    return m_parent ? m_parent->m_children.indexOf(const_cast<OutputItem *>(this)) : 0;
}

OutputDevice::OutputDevice(const QString &cardId, const QString &name) : m_cardId(cardId), m_name(name)
{
}

QVariant OutputDevice::data(int) const
{
    return m_name;
}

OutputDisplay::OutputDisplay(unsigned index, const QString &name, const QRect &geometry, OutputDevice *device,
    const QString &slotPath, OutputItem *parent)
    : OutputItem(parent), m_index(index), m_name(name), m_geometry(geometry), m_device(device), m_slotPath(slotPath)
{
    qLogMsg() << "Display created using " << (m_device ? m_device->name() : QString()) << " named " << title() << "("
              << m_index << " - " << m_name << ")";
}

QVariant OutputDisplay::data(int column) const
{
    switch (column) {
    case 0:
        return m_name;
    case 1:
        return m_device ? m_device->name() : QString();
    case 2:
        return sizeText(m_geometry);
    default:
        return QVariant();
    }
}

OutputScreen *OutputDisplay::screenAt(int i) const
{
    // data() asks for the child count minus one, which is -1 for a display without screens and
    // gives null here.
    if (i < 0 || i >= children().size())
        return nullptr;
    return dynamic_cast<OutputScreen *>(children().at(i));
}

QString OutputDisplay::title() const
{
    return QStringLiteral("%1 %2").arg(m_index).arg(m_name);
}

QString OutputDisplay::identity() const
{
    // The order number of a display without a model changes whenever a
    // display before it in the window system's list goes or comes back
    // (a display switched on again is listed last): the connector and the
    // X screen tell such displays apart, and two projectors of one model.
    const QString model = m_model.isEmpty() ? QStringLiteral("Ext.Disp.") : m_model;
    const QString place = m_connector.isEmpty()
        ? QStringLiteral("X screen %1").arg(m_xScreen)
        : QStringLiteral("%1 of X screen %2").arg(m_connector).arg(m_xScreen);
    // With slot path "S", no model, connector "HDMI-1" and X screen 0 this gives "S/Ext.Disp. on
    // HDMI-1 of X screen 0". The three texts are put in by one arg() call, so a "%1" inside a
    // model name is not taken for a placeholder.
    return QStringLiteral("%1/%2 on %3").arg(m_slotPath, model, place);
}

QString OutputDisplay::olderIdentity() const
{
    return m_slotPath + QLatin1Char('/') + m_name;
}

OutputScreen::OutputScreen(const QString &label, int type, const QRect &geometry, double refreshRate, OutputItem *parent)
    : OutputItem(parent), m_label(label), m_type(type), m_geometry(geometry), m_refreshRate(refreshRate)
{
}

OutputScreen::~OutputScreen()
{
    // No output may keep a screen that no longer exists.
    setOutput(nullptr);
}

QVariant OutputScreen::data(int column) const
{
    // Column 1, the card's name in a display's row, stays empty for a screen. A None screen has no
    // size to show either.
    switch (column) {
    case 0:
        return m_label;
    case 2:
        return m_type != NoneScreen ? QVariant(sizeText(m_geometry)) : QVariant();
    default:
        return QVariant();
    }
}

void OutputScreen::addPart(OutputScreen *part)
{
    // The part is only referred to and keeps its place in the tree. Starting from type 0 and an
    // empty rectangle, two neighbouring parts of 1920 pixels each, at x 0 and x 1920, give a
    // rectangle 3840 wide and the type 4 | 8 = 12.
    m_parts.append(part);
    m_geometry = m_geometry | part->geometry();
    m_type |= part->type();
}

QString OutputScreen::screenName() const
{
    if (m_type == NoneScreen)
        return QStringLiteral("Desktop");
    const OutputDisplay *parent = display();
    return parent ? parent->identity() : QStringLiteral("/");
}

QString OutputScreen::olderScreenName() const
{
    if (m_type == NoneScreen)
        return QStringLiteral("Desktop");
    const OutputDisplay *parent = display();
    return parent ? parent->olderIdentity() : QStringLiteral("/");
}

bool OutputScreen::hasName(const QString &screenName) const
{
    if (screenName == this->screenName())
        return true;
    const OutputDisplay *parent = display();
    // An order number is refused here, because after displays come and go the same number may name
    // a different one; hasOrderName answers for those.
    return parent && !parent->olderIdentityIsOrder() && screenName == parent->olderIdentity();
}

bool OutputScreen::hasOrderName(const QString &screenName) const
{
    const OutputDisplay *parent = display();
    return parent && parent->olderIdentityIsOrder() && screenName == parent->olderIdentity();
}

bool OutputScreen::isSame(int type, const QRect &geometry, const QString &screenName) const
{
    if (sameScreen(type, geometry, screenName, m_type, m_geometry, this->screenName()))
        return true;
    // An identity of an earlier version's file, on the same rectangle.
    return m_type != NoneScreen && geometry == m_geometry && screenName == olderScreenName();
}

bool OutputScreen::sameScreen(int typeA, const QRect &geometryA, const QString &nameA, int typeB,
    const QRect &geometryB, const QString &nameB)
{
    if (typeA == NoneScreen && typeB == NoneScreen)
        return true;
    // The types are not compared: a display that turns from OtherDisplay into MainDisplay but
    // keeps its name and rectangle is still the same screen.
    return nameA == nameB && geometryA == geometryB;
}

bool OutputScreen::sameKind(int typeA, int typeB)
{
    const auto whole = [](int type) { return type == MainDisplay || type == OtherDisplay; };
    return typeA == typeB || (whole(typeA) && whole(typeB));
}

void OutputScreen::setOutput(Output *output)
{
    if (!output) {
        // Each release takes the output out of the list.
        while (!m_outputs.isEmpty()) {
            Output *shown = m_outputs.first();
            shown->assignScreen(nullptr);
            if (!m_outputs.isEmpty() && m_outputs.first() == shown)
                m_outputs.removeFirst(); // defensive: never loop on an output that did not let go
        }
        return;
    }
    if (m_outputs.contains(output))
        return;
    // The pairing is made from the output's side; m_outputs is not touched here.
    output->assignScreen(this);
}

void OutputScreen::attach(Output *output)
{
    if (m_outputs.contains(output))
        return;
    if (m_type == NoneScreen) {
        m_outputs.append(output);
        return;
    }
    // A real screen moves to the new output: the one it showed loses it.
    const QList<Output *> previous = m_outputs;
    // The list holds the new output before the old ones are told to let go, so a detach of an old
    // one during its release finds nothing to remove and leaves the new pairing alone.
    m_outputs = {output};
    for (Output *old : previous)
        old->assignScreen(nullptr);
}

void OutputScreen::detach(Output *output)
{
    m_outputs.removeAll(output);
}

OutputDisplay *OutputScreen::display() const
{
    // Null when the parent is not a display, so callers test the result before using it.
    return dynamic_cast<OutputDisplay *>(parentItem());
}

OutputDevice *OutputScreen::device() const
{
    const OutputDisplay *parent = display();
    return parent ? parent->device() : nullptr;
}

// The item model ---------------------------------------------------------------

OutputDeviceModel::OutputDeviceModel(QObject *parent)
    : QAbstractItemModel(parent), m_selectionModel(new QItemSelectionModel(this, this)), m_root(new OutputItem)
{
    // The first fill comes before the watcher is connected, so the tree does not wait for a
    // display change; later rebuilds arrive through the signal.
    updateOutputDevices();
    m_watcher = new DisplayWatcher(this);
    connect(m_watcher, &DisplayWatcher::displaysChanged, this, &OutputDeviceModel::updateOutputDevices);
}

OutputDeviceModel::~OutputDeviceModel()
{
    // These lists only refer to items the tree owns. They are emptied first so that nothing can
    // find a dying screen through them while outputs are being released.
    m_screens.clear();
    m_displays.clear();
    delete m_root;
    // From here itemFromIndex gives null for an invalid index, which index() and rowCount() treat
    // as having no rows.
    m_root = nullptr;
    // Cards go last because displays hold plain pointers to them.
    qDeleteAll(m_devices);
    m_devices.clear();
}

OutputItem *OutputDeviceModel::itemFromIndex(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<OutputItem *>(index.internalPointer()) : m_root;
}

QModelIndex OutputDeviceModel::index(int row, int column, const QModelIndex &parent) const
{
    // hasIndex asks rowCount, so a display's last screen gets no index although it is among the
    // children.
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    const OutputItem *parentItem = itemFromIndex(parent);
    if (!parentItem || row < 0 || row >= parentItem->children().size())
        return QModelIndex();
    // The stored pointer has the type OutputItem *, exactly what the readers of internalPointer
    // cast back to; they reach derived classes by dynamic_cast from there.
    return createIndex(row, column, parentItem->children().at(row));
}

QModelIndex OutputDeviceModel::parent(const QModelIndex &index) const
{
    if (!index.isValid())
        return QModelIndex();
    OutputItem *parentItem = static_cast<OutputItem *>(index.internalPointer())->parentItem();
    if (!parentItem || parentItem == m_root)
        return QModelIndex();
    // A parent index is given in column 0, the column under which rowCount reports children.
    return createIndex(parentItem->rowInParent(), 0, parentItem);
}

int OutputDeviceModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    const OutputItem *item = itemFromIndex(parent);
    if (!item)
        return 0;
    // A display with two parts and a whole-area screen has three children and shows two rows; one
    // with a single screen shows none and cannot be expanded.
    const int count = item->children().size();
    // A display row stands for its last screen, which has no row of its own.
    return dynamic_cast<const OutputDisplay *>(item) ? qMax(0, count - 1) : count;
}

int OutputDeviceModel::columnCount(const QModelIndex &) const
{
    return 3;
}

QVariant OutputDeviceModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    OutputItem *item = static_cast<OutputItem *>(index.internalPointer());
    switch (role) {
    case OutputScreenPointerRole: {
        OutputScreen *screen = nullptr;
        if (const OutputDisplay *display = dynamic_cast<const OutputDisplay *>(item))
            screen = display->screenAt(display->children().size() - 1);
        else
            screen = dynamic_cast<OutputScreen *>(item);
        // The pointer is converted from OutputScreen * and must be cast back to that type.
        // indexOfScreen converts its argument the same way, so match() compares equal pointers.
        return QVariant::fromValue(static_cast<void *>(screen));
    }
    case Qt::TextAlignmentRole:
        return int(index.column() == 2 ? Qt::AlignRight : Qt::AlignLeft);
    case Qt::DisplayRole:
        return item->data(index.column());
    default:
        return QVariant();
    }
}

Qt::ItemFlags OutputDeviceModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags result = QAbstractItemModel::flags(index);
    if (index.isValid())
        result |= Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    return result;
}

// Lookups ------------------------------------------------------------------------

OutputDevice *OutputDeviceModel::findDevice(const QString &cardId) const
{
    for (OutputDevice *device : m_devices)
        if (device->cardId() == cardId)
            return device;
    return nullptr;
}

OutputScreen *OutputDeviceModel::noneScreen() const
{
    // NoneScreen is 0 and has no bit to test, so equality is needed here, where mainScreen tests a
    // bit.
    for (OutputScreen *screen : m_screens)
        if (screen->type() == OutputScreen::NoneScreen)
            return screen;
    return nullptr;
}

OutputScreen *OutputDeviceModel::mainScreen() const
{
    for (OutputScreen *screen : m_screens)
        if (screen->type() & OutputScreen::MainDisplay)
            return screen;
    return nullptr;
}

int OutputDeviceModel::extraDisplayCount() const
{
    // The main display is not counted: three displays give 2, and with none connected the result
    // is -1.
    return m_displays.size() - 1;
}

OutputDisplay *OutputDeviceModel::displayFromIndex(const QModelIndex &index) const
{
    return index.isValid() ? dynamic_cast<OutputDisplay *>(static_cast<OutputItem *>(index.internalPointer())) : nullptr;
}

OutputScreen *OutputDeviceModel::screenFromIndex(const QModelIndex &index) const
{
    // A display's row gives null here, unlike OutputScreenPointerRole, which answers with the
    // display's last screen.
    return index.isValid() ? dynamic_cast<OutputScreen *>(static_cast<OutputItem *>(index.internalPointer())) : nullptr;
}

QModelIndex OutputDeviceModel::indexOfScreen(OutputScreen *screen) const
{
    if (!screen)
        return QModelIndex();
    // The shallowest row carrying the screen: a display row for the screen
    // that covers the whole display.
    const QModelIndexList hits = match(index(0, 0), OutputScreenPointerRole,
        QVariant::fromValue(static_cast<void *>(screen)), 2, Qt::MatchExactly | Qt::MatchRecursive);
    // An empty list yields an invalid index, which is the result for a screen that is not in the
    // tree.
    return hits.value(0);
}

QModelIndex OutputDeviceModel::noneScreenIndex() const
{
    // OutputScreen::sameScreen matches None screens by type alone, so the rectangle and name can
    // stay empty.
    return indexOfScreen(findScreen(OutputScreen::NoneScreen, QRect(), QString()));
}

QModelIndex OutputDeviceModel::indexOfMatchingScreen(int type, const QRect &geometry, const QString &screenName) const
{
    // A search without a hit passes null on, and indexOfScreen turns that into an invalid index.
    return indexOfScreen(findScreen(type, geometry, screenName));
}
