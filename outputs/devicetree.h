#pragma once

#include <QtCore/QAbstractItemModel>
#include <QtCore/QFlags>
#include <QtCore/QList>
#include <QtCore/QRect>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVector>

class DisplayWatcher;
class Output;
class OutputDevice;
class OutputDisplay;
class OutputScreen;
class QItemSelectionModel;
struct DisplayInfo;

// A node of the device tree. Owns its children; the parent is not owned.
// Creating an item with a parent appends it to the parent's children;
// destroying it takes it out of them and deletes its own children.
class OutputItem
{
public:
    explicit OutputItem(OutputItem *parent = nullptr);
    virtual ~OutputItem();
    OutputItem(const OutputItem &) = delete;
    OutputItem &operator=(const OutputItem &) = delete;

    // The text of the item in a column: a null text for every column here.
    virtual QVariant data(int column) const;

    OutputItem *parentItem() const { return m_parent; }
    const QList<OutputItem *> &children() const { return m_children; }
    // The position among the parent's children; -1 when not found there.
    int rowInParent() const;

private:
    QList<OutputItem *> m_children;
    OutputItem *m_parent = nullptr;
};

// One graphics card. Not a node of the tree: the displays refer to it.
class OutputDevice : public OutputItem
{
public:
    OutputDevice(const QString &cardId, const QString &name);

    QVariant data(int column) const override;

    const QString &cardId() const { return m_cardId; }
    const QString &name() const { return m_name; }

private:
    QString m_cardId;
    QString m_name;
};

// One connected display, or one splitter box; its children are its screens,
// the last of which covers the whole display.
class OutputDisplay : public OutputItem
{
public:
    OutputDisplay(unsigned index, const QString &name, const QRect &geometry, OutputDevice *device,
        const QString &slotPath, OutputItem *parent);

    QVariant data(int column) const override;

    OutputScreen *screenAt(int i) const;
    QString title() const;

    unsigned index() const { return m_index; }
    const QString &name() const { return m_name; }
    const QRect &geometry() const { return m_geometry; }
    OutputDevice *device() const { return m_device; }
    const QString &slotPath() const { return m_slotPath; }
    bool isMain() const { return m_isMain; }
    void setMain(bool isMain) { m_isMain = isMain; }
    // Where the window system has the display: its connector's name
    // (QScreen::name(), the XRandR output such as "HDMI-1"; empty when it
    // gives none) and the X screen that holds it (0 but with separate X
    // screens, one per graphics card or projector).
    const QString &connector() const { return m_connector; }
    int xScreen() const { return m_xScreen; }
    void setPlace(const QString &connector, int xScreen)
    {
        m_connector = connector;
        m_xScreen = xScreen;
    }
    // What the display is: the monitor's product name, or "DH2Go" or "TH2Go"
    // for a splitter box; empty when it gives none, and then its name is
    // "Ext.Disp." with its number among such displays, which tells only
    // the order in which the window system lists them.
    const QString &model() const { return m_model; }
    void setModel(const QString &model) { m_model = model; }

    // The display's identity, as outputs remember it: the slot path, "/",
    // the model (or "Ext.Disp.") and the place, " on " the connector
    // " of X screen " the number. Unchanged when other displays come and
    // go or the primary display changes.
    QString identity() const;
    // The identity files of earlier versions hold: the slot path, "/" and
    // the name, so for a display without a model its order number.
    QString olderIdentity() const;
    // Whether olderIdentity() holds an order number rather than a model.
    bool olderIdentityIsOrder() const { return m_model.isEmpty(); }

private:
    unsigned m_index = 0;
    QString m_name;
    QString m_model;
    QString m_connector;
    int m_xScreen = 0;
    QRect m_geometry;
    OutputDevice *m_device = nullptr;
    QString m_slotPath;
    bool m_isMain = false;
};

// One place an output can be shown: the None screen (a desktop window), a
// whole display, one part of a splitter box or a span of neighbouring parts.
//
// Pairing with outputs: a real screen shows at most one output, and giving it
// to a further output moves it there (the output it showed loses its screen).
// The None screen stands for desktop windows, which never exclude each other:
// it shows any number of outputs and is always free.
class OutputScreen : public OutputItem
{
public:
    enum TypeBit {
        NoneScreen = 0,
        MainDisplay = 1,
        OtherDisplay = 2,
        FirstPart = 4,
        SecondPart = 8,
        ThirdPart = 16
    };
    Q_DECLARE_FLAGS(Type, TypeBit)

    OutputScreen(const QString &label, int type, const QRect &geometry, double refreshRate, OutputItem *parent);
    // Releases every output shown here.
    ~OutputScreen() override;

    QVariant data(int column) const override;

    const QString &label() const { return m_label; }
    int type() const { return m_type; }
    const QRect &geometry() const { return m_geometry; }
    double refreshRate() const { return m_refreshRate; }
    const QVector<OutputScreen *> &parts() const { return m_parts; }
    void addPart(OutputScreen *part);

    // "Desktop" for the None screen; else the display's identity
    // (OutputDisplay::identity): shared by every screen of one display.
    QString screenName() const;
    // The display's identity as files of earlier versions hold it
    // (OutputDisplay::olderIdentity); "Desktop" for the None screen.
    QString olderScreenName() const;
    // Whether a remembered identity names this screen's display: its
    // identity, or the older one where that holds a model rather than an
    // order number.
    bool hasName(const QString &screenName) const;
    // Whether a remembered identity names this screen's display by the order
    // number of an earlier version's file, the weakest hint there is.
    bool hasOrderName(const QString &screenName) const;
    // Both None screens, or the same rectangle and a name that is either
    // identity of the screen's display.
    bool isSame(int type, const QRect &geometry, const QString &screenName) const;
    static bool sameScreen(int typeA, const QRect &geometryA, const QString &nameA, int typeB,
        const QRect &geometryB, const QString &nameB);
    // Whether two types stand for the same part of their displays: equal, or
    // both a whole display, whichever of them is the primary one. Which
    // display the desktop makes primary says nothing of the hardware.
    static bool sameKind(int typeA, int typeB);

    // The output shown here (the first one on the None screen), or none.
    Output *output() const { return m_outputs.value(0, nullptr); }
    const QList<Output *> &outputs() const { return m_outputs; }
    bool isFree() const { return m_type == NoneScreen || m_outputs.isEmpty(); }
    // Shows the output here (see the class comment); none releases every output
    // shown here.
    void setOutput(Output *output);

    OutputDisplay *display() const;
    OutputDevice *device() const;

private:
    friend class Output;
    // Only Output::assignScreen pairs and unpairs.
    void attach(Output *output);
    void detach(Output *output);

    QString m_label;
    int m_type = NoneScreen;
    QRect m_geometry;
    double m_refreshRate = 0.0;
    QVector<OutputScreen *> m_parts;
    QList<Output *> m_outputs;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(OutputScreen::Type)

// The connected graphics cards, displays and the screens outputs can occupy,
// rebuilt from scratch whenever the desktop's displays change, and the tree
// model the output panel shows them in. Every model index handed out is
// valid only until the next rebuild; every record pointer until the signal
// of that rebuild, outputDevicesUpdated(), has been delivered. Main thread
// only.
class OutputDeviceModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    // The OutputScreen a row stands for, as a pointer (QMetaType::VoidStar).
    enum { OutputScreenPointerRole = Qt::UserRole + 1 };

    explicit OutputDeviceModel(QObject *parent);
    ~OutputDeviceModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    QItemSelectionModel *selectionModel() const { return m_selectionModel; }
    OutputItem *root() const { return m_root; }
    const QVector<OutputDevice *> &devices() const { return m_devices; }
    const QVector<OutputDisplay *> &displays() const { return m_displays; }
    const QVector<OutputScreen *> &screens() const { return m_screens; }

    // Lookups.
    OutputDevice *findDevice(const QString &cardId) const;
    OutputScreen *noneScreen() const;
    OutputScreen *mainScreen() const;
    int extraDisplayCount() const;
    OutputDisplay *displayFromIndex(const QModelIndex &index) const;
    OutputScreen *screenFromIndex(const QModelIndex &index) const;
    QModelIndex noneScreenIndex() const;
    QModelIndex indexOfScreen(OutputScreen *screen) const;
    QModelIndex indexOfMatchingScreen(int type, const QRect &geometry, const QString &screenName) const;

    // Searches over the screens in their order; each returns the first hit.
    // Those by name find the display by either identity it has
    // (OutputScreen::hasName) and take a whole display for a whole display,
    // primary or not (OutputScreen::sameKind); the others and the one by an
    // order name compare the type exactly.
    OutputScreen *findFreeScreenByGeometryAndName(int type, const QRect &geometry, const QString &name) const;
    OutputScreen *findFreeScreenBySizeAndName(int type, const QSize &size, const QString &name) const;
    OutputScreen *findFreeScreenByPositionAndName(int type, const QPoint &position, const QString &name) const;
    OutputScreen *findFreeScreenByName(int type, const QString &name) const;
    OutputScreen *findFreeScreenByOrderName(int type, const QString &name) const;
    OutputScreen *findFreeScreenByGeometry(int type, const QRect &geometry) const;
    OutputScreen *findFreeScreenByPosition(int type, const QPoint &position) const;
    OutputScreen *findFreeScreenBySize(int type, const QSize &size) const;
    OutputScreen *findFreeScreenOfType(int type) const;
    // The free screen nearest in size, never the main display's whole screen.
    OutputScreen *findFreeScreenClosestInSize(const QSize &size) const;
    OutputScreen *findScreen(int type, const QRect &geometry, const QString &name) const;
    void dumpScreens() const;

Q_SIGNALS:
    void outputDevicesUpdated();

public Q_SLOTS:
    // Rebuilds the cards, displays and screens from the current displays.
    void updateOutputDevices();

private:
    // The records a rebuild replaced. The outputs still paired with them
    // move to the new ones in the matching that follows, straight from one
    // to the other: a window on a display that stays is never taken down.
    struct Retired {
        OutputItem *root = nullptr;
        QVector<OutputDevice *> devices;
    };
    OutputItem *itemFromIndex(const QModelIndex &index) const;
    Retired rebuild();
    // Deletes them; an output still paired with one of their screens lets go.
    static void release(Retired &retired);
    void addDisplay(const DisplayInfo &info, bool isMain, int *externalDisplays, unsigned *displayIndex);

    QItemSelectionModel *m_selectionModel = nullptr;
    OutputItem *m_root = nullptr;
    QVector<OutputDevice *> m_devices;
    QVector<OutputDisplay *> m_displays;
    QVector<OutputScreen *> m_screens;
    DisplayWatcher *m_watcher = nullptr;
    bool m_updating = false;
    bool m_updatePending = false;
    bool m_updateAfterNotice = false;
};
