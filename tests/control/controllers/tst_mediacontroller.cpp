#include "control/controllers/mediacontroller.h"

#include "control/controllers/mediapanel.h"
#include "control/devices/controldeviceregistry.h"
#include "control/devices/oscpackdevice.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/mappablewidget.h"
#include "control/mapping/mappingtable.h"
#include "core/attribute.h"
#include "core/cfvalue.h"
#include "core/colorattribute.h"
#include "document/document.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "media/mediasource.h"
#include "media/mediatimeline.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtGui/QColor>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QListWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// Kept well clear of Qt::UserRole itself, which holds the visual's id on media rows.
constexpr int CategoryRole = Qt::UserRole + 64;
constexpr int HeaderRole = Qt::UserRole + 65;

// A media row of the test list: a list item with a mappable side.
class TestItem : public QListWidgetItem, public MappableWidget
{
public:
    explicit TestItem(const QString &text) : QListWidgetItem(text) {}
    std::string name() const override { return "TestItem"; }
    void refreshMappingDisplay() override {}
};

// The media list on a plain list widget: header rows flagged with
// HeaderRole, media rows carrying the id and the category. Assigning an item
// records its media and makes it the current, single selected row, as a
// double click in the real list does.
class TestList : public MediaList
{
public:
    // The widget's own selection model, so selecting rows in a test is seen by whoever listens to
    // this model.
    QItemSelectionModel *rowSelection() override { return widget.selectionModel(); }
    // Header rows are plain QListWidgetItems, so the cast yields null for them, as it does for a
    // row outside the list.
    MappableWidget *mappableOfRow(const QModelIndex &row) override
    {
        return row.isValid() ? dynamic_cast<TestItem *>(widget.item(row.row())) : nullptr;
    }

    // Counts media rows only. All positions handed to and from the controller follow this count,
    // while QModelIndex rows include the headers.
    int visibleCount() const override { return int(mediaRows().size()); }
    // Turns a media position into a widget row, or -1 outside the list. In Rig's list the media
    // rows are 1, 3, 4, 6 and 7, so position 2 gives row 4 and position 5 gives -1.
    int rowOfVisibleIndex(int position) const override
    {
        const QVector<int> rows = mediaRows();
        return position >= 0 && position < rows.size() ? rows.at(position) : -1;
    }
    // The inverse of rowOfVisibleIndex: row 4 of Rig's list gives 2, and a header row gives -1
    // because mediaRows() leaves it out.
    int visibleIndexOfRow(int row) const override { return mediaRows().indexOf(row); }
    // Yields a widget row with headers counted, not a media position; the first match wins.
    int rowOfVisual(int visualId) const override
    {
        for (int row = 0; row < widget.count(); ++row) {
            if (widget.item(row)->data(Qt::UserRole).toInt() == visualId)
                return row;
        }
        return -1;
    }
    // A position exists only when exactly one row is selected and that row is a media. No
    // selection, two rows or a lone header all give -1, which is the case in which next and
    // previous must choose nothing.
    int selectedMediaIndex() const override
    {
        const QList<QListWidgetItem *> selected = widget.selectedItems();
        return selected.size() == 1 ? visibleIndexOfRow(widget.row(selected.first())) : -1;
    }
    // The result is a position among the media rows, not a widget row. For Rig's images it is 1,
    // although img1 sits in row 3.
    int firstMediaIndexOfCategory(int category) const override
    {
        const QVector<int> rows = mediaRows();
        for (int i = 0; i < rows.size(); ++i) {
            if (widget.item(rows.at(i))->data(CategoryRole).toInt() == category)
                return i;
        }
        return -1;
    }
    // Searches from the back, so for Rig's images it gives 2, the position of img2. -1 means the
    // list holds no media of that category.
    int lastMediaIndexOfCategory(int category) const override
    {
        const QVector<int> rows = mediaRows();
        for (int i = rows.size() - 1; i >= 0; --i) {
            if (widget.item(rows.at(i))->data(CategoryRole).toInt() == category)
                return i;
        }
        return -1;
    }
    // Goes by the current item, where selectedMediaIndex goes by the selection. The two can
    // differ: selecting several rows, or clearing the selection, leaves the current item as it
    // was.
    int currentMediaCategory() const override
    {
        QListWidgetItem *item = widget.currentItem();
        return item && !item->data(HeaderRole).toBool() ? item->data(CategoryRole).toInt() : -1;
    }
    // The row must belong to this list, since its item is used without a check.
    void assignRowToSurfaces(const QModelIndex &row) override
    {
        QListWidgetItem *item = widget.item(row.row());
        // Records the text the item shows, which for offline media differs from the visual's name.
        assigned.append(item->text());
        widget.setCurrentItem(item);
    }

    // The row of an item of the list; invalid for none.
    QModelIndex rowOf(const QListWidgetItem *item) const
    {
        return item ? widget.model()->index(widget.row(item), 0) : QModelIndex();
    }
    // On an empty list the item is null and the index comes out invalid.
    QModelIndex lastRow() const { return rowOf(widget.item(widget.count() - 1)); }

    // A header has neither id nor category; the flag is what keeps it out of mediaRows() and out
    // of currentVisual().
    void addHeader(const QString &text)
    {
        auto *item = new QListWidgetItem(text);
        item->setData(HeaderRole, true);
        widget.addItem(item);
    }
    // The item belongs to the widget; the returned pointer stays valid until the item is deleted.
    // A text that differs from the visual's name imitates rows that decorate the name.
    TestItem *addMedia(const KVVisual *visual, const QString &text = QString())
    {
        auto *item = new TestItem(text.isEmpty() ? visual->name() : text);
        // Id and category are set before the item joins the widget, so whoever reacts to the new
        // row finds it complete.
        item->setData(Qt::UserRole, visual->id());
        item->setData(CategoryRole, visual->category());
        widget.addItem(item);
        return item;
    }
    // Replaces the selection by the rows with exactly these texts. An empty list just clears the
    // selection. The lookup is case-sensitive and takes the first row of a given text, so tests
    // use distinct texts.
    void select(const QStringList &texts)
    {
        widget.clearSelection();
        for (const QString &text : texts) {
            const QList<QListWidgetItem *> found = widget.findItems(text, Qt::MatchExactly);
            QVERIFY(!found.isEmpty());
            // A single row also becomes the current one, as after a click, which is what
            // "selected" nodes and the current-item feedback depend on. With several texts the
            // current item is left alone.
            if (texts.size() == 1)
                widget.setCurrentItem(found.first());
            found.first()->setSelected(true);
        }
    }

    QListWidget widget;
    // Item texts in the order in which the controller chose them, repeats included. Selecting rows
    // with select() adds nothing here, so an entry is proof of a choice made through a node.
    QStringList assigned;

private:
    // Widget rows of the media in ascending order; the index into this vector is the media
    // position. It is built anew at each call, so additions and deletions need no bookkeeping.
    // Media rows never set HeaderRole, and an unset role reads as false.
    QVector<int> mediaRows() const
    {
        QVector<int> rows;
        for (int row = 0; row < widget.count(); ++row) {
            if (!widget.item(row)->data(HeaderRole).toBool())
                rows.append(row);
        }
        return rows;
    }
};

// Joins the list and the document: the list says which row is current, the document's model turns
// that row's id into a visual.
class TestPanel : public MediaPanel
{
public:
    explicit TestPanel(Document *document) : m_document(document)
    {
        // Several rows must be selectable at once, or the "two selected" cases of nextAndPrevious
        // could not be set up.
        list.widget.setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
    // Null when nothing is current or a header is; the nodes under "/medias/selected" then have no
    // media to act on.
    KVVisual *currentVisual() const override
    {
        QListWidgetItem *item = list.widget.currentItem();
        if (!item || item->data(HeaderRole).toBool())
            return nullptr;
        return m_document->mediaModel()->visualById(item->data(Qt::UserRole).toInt(), false);
    }
    MediaList *mediaList() override { return &list; }

    TestList list;

private:
    // Not owned; the document must outlive the panel.
    Document *m_document;
};

// A movie player without a file: ten seconds of timeline.
class TestMovieSource : public MediaSource, public MediaWithTimeline
{
public:
    // Ten seconds make positions easy to read: 0.5 on a seek node is second 5, 0.25 on a loop
    // start is second 2.5.
    TestMovieSource() : MediaSource("clip", "/media/clip.mov", VisualMedia, "TestPlayer")
    {
        addTimelineAttributes(*this);
        setDuration(10.0);
        setLoopRange(0.0, 10.0);
    }

    KorBitmap *thumbnail() override { return nullptr; }
    std::int64_t memorySize() const override { return 0; }
    // There is no running clock. The time is whatever the timeline was last moved to, so the tests
    // can compare it exactly.
    double currentMediaTime() const override { return position(); }
    void onPlay() override {}
    void onPause() override {}
    void onSeek(double) override {}
    void onSpeedChanged(double) override {}
    void onLoopRangeChanged(double, double) override {}
    void onLoopingModeChanged(int) override {}
    // The one callback with work to do: it hands the changed keys to the timeline half of the
    // class. The others would address a player, and there is none.
    void onAttributesChanged(const std::vector<std::string> &keys) override { applyTimelineAttributes(keys); }

protected:
    // Opening and activating succeed without touching the path given to the constructor.
    bool open() override { return true; }
    bool activate() override { return true; }
    void deactivate() override {}
    void close() override {}
    void updateFrame(const boost::posix_time::ptime &) override {}
};

// A composition's source: the output size and rate every composition has,
// and the inputs the test gives it.
class TestCompositionSource : public MediaSource
{
public:
    TestCompositionSource() : MediaSource("comp", "/media/comp.qtz", VisualMedia, "Quartz Player")
    {
        // These three are attributes like the inputs but must not show up as inputs:
        // compositionNodes and naturalInputOrder expect lists without them, and inputFeedback
        // expects a change of WIDTH to go unreported.
        addIntAttribute("WIDTH", 1024, "Width", 0);
        addIntAttribute("HEIGHT", 768, "Height", 0);
        addDoubleAttribute("FPS", 60.0, "FPS", 0);
    }

    KorBitmap *thumbnail() override { return nullptr; }
    std::int64_t memorySize() const override { return 0; }

protected:
    bool open() override { return true; }
    bool activate() override { return true; }
    void deactivate() override {}
    void close() override {}
    void updateFrame(const boost::posix_time::ptime &) override {}
};

// The range is filled in after construction and the value is not checked against it here, so
// callers pass a value inside it.
std::shared_ptr<AttributeTWithRange<double, NA_DOUBLE>> rangedDouble(double value, double min, double max)
{
    auto attribute = std::make_shared<AttributeTWithRange<double, NA_DOUBLE>>(value);
    attribute->minimum = min;
    attribute->maximum = max;
    return attribute;
}

// The integer counterpart; a range of 0..10 maps position 0.3 to 3 and 0.5 to 5.
std::shared_ptr<AttributeTWithRange<int, NA_INT>> rangedInt(int value, int min, int max)
{
    auto attribute = std::make_shared<AttributeTWithRange<int, NA_INT>>(value);
    attribute->minimum = min;
    attribute->maximum = max;
    return attribute;
}

// The input b of a composition, by kind.
std::shared_ptr<Attribute> inputOfKind(const QString &kind)
{
    // The kinds are matched as text against the first column of numberedParameters_data, so both
    // places must use the same spelling. An unknown kind gives null.
    if (kind == "int 0..10")
        return rangedInt(0, 0, 10);
    // Starts at 3, a value none of the driven positions produces, so "unchanged" can be told from
    // "set to 0".
    if (kind == "int")
        return std::make_shared<AttributeT<int, NA_INT>>(3);
    if (kind == "bool")
        return std::make_shared<AttributeT<bool, NA_BOOL>>(false);
    // Three entries, so that position 0.5 falls on the middle one.
    if (kind == "enum")
        return EnumAttribute::create({"low", "mid", "high"});
    // Starts at 7.0 because position 0.5 of an unranged double is 0.0; starting at 0.0 would hide
    // a value that never arrived.
    if (kind == "double")
        return std::make_shared<AttributeT<double, NA_DOUBLE>>(7.0);
    if (kind == "double -1..3")
        return rangedDouble(0.0, -1.0, 3.0);
    if (kind == "string")
        return std::make_shared<AttributeT<std::string, NA_STRING>>("text");
    return nullptr;
}

// Adds the visual to the document's model only. The controller hears of it when a row is announced
// through onMediaAdded, as Rig::add does. The type is the record's raw number: the tests pass 0
// for movies, 1 for images and 4 for compositions. The default url differs for each name and
// points to no file.
KVVisual *addVisual(Document &document, const QString &name, int type, const QString &url = QString())
{
    VisualRecord record;
    record.type = type;
    record.name = name;
    record.url = url.isEmpty() ? QStringLiteral("/nonexistent/") + name : url;
    return document.mediaModel()->addVisualFromRecord(record);
}

// Each movie gets a source of its own, so moving one timeline leaves the others where they are.
KVVisual *addMovie(Document &document, const QString &name)
{
    KVVisual *visual = addVisual(document, name, 0);
    visual->setSource(std::make_shared<TestMovieSource>(), false);
    return visual;
}

// The caller keeps its pointer to the source. The tests add the inputs before the row is
// announced, since the input nodes are expected to exist right after that.
KVVisual *addComposition(Document &document, const QString &name, std::shared_ptr<TestCompositionSource> source)
{
    KVVisual *visual = addVisual(document, name, 4);
    visual->setSource(source, false);
    return visual;
}

// Null for an unknown path, which the removal tests use to check that a node is gone.
MappableControlNode *node(Document &document, const std::string &path)
{
    return document.controlNodeRegistry()->findMappableNode(path);
}

// Names in child order, so a comparison also checks the order. A null parent gives an empty list,
// which makes a comparison with expected names fail instead of crashing the test.
QStringList childNames(const ControlNode *parent)
{
    QStringList names;
    if (parent) {
        for (const ControlNode *child : parent->children())
            names << QString::fromStdString(child->nodeName());
    }
    return names;
}

// Hands a value to a node as a mapping does: the node's own type at that
// position, or the value itself.
void send(MappableControlNode *target, double x)
{
    // QVERIFY returns from this helper alone: the null node is not used and the test is marked
    // failed, but the calling test runs on.
    QVERIFY(target);
    // The node's present value supplies type and range. For a seek node over 0..10, position 0.5
    // becomes the double 5.0 with the same bounds.
    target->processValueChange(controlValueAtPosition(target->value(), x));
}

// For triggers and switches, which take a plain true or false rather than a position.
void sendBool(MappableControlNode *target, bool on)
{
    QVERIFY(target);
    target->processValueChange(CFValue(on));
}

// Records what a node reports to its mappings.
class FeedbackRecorder : public CFFeedbackObserver<MappableControlNode>
{
public:
    // Reports count from this moment on, so a recorder has to exist before the change it is meant
    // to see. The node must not be null, and the callback holds this object's address, so the
    // recorder stays where it was made.
    explicit FeedbackRecorder(MappableControlNode *node)
    {
        node->CFFeedbackProducer<MappableControlNode>::addObserver(this,
            [this](const MappableControlNode &, const CFValue &value) { values.push_back(value); });
    }
    // In order of arrival: back() is the latest report, and the size tells how often the node
    // spoke. back() needs at least one report.
    std::vector<CFValue> values;
};

// A document, the test panel and the controller; the list holds, in rows:
// header "Test cards", 4x4.png; header "Images", img1, img2; header
// "Movies", mov1, mov2.
struct Rig {
    // The visuals exist in the model before the controller, but the controller gets a row for each
    // of them only afterwards, through add(). The resulting media positions, used throughout the
    // tests, are 4x4.png 0, img1 1, img2 2, mov1 3 and mov2 4.
    Rig()
    {
        // The document's own test card.
        card = document.mediaModel()->visualByUrl(":4x4.png");
        img1 = addVisual(document, "img1", 1);
        img2 = addVisual(document, "img2", 1);
        mov1 = addMovie(document, "mov1");
        mov2 = addMovie(document, "mov2");
        controller = std::make_unique<MediaController>(&document, &panel);
        addHeader("Test cards");
        add(card);
        addHeader("Images");
        add(img1);
        add(img2);
        addHeader("Movies");
        add(mov1);
        add(mov2);
    }
    // Ends the controller while the document and the panel it points to are still alive. A test
    // that has already reset it loses nothing here.
    ~Rig() { controller.reset(); }

    void addHeader(const QString &text) { panel.list.addHeader(text); }
    // The row goes into the list first and is announced second, because the controller is given
    // the index of an existing row.
    TestItem *add(KVVisual *visual, const QString &text = QString())
    {
        TestItem *item = panel.list.addMedia(visual, text);
        controller->onMediaAdded(panel.list.rowOf(item));
        return item;
    }
    // The opposite order of add(): the controller is told while the row can still be read.
    // Deleting the item then takes it out of the widget, and the caller's pointer is dead.
    void remove(QListWidgetItem *item)
    {
        controller->onMediaAboutToBeRemoved(panel.list.rowOf(item));
        delete item;
    }
    MappableControlNode *at(const std::string &path) { return node(document, path); }

    // The order of these members matters: the panel takes the document's address and the
    // controller takes both, and destruction runs backwards.
    Document document;
    TestPanel panel{&document};
    std::unique_ptr<MediaController> controller;
    // Pointers into the document's media, for use as long as the document lives; Rig does not
    // delete them.
    KVVisual *card = nullptr;
    KVVisual *img1 = nullptr;
    KVVisual *img2 = nullptr;
    KVVisual *mov1 = nullptr;
    KVVisual *mov2 = nullptr;
};

// Asks the system for a UDP port by binding to port 0 and reading back the number it picked. The
// socket is closed again so that the device under test can bind the same port.
std::uint16_t freePort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    // The loopback address, in network byte order as the structure demands.
    address.sin_addr.s_addr = htonl(0x7f000001);
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    // Goes in as the size of the buffer and is overwritten with the size of the address.
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size);
    ::close(fd);
    // Back to host byte order, as the device settings and the oscsend command line take a plain
    // number.
    return ntohs(address.sin_port);
}

} // namespace

// Lets QTest::addColumn and QFETCH carry these types. The declarations have to stand at global
// scope and before the tests that use them.
Q_DECLARE_METATYPE(std::shared_ptr<Attribute>)
Q_DECLARE_METATYPE(CFValue)

class TestMediaController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each test function and each data row, so a node count stored by
    // numberedNodeCount cannot leak into a test that expects the default.
    void init() { QSettings().remove(QStringLiteral("quartzParameterNodeCount")); }

    // --- The tree ------------------------------------------------------------------------

    void nodeTree()
    {
        // Nothing is selected in this test; it looks at the tree as construction and the five
        // announced rows leave it.
        Rig rig;
        QCOMPARE(rig.controller->name(), std::string("MediaController"));
        const ControlNode *medias = rig.document.controlNodeRegistry()->findNode("/medias");
        QVERIFY(medias);
        QCOMPARE(QString::fromStdString(medias->label()), QString("Medias"));
        // The fixed nodes come first, then one node per media in the order of the rows. Headers
        // leave no trace here.
        QCOMPARE(childNames(medias).mid(0, 6),
            QStringList({"select", "selectNyName", "next", "previous", "perTypeSelection", "selected"}));
        QCOMPARE(childNames(medias).mid(6), QStringList({"4x4.png", "img1", "img2", "mov1", "mov2"}));
        // The first media's name is there before anything has been chosen.
        QCOMPARE(rig.at("/medias/selectNyName")->value().stringValue, std::string("4x4.png"));
        QVERIFY(rig.at("/medias/next")->isTrigger());
        QVERIFY(!rig.at("/medias/select")->isTrigger());
        // The range a mapped position is spread over: 2/255 means media position 2, as the OSC
        // test relies on.
        QCOMPARE(rig.at("/medias/select")->value().intMax, 255);
        // The pairs for Syphon, Quartz and live inputs exist although the list has no such media.
        QCOMPARE(childNames(rig.document.controlNodeRegistry()->findNode("/medias/perTypeSelection")),
            QStringList({"nextTestcard", "previousTestcard", "nextImage", "previousImage", "nextMovie",
                "previousMovie", "nextSyphon", "previousSyphon", "nextQuartz", "previousQuartz", "nextLiveInput",
                "previousLiveInput"}));

        // Shared by "selected" and by each movie, so the two expectations below cannot drift
        // apart.
        const QStringList playback = {"seek", "absolutePlaySpeed", "playSpeed", "loopStart", "loopEnd",
            "audioLevel", "playForward", "playBackward", "pause", "begin", "loop", "previousFrame", "nextFrame"};
        // "selected" carries the playback nodes and the numbered parameters whatever is current,
        // and has no "select" of its own.
        QCOMPARE(childNames(rig.controller->selectedNode()), playback + QStringList{"qtzParams"});
        QCOMPARE(childNames(rig.controller->mediaNode("mov1")), QStringList{"select"} + playback);
        // An image or a test card has no timeline, so it gets no playback nodes.
        QCOMPARE(childNames(rig.controller->mediaNode("img1")), QStringList{"select"});
        QCOMPARE(childNames(rig.controller->mediaNode("4x4.png")), QStringList{"select"});
        QVERIFY(rig.at("/medias/mov1/pause")->isTrigger());
        QVERIFY(!rig.at("/medias/mov1/playBackward")->isTrigger());
        // Absolute speed covers backward playback, hence the negative lower bound.
        QCOMPARE(rig.at("/medias/selected/absolutePlaySpeed")->value().doubleMin, -4.0);

        const QStringList numbered = childNames(rig.document.controlNodeRegistry()->findNode("/medias/selected/qtzParams"));
        // The default count, since init() removed the setting. Names and labels count from 1.
        QCOMPARE(numbered.size(), 20);
        QCOMPARE(numbered.first(), QString("qtzParam1"));
        QCOMPARE(numbered.last(), QString("qtzParam20"));
        QCOMPARE(QString::fromStdString(rig.at("/medias/selected/qtzParams/qtzParam7")->label()),
            QString("Quartz Parameter 7"));
    }

    void numberedNodeCount_data()
    {
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("damaged");
        // An invalid QVariant tells the test to leave the setting out altogether.
        QTest::newRow("unset") << QVariant() << 20 << false;
        QTest::newRow("3") << QVariant(3) << 3 << false;
        QTest::newRow("0") << QVariant(0) << 0 << false;
        // A negative number counts as 0 and is not treated as damage, so no log line is expected.
        QTest::newRow("negative") << QVariant(-4) << 0 << false;
        // The last accepted value; the next row, 1001, falls back to 20 rather than being cut to
        // 1000.
        QTest::newRow("the most, 1000") << QVariant(1000) << 1000 << false;
        // A damaged settings line: the default and a log line naming the
        // key, never that many nodes.
        QTest::newRow("1001") << QVariant(1001) << 20 << true;
        QTest::newRow("the int maximum") << QVariant(2147483647) << 20 << true;
        // Given as text, and too large for a 32-bit int, so a conversion that wraps around would
        // show up here.
        QTest::newRow("beyond an int") << QVariant(QStringLiteral("99999999999")) << 20 << true;
        QTest::newRow("a fraction") << QVariant(QStringLiteral("2.5")) << 20 << true;
        QTest::newRow("text") << QVariant(QStringLiteral("many")) << 20 << true;
    }
    void numberedNodeCount()
    {
        QFETCH(QVariant, setting);
        QFETCH(int, count);
        QFETCH(bool, damaged);
        // Must come before the controller is built, because the numbered nodes are expected right
        // after its construction.
        if (setting.isValid())
            QSettings().setValue(QStringLiteral("quartzParameterNodeCount"), setting);
        Document document;
        TestPanel panel(&document);
        // Installed before the controller so that a line logged by its constructor is caught.
        LogCapture log;
        MediaController controller(&document, &panel);
        QCOMPARE(childNames(document.controlNodeRegistry()->findNode("/medias/selected/qtzParams")).size(), count);
        // Compared in both directions: the damaged values must produce the line and the good ones
        // must not.
        QCOMPARE(log.contains(QStringLiteral("Setting \"quartzParameterNodeCount\" holds")), damaged);
    }

    // --- Choosing media ------------------------------------------------------------------

    void selectByPosition_data()
    {
        // Positions count media rows across the headers; an empty name stands for "nothing
        // chosen".
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("0: first") << 0 << "a";
        QTest::newRow("2: the third, past the header") << 2 << "c";
        QTest::newRow("4: the last") << 4 << "e";
        QTest::newRow("5: beyond") << 5 << "";
    }
    void selectByPosition()
    {
        QFETCH(int, position);
        QFETCH(QString, chosen);
        // Builds its own five-row list instead of using Rig. With the headers in widget rows 0 and
        // 3, the media a to e lie in rows 1, 2, 4, 5 and 6, so position 2 must skip row 3 and
        // reach c.
        Document document;
        TestPanel panel(&document);
        MediaController controller(&document, &panel);
        panel.list.addHeader("Images");
        for (const char *name : {"a", "b"})
            controller.onMediaAdded(panel.list.rowOf(panel.list.addMedia(addVisual(document, name, 1))));
        panel.list.addHeader("Movies");
        // All five are of type 1, even below "Movies": the choice by position depends on the row,
        // not on the kind of media or the header's text.
        for (const char *name : {"c", "d", "e"})
            controller.onMediaAdded(panel.list.rowOf(panel.list.addMedia(addVisual(document, name, 1))));
        QCOMPARE(panel.list.visibleCount(), 5);

        // An integer within the node's own 0..255 range. Position 5 is valid for the node but past
        // the end of the list, and must choose nothing.
        node(document, "/medias/select")->processValueChange(CFValue(position, 0, 255));
        QCOMPARE(panel.list.assigned, chosen.isEmpty() ? QStringList() : QStringList{chosen});
    }

    void nextAndPrevious_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("chosen");
        // Without exactly one selected media there is no starting point, so neither direction
        // chooses anything.
        QTest::newRow("next, none selected") << QStringList() << "/medias/next" << "";
        QTest::newRow("next, two selected") << QStringList{"img1", "img2"} << "/medias/next" << "";
        // img2 is position 2 and mov1 position 3, though a header lies between their rows.
        QTest::newRow("next over a header") << QStringList{"img2"} << "/medias/next" << "mov1";
        // The ends do not wrap around: the last media has no next, the first no previous.
        QTest::newRow("next at the last") << QStringList{"mov2"} << "/medias/next" << "";
        QTest::newRow("previous over a header") << QStringList{"img1"} << "/medias/previous" << "4x4.png";
        QTest::newRow("previous at the first") << QStringList{"4x4.png"} << "/medias/previous" << "";
        QTest::newRow("previous, two selected") << QStringList{"mov1", "mov2"} << "/medias/previous" << "";
        // A lone selected header has no media position and so counts as no selection.
        QTest::newRow("previous with a header selected") << QStringList{"Movies"} << "/medias/previous" << "";
    }
    void nextAndPrevious()
    {
        QFETCH(QStringList, selected);
        QFETCH(QString, path);
        QFETCH(QString, chosen);
        Rig rig;
        // Selecting is silent as far as "assigned" goes, so whatever is in it afterwards came from
        // the node.
        rig.panel.list.select(selected);
        sendBool(rig.at(path.toStdString()), true);
        QCOMPARE(rig.panel.list.assigned, chosen.isEmpty() ? QStringList() : QStringList{chosen});
    }

    void perCategory_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("nodeName");
        QTest::addColumn<QString>("chosen");
        // Coming from another category, both directions land on the first media of the wanted one;
        // see previousImage from a movie below.
        QTest::newRow("nextMovie from an image: the first movie") << "img1" << "nextMovie" << "mov1";
        // Unlike next and previous, stepping past the end of a category chooses the same media
        // once more instead of nothing.
        QTest::newRow("nextMovie at the last movie: it again") << "mov2" << "nextMovie" << "mov2";
        QTest::newRow("previousMovie at the first movie: it again") << "mov1" << "previousMovie" << "mov1";
        QTest::newRow("previousMovie from the second") << "mov2" << "previousMovie" << "mov1";
        QTest::newRow("nextImage within images") << "img1" << "nextImage" << "img2";
        QTest::newRow("previousImage from a movie: the first image") << "mov2" << "previousImage" << "img1";
        QTest::newRow("nextTestcard from a movie") << "mov1" << "nextTestcard" << "4x4.png";
        // A category without media leaves the choice alone.
        QTest::newRow("nextSyphon without Syphon media") << "img1" << "nextSyphon" << "";
        QTest::newRow("previousLiveInput without live inputs") << "img1" << "previousLiveInput" << "";
        // Without a current media there is no starting category, and the node does nothing
        // although movies exist.
        QTest::newRow("nothing selected") << "" << "nextMovie" << "";
    }
    void perCategory()
    {
        QFETCH(QString, current);
        QFETCH(QString, nodeName);
        QFETCH(QString, chosen);
        Rig rig;
        rig.panel.list.select(current.isEmpty() ? QStringList() : QStringList{current});
        sendBool(rig.at("/medias/perTypeSelection/" + nodeName.toStdString()), true);
        QCOMPARE(rig.panel.list.assigned, chosen.isEmpty() ? QStringList() : QStringList{chosen});
        // A false value chooses nothing.
        rig.panel.list.assigned.clear();
        // A controller button sends false on release; it must not step a second time.
        sendBool(rig.at("/medias/perTypeSelection/" + nodeName.toStdString()), false);
        QVERIFY(rig.panel.list.assigned.isEmpty());
    }

    void selectByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("4x4.png") << "4x4.png" << "4x4.png";
        QTest::newRow("a movie") << "mov2" << "mov2";
        QTest::newRow("no media of that name") << "5x5.png" << "";
        // Names are compared exactly, upper and lower case included.
        QTest::newRow("case differs") << "IMG1" << "";
    }
    void selectByName()
    {
        QFETCH(QString, name);
        QFETCH(QString, chosen);
        Rig rig;
        // The name arrives as a string value, as from a text message.
        rig.at("/medias/selectNyName")->processValueChange(CFValue(name.toStdString()));
        QCOMPARE(rig.panel.list.assigned, chosen.isEmpty() ? QStringList() : QStringList{chosen});
    }

    void perMediaSelect()
    {
        Rig rig;
        KVVisual *offline = addVisual(rig.document, "gone.png", 1);
        // The node is named after the visual, "gone.png", while the row shows the longer text.
        // That is why the path used below exists.
        rig.add(offline, "gone.png (OFFLINE)");
        sendBool(rig.at("/medias/img2/select"), true);
        QCOMPARE(rig.panel.list.assigned, QStringList{"img2"});
        // Repeated: a button passes every true.
        sendBool(rig.at("/medias/img2/select"), true);
        QCOMPARE(rig.panel.list.assigned, QStringList({"img2", "img2"}));
        // The offline media's item text is not its name.
        sendBool(rig.at("/medias/gone.png/select"), true);
        // Still the two entries from img2: the offline media's button found no row to choose.
        QCOMPARE(rig.panel.list.assigned.size(), 2);
    }

    // --- The list's events ---------------------------------------------------------------

    void addRemoveRename()
    {
        Rig rig;
        KVVisual *clip = addMovie(rig.document, "clip");
        TestItem *item = rig.add(clip);
        MappableControlNode *select = rig.at("/medias/clip/select");
        QVERIFY(select);
        // One node from the playback set stands for all of them: the movie got its full subtree.
        QVERIFY(rig.at("/medias/clip/nextFrame"));
        // The list item is bound to the media's "select" node alone, not to its playback nodes.
        QCOMPARE(item->controlNodes(), MappableWidget::NodeList{select});

        // Same name again: no second subtree, the item stays unbound.
        KVVisual *twin = addVisual(rig.document, "clip", 1);
        TestItem *twinItem = rig.add(twin);
        QVERIFY(twinItem->controlNodes().empty());
        // The first media keeps the name's subtree; the second one is left without nodes.
        QCOMPARE(childNames(rig.controller->mediasNode()).count("clip"), 1);

        // Announces the new name by itself. The visual and its row still carry the old one here
        // and are brought into line after the checks.
        rig.document.mediaModel()->mediaRenamed("clip", "clip2");
        QVERIFY(!rig.controller->mediaNode("clip"));
        ControlNode *renamed = rig.controller->mediaNode("clip2");
        QVERIFY(renamed);
        QCOMPARE(QString::fromStdString(renamed->label()), QString("clip2"));
        // Visual and row now match the renamed node, so that the removal below concerns "clip2".
        clip->setName("clip2");
        item->setText("clip2");

        // Removal: subtree gone, item unbound; a frame of the movie reaches
        // nothing.
        const int childrenBefore = int(rig.controller->mediasNode()->children().size());
        rig.remove(item);
        QVERIFY(!rig.controller->mediaNode("clip2"));
        // Exactly one child fewer: removing one media leaves its neighbours in place.
        QCOMPARE(int(rig.controller->mediasNode()->children().size()), childrenBefore - 1);
        // The visual itself still exists, as only its row was removed, so it can still send
        // signals. The line has no check after it; passing means that nothing reacts to a subtree
        // that is gone.
        Q_EMIT clip->currentFrameChanged(3);

        // Header rows and rows of unknown media are passed over.
        rig.addHeader("Syphon");
        rig.controller->onMediaAdded(rig.panel.list.lastRow());
        rig.controller->onMediaAboutToBeRemoved(rig.panel.list.lastRow());
        // An invalid index must be ignored just like a header row.
        rig.controller->onMediaAdded(QModelIndex());
        QCOMPARE(int(rig.controller->mediasNode()->children().size()), childrenBefore - 1);
    }

    void removedSubtreeHasNoCallbacks()
    {
        Rig rig;
        KVVisual *clip = addMovie(rig.document, "clip");
        TestItem *item = rig.add(clip);
        // Remove the subtree, destroy the controller: nothing may still
        // point at the removed nodes.
        rig.remove(item);
        // The path no longer resolves once the row has been announced as going.
        QVERIFY(!rig.at("/medias/clip/seek"));
        // Done early on purpose; Rig's destructor then finds nothing left to reset.
        rig.controller.reset();
        // The fixed nodes stay, addressable, with no callback left.
        sendBool(rig.at("/medias/next"), true);
        // The node "/medias/next" outlives the controller because the document's registry still
        // finds it, but sending to it chooses nothing.
        QVERIFY(rig.panel.list.assigned.isEmpty());
    }

    void currentItemFeedback()
    {
        Rig rig;
        // All recorders are in place before the first selection, so the reports below are
        // complete.
        FeedbackRecorder select(rig.at("/medias/select"));
        FeedbackRecorder byName(rig.at("/medias/selectNyName"));
        FeedbackRecorder img2(rig.at("/medias/img2/select"));
        FeedbackRecorder mov1(rig.at("/medias/mov1/select"));

        rig.panel.list.select({"img2"});
        // The media position, not the widget row, which is 4 for img2.
        QCOMPARE(select.values.back().intValue, 2);
        QCOMPARE(byName.values.back().stringValue, std::string("img2"));
        QCOMPARE(img2.values.back().boolValue, true);

        rig.panel.list.select({"mov1"});
        QCOMPARE(select.values.back().intValue, 3);
        QCOMPARE(byName.values.back().stringValue, std::string("mov1"));
        QCOMPARE(mov1.values.back().boolValue, true);
        // The media that was current is told it no longer is, which lets a lit button go dark.
        QCOMPARE(img2.values.back().boolValue, false);

        // A header as current: no single selection gives 0, its text is
        // reported, no media node is told.
        const std::size_t mediaReports = mov1.values.size();
        rig.panel.list.widget.setCurrentRow(0);
        // The list answers -1 for a header; the node reports 0 instead, the low end of its range.
        QCOMPARE(select.values.back().intValue, 0);
        QCOMPARE(byName.values.back().stringValue, std::string("Test cards"));
        // One further report and no more: the false for losing the current place.
        QCOMPARE(mov1.values.size(), mediaReports + 1);
        QCOMPARE(mov1.values.back().boolValue, false);
    }

    // --- Playback ------------------------------------------------------------------------

    void playback_data()
    {
        QTest::addColumn<QString>("subtree");
        QTest::addColumn<double>("speed");
        QTest::addColumn<QString>("nodeName");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<double>("newSpeed");
        QTest::addColumn<bool>("playing");
        // playSpeed sets the magnitude and keeps the direction: 2 on a movie running at -1 gives
        // -2.
        QTest::newRow("playSpeed 2 on -1: -2") << "mov1" << -1.0 << "playSpeed" << QVariant(2.0) << -2.0 << true;
        QTest::newRow("playSpeed 2 on 1: 2") << "mov1" << 1.0 << "playSpeed" << QVariant(2.0) << 2.0 << true;
        // A speed of 0 has no direction to keep, so it stays 0 and the movie is paused.
        QTest::newRow("playSpeed 2 on 0: paused, 0") << "mov1" << 0.0 << "playSpeed" << QVariant(2.0) << 0.0 << false;
        QTest::newRow("selected playSpeed 2 on -1") << "selected" << -1.0 << "playSpeed" << QVariant(2.0) << -2.0 << true;
        // The absolute node ignores the present direction: -3 on a forward movie turns it round.
        QTest::newRow("absolutePlaySpeed -3") << "mov1" << 1.0 << "absolutePlaySpeed" << QVariant(-3.0) << -3.0 << true;
        // The direction nodes change the sign and keep the magnitude: 1.5 becomes -1.5.
        QTest::newRow("playBackward from 1.5") << "mov1" << 1.5 << "playBackward" << QVariant(true) << -1.5 << true;
        QTest::newRow("playForward from -1.5") << "selected" << -1.5 << "playForward" << QVariant(true) << 1.5 << true;
        // Pausing leaves the speed untouched, so playing on resumes at the same pace.
        QTest::newRow("pause") << "mov1" << 1.0 << "pause" << QVariant(true) << 1.0 << false;
        QTest::newRow("NaN speed changes nothing")
            << "mov1" << 1.0 << "absolutePlaySpeed" << QVariant(std::nan("")) << 1.0 << true;
        QTest::newRow("infinite playSpeed changes nothing")
            << "mov1" << -1.0 << "playSpeed" << QVariant(std::numeric_limits<double>::infinity()) << -1.0 << true;
    }
    void playback()
    {
        QFETCH(QString, subtree);
        QFETCH(double, speed);
        QFETCH(QString, nodeName);
        QFETCH(QVariant, value);
        QFETCH(double, newSpeed);
        QFETCH(bool, playing);
        Rig rig;
        // Makes mov1 current so that the rows for "selected" act on it; the rows that name mov1
        // directly do not need it.
        rig.panel.list.select({"mov1"});
        rig.document._setVisualSpeed(rig.mov1->id(), speed);
        QCOMPARE(rig.mov1->speed(), speed);
        // Holds for the rows starting at speed 0 too, so a paused result below is the node's
        // doing.
        QVERIFY(rig.mov1->isPlaying());

        MappableControlNode *target = rig.at("/medias/" + subtree.toStdString() + "/" + nodeName.toStdString());
        QVERIFY(target);
        // The variant's type picks the kind of value: a bool is a button press, a double a speed.
        if (value.type() == QVariant::Bool) {
            target->processValueChange(CFValue(value.toBool()));
        } else {
            // Starts from the node's own value to keep its type and bounds, then replaces the
            // number directly. NaN and infinity reach the controller this way, without passing
            // through a position first.
            CFValue v = target->value();
            v.doubleValue = value.toDouble();
            target->processValueChange(v);
        }
        QCOMPARE(rig.mov1->speed(), newSpeed);
        QCOMPARE(rig.mov1->isPlaying(), playing);
        // The other movie keeps its initial speed, so the value went to one media only.
        QCOMPARE(rig.mov2->speed(), 1.0);
    }

    void pauseActsOnEveryTrue()
    {
        Rig rig;
        sendBool(rig.at("/medias/mov1/pause"), true);
        QVERIFY(!rig.mov1->isPlaying());
        // The movie is set running again from the document, not through the node. The node's last
        // value is still true, so a node that dropped repeated values would leave the movie
        // playing.
        rig.document._setVisualPlaying(rig.mov1->id(), true);
        sendBool(rig.at("/medias/mov1/pause"), true);
        QVERIFY(!rig.mov1->isPlaying());
    }

    void timelineNodes()
    {
        Rig rig;
        // The source inherits both MediaSource and MediaWithTimeline; the cast crosses over to the
        // timeline, where the position can be read.
        auto *timeline = dynamic_cast<MediaWithTimeline *>(rig.mov1->source().get());
        send(rig.at("/medias/mov1/seek"), 0.5);
        QCOMPARE(timeline->position(), 5.0);
        // 0.75 of ten seconds. The end is moved first and the start second, which leaves the start
        // below the end at each step.
        send(rig.at("/medias/mov1/loopEnd"), 0.75);
        QCOMPARE(rig.mov1->loopEnd(), 7.5);
        send(rig.at("/medias/mov1/loopStart"), 0.25);
        QCOMPARE(rig.mov1->loopStart(), 2.5);
        // Half of the node's range is a level of 2.0, not 0.5.
        send(rig.at("/medias/mov1/audioLevel"), 0.5);
        QCOMPARE(rig.mov1->audioLevel(), 2.0);
        // "begin" goes to the start of the loop, 2.5, and not to second 0.
        sendBool(rig.at("/medias/mov1/begin"), true);
        QCOMPARE(timeline->position(), 2.5);

        // A two-state node on a looping mode: false means play once, true means loop.
        sendBool(rig.at("/medias/mov1/loop"), false);
        QCOMPARE(rig.mov1->loopingMode(), MediaWithTimeline::PlayOnce);
        sendBool(rig.at("/medias/mov1/loop"), true);
        QCOMPARE(rig.mov1->loopingMode(), MediaWithTimeline::Loop);

        // "selected" without a current media does nothing.
        send(rig.at("/medias/selected/seek"), 0.1);
        // Still where "begin" left it, as nothing is current yet.
        QCOMPARE(timeline->position(), 2.5);
        rig.panel.list.select({"mov1"});
        send(rig.at("/medias/selected/seek"), 0.2);
        // 0.2 of ten seconds. The seek goes below the loop start of 2.5 and is taken as it is.
        QCOMPARE(timeline->position(), 2.0);

        // A NaN seek changes nothing.
        rig.at("/medias/mov1/seek")->processValueChange(CFValue(std::nan(""), 0.0, 1.0));
        QCOMPARE(timeline->position(), 2.0);
    }

    void speedFeedback_data()
    {
        QTest::addColumn<double>("speed");
        QTest::addColumn<bool>("backward");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<bool>("paused");
        // In each row exactly one of the three states is true: backward for a negative speed,
        // paused for 0, forward for a positive one.
        QTest::newRow("-2") << -2.0 << true << false << false;
        QTest::newRow("0") << 0.0 << false << false << true;
        QTest::newRow("3") << 3.0 << false << true << false;
    }
    void speedFeedback()
    {
        QFETCH(double, speed);
        QFETCH(bool, backward);
        QFETCH(bool, forward);
        QFETCH(bool, paused);
        Rig rig;
        // mov1 must be current for the second pass, which listens to the "selected" nodes.
        rig.panel.list.select({"mov1"});
        for (const char *subtree : {"/medias/mov1/", "/medias/selected/"}) {
            const std::string prefix(subtree);
            FeedbackRecorder b(rig.at(prefix + "playBackward"));
            FeedbackRecorder f(rig.at(prefix + "playForward"));
            FeedbackRecorder p(rig.at(prefix + "pause"));
            FeedbackRecorder absolute(rig.at(prefix + "absolutePlaySpeed"));
            FeedbackRecorder relative(rig.at(prefix + "playSpeed"));
            rig.document._setVisualSpeed(rig.mov1->id(), speed);
            // Checked before back() is used, which has no meaning on an empty vector.
            QVERIFY(!b.values.empty());
            QCOMPARE(b.values.back().boolValue, backward);
            QCOMPARE(f.values.back().boolValue, forward);
            QCOMPARE(p.values.back().boolValue, paused);
            QCOMPARE(absolute.values.back().doubleValue, speed);
            QCOMPARE(absolute.values.back().doubleMin, -4.0);
            // The relative node reports the magnitude alone: -2 comes back as 2, matching what the
            // node accepts.
            QCOMPARE(relative.values.back().doubleValue, std::abs(speed));
            // Back to normal speed, so that the second pass makes a real change again instead of
            // setting the value already there.
            rig.document._setVisualSpeed(rig.mov1->id(), 1.0);
        }
    }

    void loopFeedback()
    {
        Rig rig;
        FeedbackRecorder own(rig.at("/medias/mov1/loopStart"));
        FeedbackRecorder twin(rig.at("/medias/selected/loopStart"));
        FeedbackRecorder loop(rig.at("/medias/mov1/loop"));
        // Changed on the document and not through a node, as another part of the program would do
        // it.
        rig.document._setVisualLoopStart(rig.mov1->id(), 2.0);
        QCOMPARE(own.values.size(), std::size_t(1));
        // Feedback carries the node's range, so second 2 of a ten-second movie reads as position
        // 0.2.
        QCOMPARE(controlValuePosition(own.values.back()), 0.2);
        // Not the current media: "selected" hears nothing.
        QVERIFY(twin.values.empty());

        rig.panel.list.select({"mov1"});
        rig.document._setVisualLoopStart(rig.mov1->id(), 5.0);
        QCOMPARE(controlValuePosition(twin.values.back()), 0.5);
        // The node itself has taken over the value as well, not just its observers.
        QCOMPARE(rig.at("/medias/selected/loopStart")->position(), 0.5);

        // The node turns the mode into a switch: mode 1 reports false, mode 0 reports true.
        rig.document._setVisualLoopingMode(rig.mov1->id(), 1);
        QCOMPARE(loop.values.back().boolValue, false);
        rig.document._setVisualLoopingMode(rig.mov1->id(), 0);
        QCOMPARE(loop.values.back().boolValue, true);
    }

    void seekFollowsFrames()
    {
        Rig rig;
        FeedbackRecorder own(rig.at("/medias/mov2/seek"));
        FeedbackRecorder twin(rig.at("/medias/selected/seek"));
        rig.panel.list.select({"mov2"});
        // Sets the time that will be reported; by itself it sends no report, as the count of one
        // below shows.
        rig.mov2->seek(2.5);
        // Sent by hand in place of a running player. The node reports the time 2.5 and not the
        // frame number 62.
        Q_EMIT rig.mov2->currentFrameChanged(62);
        QCOMPARE(own.values.size(), std::size_t(1));
        QCOMPARE(own.values.back().doubleValue, 2.5);
        // The upper bound is the movie's duration, which lets a mapping turn the seconds into a
        // position.
        QCOMPARE(own.values.back().doubleMax, 10.0);
        QCOMPARE(twin.values.back().doubleValue, 2.5);
        // Another movie's frames do not touch these nodes.
        Q_EMIT rig.mov1->currentFrameChanged(10);
        QCOMPARE(own.values.size(), std::size_t(1));
    }

    // --- Composition inputs --------------------------------------------------------------

    void compositionNodes()
    {
        Rig rig;
        auto source = std::make_shared<TestCompositionSource>();
        // The key becomes the node's name and the text after the attribute its label.
        source->addAttribute("a", rangedDouble(0.5, 0.0, 1.0), "Alpha", 0);
        source->addAttribute("b", rangedInt(2, 0, 10), "Beta", 0);
        source->addAttribute("c", std::make_shared<AttributeT<bool, NA_BOOL>>(false), "Gamma", 0);
        KVVisual *comp = addComposition(rig.document, "comp", source);
        rig.add(comp);
        // A composition has no timeline here, so "qtzParams" takes the place of the playback
        // nodes.
        QCOMPARE(childNames(rig.controller->mediaNode("comp")), QStringList({"select", "qtzParams"}));
        const ControlNode *parameters = rig.document.controlNodeRegistry()->findNode("/medias/comp/qtzParams");
        QCOMPARE(QString::fromStdString(parameters->label()), QString("Quartz Parameters"));
        // The three attributes the source adds in its constructor are left out.
        QCOMPARE(childNames(parameters), QStringList({"a", "b", "c"}));
        // The node takes type, value and range from the attribute: an int of 2 with upper bound
        // 10.
        const CFValue b = rig.at("/medias/comp/qtzParams/b")->value();
        QCOMPARE(b.type, std::int32_t(CFValue::Int));
        QCOMPARE(b.intValue, 2);
        QCOMPARE(b.intMax, 10);
        QCOMPARE(QString::fromStdString(rig.at("/medias/comp/qtzParams/a")->label()), QString("Alpha"));

        // A composition without a source has an empty "qtzParams".
        KVVisual *bare = addVisual(rig.document, "bare", 4);
        // The subtree must be built even though there is no source to read inputs from.
        rig.add(bare);
        QVERIFY(childNames(rig.document.controlNodeRegistry()->findNode("/medias/bare/qtzParams")).isEmpty());
    }

    void naturalInputOrder()
    {
        auto source = std::make_shared<TestCompositionSource>();
        // Added out of order on purpose, with numbers of one and two digits and both letter cases.
        for (const char *key : {"in10", "in2", "in1", "Zoom", "amount"})
            source->addAttribute(key, std::make_shared<AttributeT<double, NA_DOUBLE>>(0.0), "", 0);
        QStringList keys;
        for (const auto &input : quartzInputAttributes(*source))
            keys << QString::fromStdString(input->key);
        // Numbers inside the keys compare by value, so in2 precedes in10, and upper case sorts
        // before lower case. This order decides which input a numbered parameter drives, so
        // changing it would move existing mappings to other inputs.
        QCOMPARE(keys, QStringList({"Zoom", "amount", "in1", "in2", "in10"}));
    }

    void numberedParameters_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("number");
        QTest::addColumn<double>("position");
        QTest::addColumn<QVariant>("expected");
        // The number picks an input by its place in the sorted list, counted from 1: a, b, c are
        // 1, 2, 3.
        QTest::newRow("qtzParam1 drives a") << "int 0..10" << 1 << 0.25 << QVariant(0.25);
        QTest::newRow("int 0..10 at 0.5") << "int 0..10" << 2 << 0.5 << QVariant(5);
        // 0.64 of 0..10 is 6.4, which becomes 6.
        QTest::newRow("int 0..10 at 0.64 rounds") << "int 0..10" << 2 << 0.64 << QVariant(6);
        // Positions outside 0..1 stop at the ends of the range; 1e300 would not fit an int if it
        // were converted first.
        QTest::newRow("int 0..10 beyond the range") << "int 0..10" << 2 << 1e300 << QVariant(10);
        QTest::newRow("int 0..10 below the range") << "int 0..10" << 2 << -7.0 << QVariant(0);
        QTest::newRow("int 0..10 NaN: unchanged") << "int 0..10" << 2 << std::nan("") << QVariant(0);
        // Without a range the whole int range is used. Its middle is -0.5, which gives 0.
        QTest::newRow("unranged int at 0.5") << "int" << 2 << 0.5 << QVariant(0);
        QTest::newRow("unranged int at 1") << "int" << 2 << 1.0 << QVariant(std::numeric_limits<int>::max());
        QTest::newRow("unranged int at 0") << "int" << 2 << 0.0 << QVariant(std::numeric_limits<int>::min());
        QTest::newRow("unranged int huge") << "int" << 2 << 1e300 << QVariant(std::numeric_limits<int>::max());
        QTest::newRow("unranged int NaN: unchanged") << "int" << 2 << std::nan("") << QVariant(3);
        QTest::newRow("bool at 0.5") << "bool" << 2 << 0.5 << QVariant(true);
        QTest::newRow("enum at 0.5") << "enum" << 2 << 0.5 << QVariant("mid");
        QTest::newRow("enum at 1") << "enum" << 2 << 1.0 << QVariant("high");
        QTest::newRow("enum huge") << "enum" << 2 << 1e300 << QVariant("high");
        // -1 + 0.75 * 4 = 2.
        QTest::newRow("ranged double at 0.75") << "double -1..3" << 2 << 0.75 << QVariant(2.0);
        // The middle of the whole double range is 0. The span between its ends does not fit a
        // double, so scaling by "maximum minus minimum" would give infinity here.
        QTest::newRow("unranged double at 0.5") << "double" << 2 << 0.5 << QVariant(0.0);
        // A string has no range to scale into; it is replaced by the number's text.
        QTest::newRow("string replaced whole") << "string" << 2 << 0.5 << QVariant("0.5");
        QTest::newRow("qtzParam3 drives c") << "int 0..10" << 3 << 1.0 << QVariant(1.0);
        // An invalid expectation means that none of the three inputs may change.
        QTest::newRow("qtzParam4: no fourth input") << "int 0..10" << 4 << 1.0 << QVariant();
    }
    void numberedParameters()
    {
        QFETCH(QString, kind);
        QFETCH(int, number);
        QFETCH(double, position);
        QFETCH(QVariant, expected);
        Rig rig;
        auto source = std::make_shared<TestCompositionSource>();
        // a and c start at 0.0 in each row, so a value sent to the wrong input would be seen in
        // the last row's checks.
        source->addAttribute("a", rangedDouble(0.0, 0.0, 1.0), "A", 0);
        source->addAttribute("b", inputOfKind(kind), "B", 0);
        source->addAttribute("c", rangedDouble(0.0, 0.0, 1.0), "C", 0);
        KVVisual *comp = addComposition(rig.document, "comp", source);
        rig.add(comp);
        rig.panel.list.select({"comp"});
        // The starting value of b depends on its kind, so it is read rather than assumed.
        const QVariant before = comp->sourceAttribute("b");

        MappableControlNode *numbered = rig.at("/medias/selected/qtzParams/qtzParam" + std::to_string(number));
        QVERIFY(numbered);
        // Carries the raw position, whose own range is 0..1. Some rows exceed it or hold NaN, and
        // the controller has to cope with that.
        numbered->processValueChange(CFValue(position, 0.0, 1.0));

        // Number 4 also ends up with "c" here, but its row leaves through the branch below before
        // the key is used.
        const char *key = number == 1 ? "a" : number == 2 ? "b" : "c";
        if (!expected.isValid()) {
            QCOMPARE(comp->sourceAttribute("a"), QVariant(0.0));
            QCOMPARE(comp->sourceAttribute("b"), before);
            QCOMPARE(comp->sourceAttribute("c"), QVariant(0.0));
            return;
        }
        QCOMPARE(comp->sourceAttribute(key), expected);
    }

    void numberedParametersIgnoreMovies()
    {
        Rig rig;
        auto source = std::make_shared<TestCompositionSource>();
        source->addAttribute("a", rangedInt(0, 0, 10), "A", 0);
        KVVisual *comp = addComposition(rig.document, "comp", source);
        rig.add(comp);
        // The composition is in the list but a movie is current, so the numbered node must neither
        // reach the composition nor ask the movie for inputs.
        rig.panel.list.select({"mov1"});
        // Counts input changes of the whole document, so a write to any media would be noticed,
        // not just one to the composition.
        QSignalSpy spy(&rig.document, &Document::mediaInputValueChanged);
        send(rig.at("/medias/selected/qtzParams/qtzParam1"), 0.5);
        QCOMPARE(spy.count(), 0);
        QCOMPARE(comp->sourceAttribute("a"), QVariant(0));
    }

    void perInputNodes()
    {
        Rig rig;
        auto source = std::make_shared<TestCompositionSource>();
        source->addAttribute("b", rangedInt(0, 0, 10), "B", 0);
        source->addAttribute("colour", std::make_shared<ColorAttribute>(ColorAttribute::ValueType(0, 0, 0, 255)),
            "Colour", 0);
        KVVisual *comp = addComposition(rig.document, "comp", source);
        rig.add(comp);

        send(rig.at("/medias/comp/qtzParams/b"), 0.3);
        // 0.3 of 0..10. The composition is not current: its own nodes work without being selected.
        QCOMPARE(comp->sourceAttribute("b"), QVariant(3));
        // Channels are cut, not rounded: 254.7 gives 254 and 0.9 gives 0.
        rig.at("/medias/comp/qtzParams/colour")->processValueChange(CFValue(254.7, 12.2, 0.9, 255.0));
        QCOMPARE(comp->sourceAttribute("colour").value<QColor>(), QColor(254, 12, 0, 255));
        // A colour that is not a number changes nothing.
        rig.at("/medias/comp/qtzParams/colour")->processValueChange(CFValue(std::nan(""), 1.0, 1.0, 1.0));
        // One NaN channel drops the whole colour; the three good channels are not applied either.
        QCOMPARE(comp->sourceAttribute("colour").value<QColor>(), QColor(254, 12, 0, 255));
    }

    void inputFeedback()
    {
        Rig rig;
        auto source = std::make_shared<TestCompositionSource>();
        source->addAttribute("a", rangedDouble(0.0, 0.0, 1.0), "A", 0);
        source->addAttribute("b", rangedInt(0, 0, 10), "B", 0);
        KVVisual *comp = addComposition(rig.document, "comp", source);
        rig.add(comp);
        FeedbackRecorder own(rig.at("/medias/comp/qtzParams/b"));
        FeedbackRecorder numbered(rig.at("/medias/selected/qtzParams/qtzParam2"));

        // Set on the document directly while the composition is not current: its own node reports,
        // the numbered one stays silent.
        rig.document._setMediaInputValue(comp->id(), "b", 7);
        QCOMPARE(own.values.back().intValue, 7);
        QCOMPARE(own.values.back().intMax, 10);
        QVERIFY(numbered.values.empty());

        rig.panel.list.select({"comp"});
        rig.document._setMediaInputValue(comp->id(), "b", 4);
        QCOMPARE(own.values.back().intValue, 4);
        // The numbered node takes on the type and range of the input it stands for, here an int up
        // to 10, so its feedback can be turned into a position correctly.
        QCOMPARE(numbered.values.back().type, std::int32_t(CFValue::Int));
        QCOMPARE(numbered.values.back().intValue, 4);
        QCOMPARE(numbered.values.back().intMax, 10);

        // The composition's own size is no input.
        const std::size_t reports = numbered.values.size();
        rig.document._setMediaInputValue(comp->id(), "WIDTH", 640);
        // b is parameter 2 and WIDTH has no number, so the count of reports must not move.
        QCOMPARE(numbered.values.size(), reports);
    }

    // --- Conversions ---------------------------------------------------------------------

    void fromAttribute_data()
    {
        QTest::addColumn<std::shared_ptr<Attribute>>("attribute");
        QTest::addColumn<int>("type");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        // Held as doubles, which represent both int limits exactly, so one column type serves all
        // kinds.
        const double intMin = std::numeric_limits<int>::min();
        const double intMax = std::numeric_limits<int>::max();
        // The largest finite double and, below it, the largest finite float widened to double: the
        // bounds expected when an attribute has no range.
        const double doubleMax = 1.7976931348623157e+308;
        const double floatMax = 3.4028234663852886e+38;
        // 0.5 and 2.0 are exact in both float and double, so the widened values can be compared
        // for equality.
        auto rangedFloat = std::make_shared<AttributeTWithRange<float, NA_FLOAT>>(0.5f);
        rangedFloat->minimum = -2.0f;
        rangedFloat->maximum = 2.0f;
        // The column holds the base pointer, so each attribute is converted to it explicitly. A
        // bool has no range, hence the two zeros.
        QTest::newRow("bool") << std::shared_ptr<Attribute>(std::make_shared<AttributeT<bool, NA_BOOL>>(true))
                              << int(CFValue::Bool) << 1.0 << 0.0 << 0.0;
        QTest::newRow("int with range") << std::shared_ptr<Attribute>(rangedInt(4, -5, 5)) << int(CFValue::Int)
                                        << 4.0 << -5.0 << 5.0;
        QTest::newRow("int without range") << std::shared_ptr<Attribute>(std::make_shared<AttributeT<int, NA_INT>>(-9))
                                           << int(CFValue::Int) << -9.0 << intMin << intMax;
        QTest::newRow("double with range") << std::shared_ptr<Attribute>(rangedDouble(0.25, 0.0, 2.0))
                                           << int(CFValue::Double) << 0.25 << 0.0 << 2.0;
        QTest::newRow("double without range")
            << std::shared_ptr<Attribute>(std::make_shared<AttributeT<double, NA_DOUBLE>>(1e200))
            << int(CFValue::Double) << 1e200 << -doubleMax << doubleMax;
        QTest::newRow("float with range") << std::shared_ptr<Attribute>(rangedFloat) << int(CFValue::Double) << 0.5
                                          << -2.0 << 2.0;
        QTest::newRow("float without range")
            << std::shared_ptr<Attribute>(std::make_shared<AttributeT<float, NA_FLOAT>>(0.25f))
            << int(CFValue::Double) << 0.25 << -floatMax << floatMax;
        auto choice = EnumAttribute::create({"x", "y", "z"});
        choice->setIndex(2);
        // The range of a choice runs over its entry indexes: three entries give 0..2.
        QTest::newRow("enum") << std::shared_ptr<Attribute>(choice) << int(CFValue::Choice) << 2.0 << 0.0 << 2.0;
        // A texture has no counterpart among control values and gives the empty value.
        QTest::newRow("texture") << std::shared_ptr<Attribute>(std::make_shared<Texture>()) << int(CFValue::None)
                                 << 0.0 << 0.0 << 0.0;
    }
    void fromAttribute()
    {
        QFETCH(std::shared_ptr<Attribute>, attribute);
        QFETCH(int, type);
        QFETCH(double, value);
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        const CFValue v = cfValueFromAttribute(attribute);
        QCOMPARE(int(v.type), type);
        // Only the members that belong to the type are compared. Strings and colours are checked
        // in fromAttributeTextAndColour.
        switch (v.type) {
        case CFValue::Bool:
            QCOMPARE(v.boolValue, value != 0.0);
            break;
        case CFValue::Int:
        case CFValue::Choice:
            QCOMPARE(double(v.intValue), value);
            QCOMPARE(double(v.intMin), minimum);
            QCOMPARE(double(v.intMax), maximum);
            break;
        case CFValue::Double:
            QCOMPARE(v.doubleValue, value);
            QCOMPARE(v.doubleMin, minimum);
            QCOMPARE(v.doubleMax, maximum);
            break;
        default:
            break;
        }
    }

    void fromAttributeTextAndColour()
    {
        // A letter outside ASCII shows that the text survives as UTF-8.
        const CFValue text = cfValueFromAttribute(std::make_shared<AttributeT<std::string, NA_STRING>>("héllo"));
        QCOMPARE(text.type, std::int32_t(CFValue::String));
        QCOMPARE(QString::fromStdString(text.stringValue), QString("héllo"));
        const CFValue choice = cfValueFromAttribute(EnumAttribute::create({"p", "q"}));
        QCOMPARE(choice.entries, std::vector<std::string>({"p", "q"}));
        // The fraction in 1.5 must be kept here; channels are cut to whole numbers only on the way
        // to a QColor.
        const CFValue colour =
            cfValueFromAttribute(std::make_shared<ColorAttribute>(ColorAttribute::ValueType(1.5f, 2, 3, 4)));
        QCOMPARE(colour.type, std::int32_t(CFValue::Color));
        QCOMPARE(colour.red, 1.5);
        QCOMPARE(colour.alpha, 4.0);
        // A null attribute is accepted and gives the empty value.
        QCOMPARE(cfValueFromAttribute(nullptr).type, std::int32_t(CFValue::None));
    }

    void toVariant_data()
    {
        QTest::addColumn<CFValue>("value");
        QTest::addColumn<QVariant>("expected");
        const double nan = std::nan("");
        const double huge = 1e300;
        QTest::newRow("double") << CFValue(0.75, 0.0, 1.0) << QVariant(0.75);
        // An invalid variant means "no usable value", which lets a caller leave the input as it
        // was.
        QTest::newRow("double NaN") << CFValue(nan, 0.0, 1.0) << QVariant();
        QTest::newRow("double infinite") << CFValue(std::numeric_limits<double>::infinity(), 0.0, 1.0) << QVariant();
        // The value passes although it lies outside its own 0..1: the conversion refuses what is
        // not finite but does not apply the range.
        QTest::newRow("double huge") << CFValue(huge, 0.0, 1.0) << QVariant(huge);
        QTest::newRow("int") << CFValue(-12, -20, 20) << QVariant(-12);
        QTest::newRow("bool") << CFValue(true) << QVariant(true);
        // A choice becomes the text of its entry, not its index.
        QTest::newRow("enum") << CFValue(1, std::vector<std::string>{"a", "b"}) << QVariant("b");
        // Index 5 of two entries names nothing, so there is no value.
        QTest::newRow("enum outside its entries") << CFValue(5, std::vector<std::string>{"a", "b"}) << QVariant();
        QTest::newRow("string") << CFValue(std::string("zoë")) << QVariant(QString("zoë"));
        QTest::newRow("colour 254.7 gives 254") << CFValue(254.7, 0.2, 128.9, 255.0) << QVariant(QColor(254, 0, 128, 255));
        // Each channel is held to 0..255 by itself: 300 gives 255 and -5 gives 0, while a NaN, in
        // the next row, voids the whole colour.
        QTest::newRow("colour beyond a channel") << CFValue(300.0, -5.0, huge, -huge) << QVariant(QColor(255, 0, 255, 0));
        QTest::newRow("colour NaN") << CFValue(nan, 0.0, 0.0, 255.0) << QVariant();
        QTest::newRow("empty") << CFValue() << QVariant();
    }
    void toVariant()
    {
        QFETCH(CFValue, value);
        QFETCH(QVariant, expected);
        const QVariant result = cfValueToVariant(value);
        // Validity is compared by itself first, so that "no value" cannot pass for a default
        // value.
        QCOMPARE(result.isValid(), expected.isValid());
        QCOMPARE(result, expected);
    }

    // --- Through the OSC input -----------------------------------------------------------

    void oscDrivesTheNodes()
    {
        if (QStandardPaths::findExecutable("oscsend").isEmpty())
            QSKIP("liblo-tools is missing (scripts/packages.txt installs it)");
        Rig rig;
        auto source = std::make_shared<TestCompositionSource>();
        source->addAttribute("a", rangedDouble(0.0, 0.0, 1.0), "A", 0);
        source->addAttribute("b", rangedInt(0, 0, 10), "B", 0);
        source->addAttribute("c", rangedDouble(0.0, 0.0, 1.0), "C", 0);
        KVVisual *comp = addComposition(rig.document, "comp", source);
        rig.add(comp);

        // The device's name is the second part of the mapping urls below; the OSC address
        // "/k/select" follows it with its own slash, hence the double one.
        OscPackDevice device("Korvalite");
        // The test creates no channels itself, so the device has to make them for the addresses in
        // use.
        device.setAutoCreateChannels(true);
        device.open();
        const std::uint16_t port = freePort();
        // The port is set before start(), so the device listens where oscsend will send.
        device.setSettings(port, "", 0);
        device.start();
        MappingTable *table = rig.document.controlNodeRegistry()->mappingTable();
        QVERIFY(table->setMappingForUrl(rig.at("/medias/select"), "/osc/Korvalite//k/select"));
        QVERIFY(table->setMappingForUrl(rig.at("/medias/next"), "/osc/Korvalite//k/next"));
        QVERIFY(table->setMappingForUrl(rig.at("/medias/selected/qtzParams/qtzParam2"), "/osc/Korvalite//k/p2"));
        QVERIFY(table->setMappingForUrl(rig.at("/medias/selected/playSpeed"), "/osc/Korvalite//k/speed"));

        // Waits until the oscsend process has ended, so the message is on its way when this
        // returns. A failed check leaves the lambda, not the test.
        auto oscsend = [port](const QStringList &message) {
            QProcess send;
            send.start("oscsend", QStringList{"127.0.0.1", QString::number(port)} + message);
            QVERIFY(send.waitForFinished());
            QCOMPARE(send.exitCode(), 0);
        };
        // One round from device to node: the devices are triggered first, then the table applies
        // what is pending. The test does this by hand.
        auto tick = [table] {
            ControlDeviceRegistry::instance()->triggerAllDevices();
            table->applyPendingValues();
        };
        // A reference, so the checks below see each new choice as it happens.
        QStringList &assigned = rig.panel.list.assigned;

        // Position 2 of 0..255: the third media row (img2, past a header).
        oscsend({"/k/select", "f", QString::number(2.0 / 255.0, 'g', 9)});
        // The message arrives at an unknown moment, so a tick runs before each look at the
        // condition until it holds or the macro gives up.
        QTRY_VERIFY((tick(), !assigned.isEmpty()));
        QCOMPARE(assigned, QStringList{"img2"});

        // Goes on from img2, which the previous choice made the single selected row.
        oscsend({"/k/next", "f", "1"});
        QTRY_VERIFY((tick(), assigned.size() == 2));
        QCOMPARE(assigned.last(), QString("mov1"));

        // The composition current: half of qtzParam2 sets b, 0..10, to 5.
        rig.panel.list.assigned.clear();
        // Selecting by hand adds nothing to "assigned", but makes the composition the target of
        // the numbered parameter.
        rig.panel.list.select({"comp"});
        oscsend({"/k/p2", "f", "0.5"});
        QTRY_COMPARE((tick(), comp->sourceAttribute("b")), QVariant(5));

        // A movie current, paused: playSpeed keeps the speed at 0.
        rig.panel.list.select({"mov2"});
        // Speed 0 alone does not pause the movie, so the change to paused is still to come when
        // the spy is set up.
        rig.document._setVisualSpeed(rig.mov2->id(), 0.0);
        QSignalSpy playing(&rig.document, &Document::visualPlayingChanged);
        oscsend({"/k/speed", "f", "0.5"});
        // The speed is 0 before and after, so it cannot show that the message arrived; the single
        // change of the playing state does.
        QTRY_VERIFY((tick(), playing.count() == 1));
        QCOMPARE(rig.mov2->isPlaying(), false);
        QCOMPARE(rig.mov2->speed(), 0.0);

        // A name. (The mapping mirrors a text node's feedback into its
        // channel, which then comes back in as a value: the controller sees
        // the current media's name again and chooses it again.)
        QVERIFY(table->setMappingForUrl(rig.at("/medias/selectNyName"), "/osc/Korvalite//k/name"));
        // Emptied after the mapping is made, so that the first entry stems from the message or
        // what follows it.
        assigned.clear();
        oscsend({"/k/name", "s", "4x4.png"});
        QTRY_VERIFY((tick(), !assigned.isEmpty()));
        // Only the first entry is compared, since the echo described above may add the same name
        // again.
        QCOMPARE(assigned.first(), QString("4x4.png"));
        QCOMPARE(rig.panel.currentVisual(), rig.card);

        // The mappings go before the device closes, so the table no longer refers to its channels.
        table->clear();
        device.close();
    }
};

// The class with Q_OBJECT is defined in this source file itself, which is why its moc output is
// included right after the main function.
KORVALITE_TEST_MAIN(TestMediaController)
#include "tst_mediacontroller.moc"
