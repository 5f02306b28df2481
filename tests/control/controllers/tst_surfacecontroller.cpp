/*
 * Checks the control nodes that stand for a document's surfaces: which nodes exist, how a value
 * sent to one reaches the surface, and how document changes return to the nodes. Values go in
 * through send() or through a mapped channel, and results are read from the surface, from the
 * node's current value and from counters that hear what a node reports. Methods of the document
 * with a leading underscore change it directly, while their plain counterparts go through the undo
 * stack, so the undo count tells the two apart. Many tests follow one name through renames,
 * removals, presets and undo, because nodes are found by surface name and not by row.
 */
#include "control/controllers/surfacecontroller.h"

#include "control/controllers/applicationcontroller.h"
#include "control/controllers/preset.h"
#include "control/controllers/presetmodel.h"
#include "control/devices/controldeviceregistry.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/controlnodemapping.h"
#include "control/mapping/mappingtable.h"
#include "core/cfvalue.h"
#include "document/document.h"
#include "fixtures/fixture.h"
#include "fixtures/fixturedefinition.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "surface3d/surface3d.h"
#include "surfaces/line.h"
#include "surfaces/lines/linecontainer.h"
#include "surfaces/quad.h"
#include "tests/support/documentfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/surfacechangespy.h"
#include "tests/support/testdevice.h"
#include "tests/support/testmain.h"

#include <QtCore/QDataStream>
#include <QtCore/QFile>
#include <QtCore/QItemSelectionModel>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QUndoStack>

#include <cmath>
#include <memory>
#include <stdexcept>

// Lets std::string be the type of a test data column. It has to stand at global scope, outside the
// unnamed namespace below.
Q_DECLARE_METATYPE(std::string)

namespace {

// Keeps the order of the children, so comparing the result with a list checks the order of the
// nodes as well as their names.
QStringList childNames(const ControlNode *node)
{
    QStringList names;
    for (const ControlNode *child : node->children())
        names << QString::fromStdString(child->nodeName());
    return names;
}

// Null when the controller has no node for the surface, and also when the surface has no such
// path. Some tests rely on the second case to see that a quad has no fixture node. The node is
// looked up again on each call, so the result follows renames.
MappableControlNode *nodeOf(Document &document, const QString &surface, const std::string &path)
{
    ControlNode *node = document.surfaceController()->surfaceNode(surface);
    return node ? node->findMappableNode(path) : nullptr;
}

// A value of the node's own type carrying v, as a mapping would deliver it.
void send(MappableControlNode *node, double v)
{
    // A failed check here leaves this helper only. The calling test is marked as failed but runs
    // on.
    QVERIFY(node);
    // Starting from the node's definition brings its type and range along; only the payload is
    // replaced. For numbers the range matters, because some handlers work out a position within
    // it.
    CFValue value = node->value();
    switch (value.type) {
    case CFValue::Double:
        value.doubleValue = v;
        break;
    case CFValue::Int:
    case CFValue::Choice:
        // Fractions are cut off, so 0.75 would arrive at a choice as 0.
        value.intValue = int(v);
        break;
    case CFValue::Bool:
        value.boolValue = v != 0.0;
        break;
    // Texts and colours would be sent unchanged. Tests that drive a colour therefore call
    // processValueChange themselves.
    default:
        break;
    }
    node->processValueChange(value);
}

// Counts the feedback a node sends to its mappings.
class FeedbackCounter : public CFFeedbackObserver<MappableControlNode>
{
public:
    explicit FeedbackCounter(MappableControlNode *node)
    {
        // The base class is named in the call to pick its addObserver. The callback captures this
        // object's address, so a counter must stay where it was made; tests that need several hold
        // them through unique_ptr.
        node->CFFeedbackProducer<MappableControlNode>::addObserver(this,
            [this](const MappableControlNode &, const CFValue &value) {
                ++count;
                last = value;
            });
    }
    int count = 0;
    CFValue last;
};

// Settings that differ in their url alone, which is enough to tell mappings apart and to compare
// them for equality.
MappingSettings keySettings(const std::string &url)
{
    MappingSettings settings;
    settings.channelInfos.url = url;
    settings.channelInfos.device.kind = 0;
    return settings;
}

// The order matters, since tests compare it position by position. "invertMask" is at index 14 and
// "blendMode" at 15; the selection node's test skips the former by slicing around it.
const QStringList kQuadNodes = {"select", "visible", "mediaNumber", "mediaName", "opacity", "red", "green", "blue",
    "color", "x", "y", "scale", "rot", "handles", "invertMask", "blendMode", "uvX", "uvY", "uvScale", "uvRot",
    "uvFlip"};

} // namespace

// The slots share no state: each builds its own document, so they can run in any order. Where a
// slot has a _data companion, its rows name the situation and the slot reads the row with QFETCH.
class TestSurfaceController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aNewProjectHoldsTheSelectionNodeAlone()
    {
        Document document;
        ControlNode *surfaces = document.controlNodeRegistry()->findNode("/surfaces");
        QVERIFY(surfaces);
        QCOMPARE(childNames(surfaces), QStringList{"selected"});
        const QStringList selected = childNames(surfaces->children().front());
        // Blocks A B C D E G I J, in that order.
        QCOMPARE(selected.mid(0, 14), kQuadNodes.mid(0, 14));
        // The selection node has no "invertMask", so from index 14 on it runs one ahead of the
        // quad's list: its 14 to 19 match the quad's 15 to 20, "blendMode" to "uvFlip". The
        // fixture nodes follow at 20 to 22 and "3dModel" at 23.
        QCOMPARE(selected.mid(14, 6), kQuadNodes.mid(15, 6));
        QCOMPARE(selected.mid(20, 3), (QStringList{"fixtureLuminosity", "fixtureResponse", "fixtureSliders"}));
        QCOMPARE(selected.at(23), QString("3dModel"));
        QCOMPARE(selected.last(), QString("lights"));
        QVERIFY(!selected.contains("invertMask"));
        QVERIFY(!selected.contains("lineThickness"));
        // Slider nodes are numbered from 1, so "64" is the last of the 64.
        QCOMPARE(surfaces->findNode("selected/fixtureSliders")->children().size(), std::size_t(64));
        QCOMPARE(QString::fromStdString(surfaces->findNode("selected/fixtureSliders/64")->label()),
            QString("Fixture Slider 64"));
    }

    void aQuadNodeHoldsItsBlocksInOrder()
    {
        Document document;
        insertSurface(document, new Quad, "Quad 1");
        ControlNode *quad = document.controlNodeRegistry()->findNode("/surfaces/Quad 1");
        QVERIFY(quad);
        QCOMPARE(childNames(quad), kQuadNodes);
        // Corners are numbered from 0, unlike the fixture sliders.
        QCOMPARE(childNames(quad->findNode("handles")), (QStringList{"0", "1", "2", "3"}));
        QCOMPARE(childNames(quad->findNode("handles/2")), (QStringList{"x", "y"}));
        // "select" only sets something off and carries no state, while "visible" has a state that
        // can be shown.
        QVERIFY(quad->findMappableNode("select")->isTrigger());
        QVERIFY(!quad->findMappableNode("visible")->isTrigger());
    }

    // The defaults are part of what is checked: a new slot repeats once, within 1 to 20, and is
    // chained. The number of types is cast to int because QCOMPARE wants both sides to be of one
    // type.
    void animationSlotsOfALineContainer()
    {
        Document document;
        insertSurface(document, new LineContainer(QString()), "Lines");
        ControlNode *lines = document.surfaceController()->surfaceNode("Lines");
        QVERIFY(lines);
        for (const char *slot : {"animSlot1", "animSlot2", "animSlot3"}) {
            const ControlNode *node = lines->findNode(slot);
            QVERIFY(node);
            QCOMPARE(childNames(node),
                (QStringList{"type", "speed", "reverse", "gotoBeginning", "offset", "chained", "repeat"}));
        }
        const CFValue repeat = lines->findMappableNode("animSlot3/repeat")->value();
        QCOMPARE(repeat.intValue, 1);
        QCOMPARE(repeat.intMin, 1);
        QCOMPARE(repeat.intMax, 20);
        QVERIFY(lines->findMappableNode("animSlot1/chained")->value().boolValue);
        QCOMPARE(int(lines->findMappableNode("animSlot1/type")->value().entries.size()), 13);
    }

    void handlersConvertIntoDocumentUnits_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("node");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("read");
        QTest::addColumn<double>("expected");

        // Half of a 1200 wide stage is 2 units and its middle lies at 2/3, so X = 2x + 2/3: node
        // -1 gives -4/3 and node 1 gives 8/3. In height, Y = 1.5y - 0.5 gives -2 and 1.
        QTest::newRow("left edge") << 1200 << 900 << "x" << -1.0 << "X" << -4.0 / 3.0;
        QTest::newRow("right edge") << 1200 << 900 << "x" << 1.0 << "X" << 8.0 / 3.0;
        QTest::newRow("bottom edge") << 1200 << 900 << "y" << -1.0 << "Y" << -2.0;
        QTest::newRow("top edge") << 1200 << 900 << "y" << 1.0 << "Y" << 1.0;
        // On an 800 by 600 stage X = 4/3 x, so 0.75 becomes 1. The next row sends the same value
        // and reads Y, which must still be the 0.25 it was set to.
        QTest::newRow("reference stage x") << 800 << 600 << "x" << 0.75 << "X" << 1.0;
        QTest::newRow("reference stage keeps y") << 800 << 600 << "x" << 0.75 << "Y" << 0.25;
        // A scale of 0 or less is raised to 0.0001 instead of being stored.
        QTest::newRow("scale floor") << 800 << 600 << "scale" << 0.0 << "scale" << 0.0001;
        QTest::newRow("uv scale floor") << 800 << 600 << "uvScale" << -1.0 << "uvScale" << 0.0001;
        // u = (uvX + 1) / 2, so 2 gives 1.5 and -1 gives 0. Values beyond the medium are kept, not
        // clamped.
        QTest::newRow("uv beyond the medium") << 800 << 600 << "uvX" << 2.0 << "u" << 1.5;
        QTest::newRow("uv left") << 800 << 600 << "uvX" << -1.0 << "u" << 0.0;
        QTest::newRow("rotation") << 800 << 600 << "rot" << 45.0 << "rot" << 45.0;
    }

    // One body serves all rows: "node" is what is driven and "read" what is looked up afterwards,
    // so a row can also check a value that must not move.
    void handlersConvertIntoDocumentUnits()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, node);
        QFETCH(double, value);
        QFETCH(QString, read);
        QFETCH(double, expected);

        Document document;
        document._setStageSize(width, height);
        insertSurface(document, new Quad, "Q");
        // Gives both coordinates a known start, so that writing one shows whether the other was
        // kept.
        document._setPosition(0, QPointF(0.3, 0.25));
        send(nodeOf(document, "Q", node.toStdString()), value);

        const Surface *quad = document.surfaceAt(0);
        // A name missing from this table would read as 0, so a new data row needs its "read" name
        // here as well.
        const QHash<QString, double> actual = {{"X", quad->position().x()}, {"Y", quad->position().y()},
            {"scale", quad->scale()}, {"uvScale", quad->scaleUv()}, {"u", quad->positionUv().x()},
            {"rot", quad->rotation()}};
        QVERIFY(std::abs(actual.value(read) - expected) < 1e-9);
        // Values from a controller arrive in quick streams and leave no undo steps.
        QCOMPARE(document.undoStack()->count(), 0);
    }

    // The colour sent has an alpha of 0.1, which must not replace the opacity. 0.2, 0.4 and 0.6
    // times 255 are 51, 102 and 153; the alpha stays at 127, from 0.5 * 255 = 127.5 cut off.
    void colourLeavesTheOpacity()
    {
        Document document;
        insertSurface(document, new Quad, "Q");
        document._setOpacity(0, 0.5);
        nodeOf(document, "Q", "color")->processValueChange(CFValue(0.2, 0.4, 0.6, 0.1));
        const QColor color = document.surfaceAt(0)->modulationColor();
        QCOMPARE(color.red(), 51);
        QCOMPARE(color.green(), 102);
        QCOMPARE(color.blue(), 153);
        QCOMPARE(color.alpha(), 127);
    }

    void selectReachesALockedSurfaceAlone()
    {
        Document document;
        insertSurface(document, new Quad, "A");
        insertSurface(document, new Quad, "B");
        document._setLocked(1, true);
        document.selectionModel()->select(document.index(0, 0), QItemSelectionModel::ClearAndSelect);
        const QPointF before = document.surfaceAt(1)->position();

        // The value sent is 0, which shows that a trigger acts on being told at all and not on
        // what it is told. It selects row 1 although that surface is locked, and drops row 0 from
        // the selection.
        send(nodeOf(document, "B", "select"), 0.0);
        QCOMPARE(document.selectionModel()->selectedRows(0).size(), 1);
        QCOMPARE(document.selectionModel()->selectedRows(0).first().row(), 1);

        // These two are ignored because the surface is locked: the alpha stays at 255 and the
        // position where it was.
        send(nodeOf(document, "B", "opacity"), 0.25);
        send(nodeOf(document, "B", "x"), 0.5);
        QCOMPARE(document.surfaceAt(1)->modulationColor().alpha(), 255);
        QCOMPARE(document.surfaceAt(1)->position(), before);
    }

    // With two rows selected the selection node writes to neither of them; it does not pick the
    // first or write to both. With one row selected it writes to that row alone: 0.4 * 255 gives
    // 102.
    void theSelectionNodeNeedsExactlyOneRow()
    {
        Document document;
        insertSurface(document, new Quad, "A");
        insertSurface(document, new Quad, "B");
        QItemSelection both(document.index(0, 0), document.index(1, 0));
        document.selectionModel()->select(both, QItemSelectionModel::ClearAndSelect);
        MappableControlNode *opacity = document.controlNodeRegistry()->findMappableNode("/surfaces/selected/opacity");
        send(opacity, 0.2);
        QCOMPARE(document.surfaceAt(0)->modulationColor().alpha(), 255);
        QCOMPARE(document.surfaceAt(1)->modulationColor().alpha(), 255);

        document.selectionModel()->select(document.index(1, 0), QItemSelectionModel::ClearAndSelect);
        send(opacity, 0.4);
        QCOMPARE(document.surfaceAt(0)->modulationColor().alpha(), 255);
        QCOMPARE(document.surfaceAt(1)->modulationColor().alpha(), int(0.4 * 255));
        QCOMPARE(document.undoStack()->count(), 0);
    }

    void lineThicknessIsAnnouncedOnce()
    {
        Document document;
        insertSurface(document, new LineContainer(QString()), "L");
        QVector<QLineF> segments;
        // Five lines, so that a signal for each line would be counted as 5 and not as 1.
        for (int i = 0; i < 5; ++i)
            segments << QLineF(0.1 * i, 0.0, 0.1 * i, 0.5);
        document._setLineContainerLines(0, segments);
        auto *lines = dynamic_cast<LineContainer *>(document.surfaceAt(0));
        QCOMPARE(lines->lineCount(), 5);

        QSignalSpy spy(&document, &Document::lineSettingsChanged);
        send(nodeOf(document, "L", "lineThickness"), 7.5);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.first().at(0).toInt(), 0);
        QCOMPARE(spy.first().at(1).toInt(), 0);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(lines->lineAt(i)->width(), 7.5f);
        // Document signals must be on again after the write, or later changes would reach no
        // listener.
        QVERIFY(!document.signalsBlocked());
    }

    // Slots are numbered from 1 and stored from 0, so "animSlot3" writes subdivisions[2]. That
    // counts as one settings change. "gotoBeginning" is an action, not a stored setting, so the
    // count stays at 1.
    void animationSlotsWriteTheirSlot()
    {
        Document document;
        insertSurface(document, new LineContainer(QString()), "L");
        auto *lines = dynamic_cast<LineContainer *>(document.surfaceAt(0));
        SurfaceChangeSpy settings(&document, SurfaceField::LineThickness);
        send(nodeOf(document, "L", "animSlot3/repeat"), 3.0);
        QCOMPARE(lines->settings().subdivisions.at(2), 3);
        QCOMPARE(settings.count(), 1);
        send(nodeOf(document, "L", "animSlot2/gotoBeginning"), 1.0);
        QCOMPARE(settings.count(), 1);
    }

    void fixtureSlidersTakeSliderComponentsOnly()
    {
        // Declared before the document, so it outlives the fixture that points to it.
        FixtureDefinition definition;
        FixtureDefinition::Component red;
        FixtureDefinition::Component slider;
        slider.type = FixtureDefinition::Slider;
        definition.setComponents({red, red, slider});
        Document document;
        auto *fixture = new Fixture;
        fixture->setFixtureDefinition(&definition);
        insertSurface(document, fixture, "F");

        // Node 4 lies beyond the three components and node 1 belongs to one that is no slider;
        // both leave the slider values empty. Node 3 is component 2, the slider, and 255 becomes
        // 1.0.
        send(nodeOf(document, "F", "fixtureSliders/4"), 200.0);
        send(nodeOf(document, "F", "fixtureSliders/1"), 200.0);
        QCOMPARE(fixture->sliders().size(), 0);
        send(nodeOf(document, "F", "fixtureSliders/3"), 255.0);
        QCOMPARE(fixture->sliderValue(2), 1.0f);

        // Feedback: component 2 at 0.5 shows 127 on node 3.
        document._setFixtureSliderValue(0, 2, 0.5f);
        QCOMPARE(nodeOf(document, "F", "fixtureSliders/3")->currentValue().intValue, 127);

        // A slider range of a single value has no position in it: 0, never a NaN.
        nodeOf(document, "F", "fixtureSliders/3")->processValueChange(CFValue(5, 5, 5));
        QCOMPARE(fixture->sliderValue(2), 0.0f);
        // The fixture lets go of the definition while both still exist.
        fixture->setFixtureDefinition(nullptr);
    }

    void fixtureOpacityAlsoShowsLuminosity()
    {
        Document document;
        insertSurface(document, new Fixture, "F");
        document._setOpacity(0, 0.6);
        // Read back from the surface instead of compared with 0.6, because the opacity is kept in
        // the colour's alpha, which does not hold 0.6 exactly.
        const double alpha = document.surfaceAt(0)->modulationColor().alphaF();
        QCOMPARE(nodeOf(document, "F", "opacity")->currentValue().doubleValue, alpha);
        QCOMPARE(nodeOf(document, "F", "fixtureLuminosity")->currentValue().doubleValue, alpha);
    }

    void parallelDiagonalsAreDropped()
    {
        Document document;
        document._setStageSize(800, 600);
        insertSurface(document, new Quad, "Q");
        auto *quad = dynamic_cast<Quad *>(document.surfaceAt(0));
        // A square whose diagonals run along (2, -2) and (-2, -2). They cross, so the corners are
        // accepted and the drop below comes from the corner move alone.
        document._setPositions(0, QPolygonF({QPointF(-1, 1), QPointF(1, 1), QPointF(1, -1), QPointF(-1, -1)}));
        const QPolygonF before = quad->positions();
        // Corner 0 at stage (3, 1): the diagonal 0-2 runs along (-2, -2),
        // as 1-3 does. On this stage node x is 3/4 of stage X.
        send(nodeOf(document, "Q", "handles/0/x"), 2.25);
        // The write is dropped as a whole: no corner moves, not even part of the way.
        QCOMPARE(quad->positions(), before);

        // The position nodes still follow the document afterwards.
        document._setPosition(0, QPointF(4.0 / 3.0, 0.5));
        QVERIFY(std::abs(nodeOf(document, "Q", "x")->currentValue().doubleValue - 1.0) < 1e-9);
        QVERIFY(std::abs(nodeOf(document, "Q", "y")->currentValue().doubleValue - 0.5) < 1e-9);
    }

    // The way back from stage to node units. On the 800 wide stage the node shows 3/4 of X, so 4/3
    // gives 1. On the 1200 wide one it is (X - 2/3) / 2, so the same 4/3 gives 1/3.
    void feedbackInNodeUnits_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<double>("stageX");
        QTest::addColumn<double>("nodeX");
        QTest::newRow("reference stage") << 800 << 600 << 4.0 / 3.0 << 1.0;
        QTest::newRow("larger stage") << 1200 << 900 << 4.0 / 3.0 << 1.0 / 3.0;
    }

    void feedbackInNodeUnits()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(double, stageX);
        QFETCH(double, nodeX);
        Document document;
        document._setStageSize(width, height);
        insertSurface(document, new Quad, "Q");
        document._setPosition(0, QPointF(stageX, 1.0));
        QVERIFY(std::abs(nodeOf(document, "Q", "x")->currentValue().doubleValue - nodeX) < 1e-9);
        document._setRotation(0, -90.0);
        // A rotation of -90 is shown as the equal angle between 0 and 360, which is 270.
        QCOMPARE(nodeOf(document, "Q", "rot")->currentValue().doubleValue, 270.0);
    }

    // A recall brings its surfaces back: the nodes of each show its values
    // again, and a node that shows its value still is not told it again
    // (every report goes out to the node's mappings).
    void recallTellsOnlyNodesThatDiffer_data()
    {
        QTest::addColumn<std::string>("path");
        QTest::addColumn<bool>("stale");
        QTest::newRow("opacity shown otherwise") << std::string("opacity") << true;
        QTest::newRow("opacity shown already") << std::string("opacity") << false;
        QTest::newRow("scale shown otherwise") << std::string("scale") << true;
        QTest::newRow("scale shown already") << std::string("scale") << false;
    }

    void recallTellsOnlyNodesThatDiffer()
    {
        QFETCH(std::string, path);
        QFETCH(bool, stale);
        Document document;
        insertSurface(document, new Quad, "S");
        document._setOpacity(0, 0.5);
        document._setScale(0, 2.0);
        document.presetModel()->addPreset();
        // Adding the preset left an undo step. Clearing the stack here lets the recall be counted
        // as exactly one.
        document.undoStack()->clear();
        const Surface *surface = document.surfaceAt(0);
        const double value = path == "opacity" ? surface->modulationColor().alphaF() : surface->scale();
        MappableControlNode *node = nodeOf(document, "S", path);
        QVERIFY(node);
        QCOMPARE(node->currentValue().doubleValue, value);
        // Writing into the node alone leaves the surface as it was, so the two now differ. The
        // counter is attached after this and does not hear it.
        if (stale)
            node->setDouble(0.25);
        FeedbackCounter counter(node);

        document.usePreset(0, -1);
        QCOMPARE(document.undoStack()->count(), 1);
        QCOMPARE(document.surfaceAt(0)->name(), QStringLiteral("S"));
        // The node must be the same object after the recall. Were it deleted and made again, its
        // mappings and the counter would be cut off, and the count below would mean nothing.
        QCOMPARE(nodeOf(document, "S", path), node);
        QCOMPARE(node->currentValue().doubleValue, value);
        QCOMPARE(counter.count, stale ? 1 : 0);
    }

    // Between two recalls the node of a surface may be told of a change by
    // the document, reported into from elsewhere, or left alone while a
    // neighbour's node is reported into; the second recall tells the node
    // exactly when what it shows differs from the surface's value within its
    // range, and it shows that value after the recall, after undoing it and
    // after redoing it.
    void recallTellsNodesWhatTheyDoNotShow_data()
    {
        QTest::addColumn<std::string>("path");
        QTest::addColumn<double>("captured");
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("told");
        QTest::newRow("left alone") << std::string("opacity") << 0.5 << "nothing" << 0.0 << 0;
        QTest::newRow("changed in the document") << std::string("opacity") << 0.5 << "document" << 0.8 << 1;
        QTest::newRow("reported into from elsewhere") << std::string("opacity") << 0.5 << "node" << 0.25 << 1;
        QTest::newRow("a neighbour reported into") << std::string("opacity") << 0.5 << "neighbour" << 0.25 << 0;
        // The node's range ends at 10. It shows 10 for 12 and also for 11, so the recall from 11
        // back to 12 changes nothing that is shown and is not told.
        QTest::newRow("beyond the range, changed beyond it") << std::string("scale") << 12.0 << "document" << 11.0
                                                             << 0;
        // At 4 the node shows 4. Recalling 12 brings it to 10, so it is told once.
        QTest::newRow("beyond the range, changed within it") << std::string("scale") << 12.0 << "document" << 4.0
                                                             << 1;
        QTest::newRow("a flag changed in the document") << std::string("visible") << 1.0 << "document" << 0.0 << 1;
        QTest::newRow("a flag left alone") << std::string("visible") << 1.0 << "nothing" << 0.0 << 0;
        QTest::newRow("a choice changed in the document") << std::string("uvFlip") << 2.0 << "document" << 1.0 << 1;
    }

    void recallTellsNodesWhatTheyDoNotShow()
    {
        QFETCH(std::string, path);
        QFETCH(double, captured);
        QFETCH(QString, meanwhile);
        QFETCH(double, value);
        QFETCH(int, told);
        Document document;
        insertSurface(document, new Quad, "S");
        insertSurface(document, new Quad, "T");
        // Uses the direct setters, so the change made between the recalls adds no undo step and
        // the count of 2 further down is the two recalls alone.
        auto set = [&document, &path](int row, double v) {
            if (path == "opacity")
                document._setOpacity(row, v);
            else if (path == "scale")
                document._setScale(row, v);
            else if (path == "visible")
                document._setVisible(row, v != 0.0);
            else
                document._setUvFlip(row, Surface::Flips(int(v)));
        };
        // What the node shows for the surface of the row: its value clamped
        // to the node's range.
        auto expected = [&document, &path](MappableControlNode *node) {
            const Surface *surface = document.surfaceAt(0);
            const CFValue &range = node->value();
            if (path == "opacity")
                return std::min(surface->modulationColor().alphaF(), range.doubleMax);
            if (path == "scale")
                return std::min(surface->scale(), range.doubleMax);
            if (path == "visible")
                return surface->isVisible() ? 1.0 : 0.0;
            return double(surface->uvFlip());
        };
        // The payload field depends on the node's type: a flag is in boolValue, a choice in
        // intValue and a number in doubleValue. All are brought to double so that they can be
        // compared in one way.
        auto shown = [&path](MappableControlNode *node) {
            const CFValue &current = node->currentValue();
            if (path == "visible")
                return current.boolValue ? 1.0 : 0.0;
            if (path == "uvFlip")
                return double(current.intValue);
            return current.doubleValue;
        };
        set(0, captured);
        document.presetModel()->addPreset();
        document.undoStack()->clear();
        // A first recall leaves the nodes as recalls do.
        document.usePreset(0, -1);
        MappableControlNode *node = nodeOf(document, "S", path);
        QVERIFY(node);
        QCOMPARE(shown(node), expected(node));

        if (meanwhile == "document") {
            set(0, value);
        } else if (meanwhile == "node") {
            node->setDouble(value);
        } else if (meanwhile == "neighbour") {
            MappableControlNode *neighbour = nodeOf(document, "T", path);
            QVERIFY(neighbour);
            neighbour->setDouble(value);
        }
        const double before = shown(node);
        // Attached after the change in between, so it counts what the second recall tells and
        // nothing before it.
        FeedbackCounter counter(node);
        document.usePreset(0, 0);
        QCOMPARE(document.undoStack()->count(), 2);
        QCOMPARE(nodeOf(document, "S", path), node);
        QCOMPARE(shown(node), expected(node));
        QCOMPARE(counter.count, told);

        document.undoStack()->undo();
        QCOMPARE(shown(node), expected(node));
        // Undoing restores the surface, not what a node was told from elsewhere. In the "node" row
        // the node showed 0.25 before the recall, while the surface had 0.5 all along, so the old
        // display does not come back there.
        if (meanwhile == "document")
            QCOMPARE(shown(node), before);
        document.undoStack()->redo();
        QCOMPARE(shown(node), expected(node));
        QCOMPARE(document.surfaceAt(0)->name(), QStringLiteral("S"));
    }

    // The media name is a text: a recall that keeps the surface tells its
    // node only when the text it shows is not the name of the surface's
    // media, as for numbers. Every mapping of the node hears each telling.
    void recallTellsTheMediaNameOnlyWhenNotShown_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<int>("told");
        QTest::newRow("left alone") << "nothing" << 0;
        QTest::newRow("reported into from elsewhere") << "node" << 1;
        QTest::newRow("the media changed in the document") << "document" << 1;
    }

    void recallTellsTheMediaNameOnlyWhenNotShown()
    {
        QFETCH(QString, meanwhile);
        QFETCH(int, told);
        Document document;
        // The url leads to no file. The test needs a medium with an id and a name, and no picture
        // has to be loaded for that.
        auto addImage = [&document](const QString &name) {
            VisualRecord record;
            record.type = 1;
            record.name = name;
            record.url = QStringLiteral("/nonexistent/") + name + QStringLiteral(".png");
            return document.mediaModel()->addVisualFromRecord(record);
        };
        KVVisual *shown = addImage(QStringLiteral("Stage Left"));
        KVVisual *other = addImage(QStringLiteral("Stage Right"));
        QVERIFY(shown && other);
        insertSurface(document, new Quad, "S");
        document._setVisualId(0, shown->id());
        document.presetModel()->addPreset();
        document.undoStack()->clear();
        MappableControlNode *node = nodeOf(document, "S", "mediaName");
        QVERIFY(node);
        // Confirms that assigning the medium already put its name into the node, so "left alone"
        // really starts with the text the recall would write.
        QCOMPARE(node->currentValue().stringValue, std::string("Stage Left"));

        if (meanwhile == "node")
            node->setString("Somewhere Else");
        else if (meanwhile == "document")
            document._setVisualId(0, other->id());
        FeedbackCounter counter(node);
        document.usePreset(0, -1);
        QCOMPARE(document.undoStack()->count(), 1);
        QCOMPARE(nodeOf(document, "S", "mediaName"), node);
        QCOMPARE(node->currentValue().stringValue, std::string("Stage Left"));
        QCOMPARE(counter.count, told);
    }

    // On this stage x 0.5 is X 2/3. The node that was driven hears one report carrying the value
    // it was sent. "y" hears none, although a surface's position is set as a pair.
    void aDrivenCoordinateRefreshesItselfOnly()
    {
        Document document;
        document._setStageSize(800, 600);
        insertSurface(document, new Quad, "Q");
        FeedbackCounter x(nodeOf(document, "Q", "x"));
        FeedbackCounter y(nodeOf(document, "Q", "y"));
        send(nodeOf(document, "Q", "x"), 0.5);
        QVERIFY(std::abs(document.surfaceAt(0)->position().x() - 2.0 / 3.0) < 1e-9);
        QCOMPARE(x.count, 1);
        QCOMPARE(y.count, 0);
        QCOMPARE(x.last.doubleValue, 0.5);
    }

    // A node's current value reported whole, with a range of its own, is not
    // taken for the definition's: a refresh compares by the definition's
    // range and puts the node back in its shape, clamped.
    void aRefreshTellsAWholeValueAgain_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("wholeMax");
        QTest::addColumn<double>("shown");

        // The node is told 20 with a maximum of 40, while its own definition ends at 10. The
        // refresh puts it back as 10.
        QTest::newRow("beyond the node's range") << 20.0 << 40.0 << 10.0;
        // Here the number is 5 before and after, so a comparison of numbers alone would tell
        // nothing. The refresh must still report once, because the node carried a foreign range.
        QTest::newRow("within the node's range") << 5.0 << 40.0 << 5.0;
    }

    void aRefreshTellsAWholeValueAgain()
    {
        QFETCH(double, scale);
        QFETCH(double, wholeMax);
        QFETCH(double, shown);

        Document document;
        insertSurface(document, new Quad, "Q");
        document._setScale(0, scale);
        MappableControlNode *node = nodeOf(document, "Q", "scale");
        QVERIFY(node);
        // Taken before the node is given the whole value, so the range checked later is the one
        // the node started with.
        const CFValue definition = node->value();
        node->setValue(CFValue(scale, 0.0, wholeMax));
        FeedbackCounter counter(node);

        document.surfaceController()->refreshSurfaceNodes(document.surfaceAt(0));
        QCOMPARE(counter.count, 1);
        // The current value is back in the definition's shape: besides the number, its minimum and
        // maximum are the definition's again.
        QVERIFY(node->currentIsDefinition());
        QCOMPARE(node->currentValue().doubleValue, shown);
        QCOMPARE(node->currentValue().doubleMin, definition.doubleMin);
        QCOMPARE(node->currentValue().doubleMax, definition.doubleMax);

        // Shown now: a second refresh tells nothing.
        document.surfaceController()->refreshSurfaceNodes(document.surfaceAt(0));
        QCOMPARE(counter.count, 1);
    }

    // A document call that throws inside a driven write must not leave the
    // write guard up: the node would never follow the document again.
    void aThrowingWriteLeavesNoGuardUp()
    {
        Document document;
        document._setStageSize(800, 600);
        insertSurface(document, new Quad, "Q");
        // The listener throws on the first change only. The later move has to reach it again
        // without failing, and the flag is declared first because the listener holds a reference
        // to it.
        bool throwOnce = true;
        QObject context;
        onSurfaceChange(&document, SurfaceField::X, &context, [&throwOnce](int) {
            if (throwOnce) {
                throwOnce = false;
                throw std::runtime_error("listener failed");
            }
        });
        LogCapture log;
        // The exception does not come out of this call: it is caught while the node processes the
        // value, and logged. The log is how the test knows that the throw took place.
        send(nodeOf(document, "Q", "x"), 0.5);
        QVERIFY(log.contains("Exception occurred processing MappableControlNode value change"));

        // The guard of "x" is down again: a move in the editor reaches "y".
        document._setPosition(0, QPointF(0.0, 0.5));
        QVERIFY(std::abs(nodeOf(document, "Q", "y")->currentValue().doubleValue - 0.5) < 1e-9);
    }

    // With a stage side of 0 the node coordinate has no value: the untouched
    // coordinate must not become a NaN in the surface, nor in the node.
    void aZeroStageSideWritesNoNaN()
    {
        Document document;
        document._setStageSize(0, 600);
        insertSurface(document, new Quad, "Q");
        document._setPosition(0, QPointF(0.5, 0.25));
        send(nodeOf(document, "Q", "y"), 0.5);
        const QPointF position = document.surfaceAt(0)->position();
        QCOMPARE(position.x(), 0.5);
        QCOMPARE(position.y(), 0.5);
        QVERIFY(!std::isnan(nodeOf(document, "Q", "x")->currentValue().doubleValue));
    }

    // Component nodes of 3D colours start from the stored colour, so writing
    // one component leaves the others as they are, also at blend mode 3
    // where the drawn colour is premultiplied.
    void surface3DComponentsKeepTheStoredColour()
    {
        Document document;
        auto *surface = new Surface3D;
        // With this blend mode the drawn colour is multiplied by its alpha. Were a write to start
        // from that one, red 200 at alpha 128 would come out near 100.
        surface->setBlendMode(Surface::OverPremultiplied);
        surface->setWireframeColor(QColor(200, 100, 50, 128));
        insertSurface(document, surface, "S");
        // Blue is written twice, so a loss that happens on each write would add up in the other
        // components.
        send(nodeOf(document, "S", "wireframeBlue"), 0.0);
        send(nodeOf(document, "S", "wireframeBlue"), 1.0);
        const QColor stored = surface->wireframeColor();
        QCOMPARE(stored.red(), 200);
        QCOMPARE(stored.green(), 100);
        QCOMPARE(stored.alpha(), 128);
        QCOMPARE(stored.blue(), 255);
    }

    void surface3DNodesDriveTheSurface()
    {
        Document document;
        auto *surface = new Surface3D;
        insertSurface(document, surface, "S");
        // Sent directly, since send() has no case for colours. The component node is then read
        // without having been written itself, which shows that it follows the whole colour.
        nodeOf(document, "S", "ambientColor")->processValueChange(CFValue(0.5, 0.5, 0.5, 1.0));
        QCOMPARE(surface->ambientColor(), QColor::fromRgbF(0.5, 0.5, 0.5, 1.0));
        QCOMPARE(nodeOf(document, "S", "ambientRed")->currentValue().doubleValue, surface->ambientColor().redF());
        send(nodeOf(document, "S", "renderMode/texture"), 1.0);
        QVERIFY(surface->hasRenderMode(Surface3D::Texture));
        send(nodeOf(document, "S", "lights/0/spotCutoff"), 45.0);
        QCOMPARE(surface->lights().at(0).spotCutoff(), 45.0f);
        send(nodeOf(document, "S", "3dRotZ"), 90.0);
        QCOMPARE(surface->rotation3DEuler().z(), 90.0f);
        // Two meshes at most in a new project: row 2 is no mesh.
        send(nodeOf(document, "S", "3dModel"), 2.0);
        QCOMPARE(document.undoStack()->count(), 0);
    }

    // The light's position nodes move the light, and show where the light
    // is when the document moves it some other way (its position follows
    // distance, longitude and latitude).
    void lightPositionNodesFollowTheLight_data()
    {
        QTest::addColumn<int>("move");
        QTest::addColumn<double>("value");
        QTest::newRow("distance") << 0 << 3.0;
        QTest::newRow("longitude") << 1 << 90.0;
        QTest::newRow("latitude") << 2 << 30.0;
    }

    // "move" picks the setter: 0 for distance, 1 for longitude, 2 for latitude. "posX" is driven
    // first, so the position nodes have already been in use when the document moves the light by
    // another way. All three are checked, because one such move can change any of the coordinates.
    void lightPositionNodesFollowTheLight()
    {
        QFETCH(int, move);
        QFETCH(double, value);
        Document document;
        auto *surface = new Surface3D;
        insertSurface(document, surface, "S");
        send(nodeOf(document, "S", "lights/0/posX"), 0.5);
        QCOMPARE(surface->lights().at(0).position().x(), 0.5f);

        if (move == 0)
            document._setSurface3DLightDistance(0, 0, float(value));
        else if (move == 1)
            document._setSurface3DLightLongitude(0, 0, float(value));
        else
            document._setSurface3DLightLatitude(0, 0, float(value));
        const QVector3D position = surface->lights().at(0).position();
        // The nodes hold doubles and the light floats, so the shown values are brought to float
        // before the fuzzy comparison. On failure both positions are printed, which tells a stale
        // node from a rounding difference.
        const QVector3D shown(float(nodeOf(document, "S", "lights/0/posX")->currentValue().doubleValue),
            float(nodeOf(document, "S", "lights/0/posY")->currentValue().doubleValue),
            float(nodeOf(document, "S", "lights/0/posZ")->currentValue().doubleValue));
        QVERIFY2(qFuzzyCompare(shown, position),
            qPrintable(QStringLiteral("nodes (%1, %2, %3), light (%4, %5, %6)")
                           .arg(shown.x()).arg(shown.y()).arg(shown.z())
                           .arg(position.x()).arg(position.y()).arg(position.z())));
    }

    void onlySelectChangesTheHistory()
    {
        Document document;
        insertSurface(document, new Quad, "Q");
        // One value serves nodes of several types: "visible" takes 0.75 as true. The choice and
        // the flag below are sent whole numbers of their own, since a choice would cut 0.75 down
        // to 0.
        for (const char *name : {"opacity", "red", "x", "y", "scale", "rot", "uvX", "uvRot", "visible"})
            send(nodeOf(document, "Q", name), 0.75);
        send(nodeOf(document, "Q", "blendMode"), 2.0);
        send(nodeOf(document, "Q", "invertMask"), 1.0);
        QCOMPARE(document.undoStack()->count(), 0);
    }

    // The preset still needs a surface "A", so the rename cannot just relabel the node. "A" stays
    // for the preset and "B" is made for the surface. The mappings have to be on both with equal
    // settings, also for a node as deep as a corner's coordinate.
    void renamingWhileAPresetHoldsTheNameKeepsBothNodes()
    {
        Document document;
        insertSurface(document, new Quad, "A");
        Preset preset;
        preset.name = "P";
        preset.setSurfaces(QVector<Surface *>{document.surfaceAt(0)});
        document.presetModel()->insertPreset(0, preset);
        MappingTable *table = document.mappingTable();
        table->setMapping(nodeOf(document, "A", "opacity"), keySettings("/key/all/o"));
        table->setMapping(nodeOf(document, "A", "handles/1/y"), keySettings("/key/all/h"));

        document.setName(0, "B");
        SurfaceController *controller = document.surfaceController();
        QVERIFY(controller->surfaceNode("A"));
        QVERIFY(controller->surfaceNode("B"));
        for (const char *path : {"opacity", "handles/1/y"}) {
            const auto ofA = table->mappingsOfNode(nodeOf(document, "A", path));
            const auto ofB = table->mappingsOfNode(nodeOf(document, "B", path));
            QCOMPARE(int(ofA.size()), 1);
            QCOMPARE(int(ofB.size()), 1);
            QVERIFY(ofA.front()->settings() == ofB.front()->settings());
        }
    }

    // A surface that goes tells its mapped controls it is no longer
    // visible, whatever its visible node was last known to show; undoing
    // brings the node back showing the surface.
    void aRemovedSurfaceReportsItselfHidden()
    {
        Document document;
        insertSurface(document, new Quad, "Q");
        MappableControlNode *visible = nodeOf(document, "Q", "visible");
        QVERIFY(visible);
        QVERIFY(visible->currentValue().boolValue);
        // The node goes with the surface; the counter, told by the node
        // that it goes, keeps what it heard.
        FeedbackCounter counter(visible);
        // removeSelected works on the selection, so the row has to be selected first.
        document.selectionModel()->select(document.index(0, 0), QItemSelectionModel::ClearAndSelect);
        document.removeSelected();
        QVERIFY(!document.surfaceController()->surfaceNode("Q"));
        // One report, and it says hidden, although the surface itself was visible up to its
        // removal.
        QCOMPARE(counter.count, 1);
        QVERIFY(!counter.last.boolValue);

        document.undoStack()->undo();
        // Looked up again instead of using the pointer from the start of the test, since that node
        // went with the surface.
        QVERIFY(nodeOf(document, "Q", "visible"));
        QVERIFY(nodeOf(document, "Q", "visible")->currentValue().boolValue);
        document.undoStack()->redo();
        QVERIFY(!document.surfaceController()->surfaceNode("Q"));
    }

    // The mapping leaves the table together with its node and is put back when the surface
    // returns. The second undo checks that the redo stored it again and did not use it up the
    // first time.
    void removingAMappedSurfaceCanBeUndone()
    {
        Document document;
        insertSurface(document, new Quad, "Q");
        MappingTable *table = document.mappingTable();
        table->setMapping(nodeOf(document, "Q", "opacity"), keySettings("/key/all/o"));
        document.selectionModel()->select(document.index(0, 0), QItemSelectionModel::ClearAndSelect);
        document.removeSelected();
        QCOMPARE(document.rowCount(), 0);
        QVERIFY(!document.surfaceController()->surfaceNode("Q"));
        QVERIFY(table->mappings().empty());

        document.undoStack()->undo();
        QCOMPARE(document.rowCount(), 1);
        QCOMPARE(int(table->mappingsOfNode(nodeOf(document, "Q", "opacity")).size()), 1);
        document.undoStack()->redo();
        QVERIFY(table->mappings().empty());
        document.undoStack()->undo();
        QCOMPARE(int(table->mappingsOfNode(nodeOf(document, "Q", "opacity")).size()), 1);
    }

    // Mappings on a quad corner, on an application command and on a surface
    // only a preset keeps come back with the project, in the same list.
    void mappingsSurviveSavingAndLoading()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath("show.kor");
        QVariantList saved;
        {
            Document document;
            // Never used by name. It is here for the "/application" nodes, one of which is mapped
            // below. The loading document needs one too, before the project is read, so that the
            // stored path leads to a node.
            ApplicationController commands(&document);
            insertSurface(document, new Quad, "Quad 1");
            insertSurface(document, new Quad, "Kept");
            Preset preset;
            preset.name = "P";
            preset.setSurfaces(document.surfaces());
            document.presetModel()->insertPreset(0, preset);
            // From here on "Kept" is in the preset alone. Its node stays for the preset's sake and
            // can still be mapped.
            document._removeSurface(1, true);
            ControlNodeRegistry *registry = document.controlNodeRegistry();
            MappingTable *table = document.mappingTable();
            table->setMapping(registry->findMappableNode("/surfaces/Quad 1/handles/0/x"), keySettings("/key/all/x"));
            table->setMapping(registry->findMappableNode("/application/file/save"), keySettings("/key/all/s"));
            table->setMapping(registry->findMappableNode("/surfaces/Kept/opacity"), keySettings("/key/all/k"));
            saved = saveMappingTable(*table);
            // The three mappings are saved as six entries in one flat list.
            QCOMPARE(saved.size(), 6);
            QVERIFY(document.saveProject(path));
        }
        Document document;
        ApplicationController commands(&document);
        QVERIFY(document.loadProject(path));
        // Saving the loaded table again and comparing the lists checks content and order at once.
        // The table must also be active after loading, or the mappings would be there without
        // working.
        QCOMPARE(saveMappingTable(*document.mappingTable()), saved);
        QVERIFY(document.mappingTable()->isActive());
    }

    // A damaged file whose "mappings" is no list still loads, with none.
    void mappingsThatAreNoListLoadNone()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath("show.kor");
        {
            Document document;
            insertSurface(document, new Quad, "Q");
            document.mappingTable()->setMapping(nodeOf(document, "Q", "opacity"), keySettings("/key/all/o"));
            QVERIFY(document.saveProject(path));
        }
        // Opens the saved project, changes one key and writes it back. The stream version and the
        // byte order are set on both streams because the file cannot be read otherwise, and the
        // two leading numbers are passed through unchanged so that the result is still taken for a
        // project.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QDataStream in(&file);
        in.setVersion(QDataStream::Qt_4_6);
        in.setByteOrder(QDataStream::BigEndian);
        qint32 magic = 0;
        qint32 version = 0;
        QVariantMap map;
        in >> magic >> version >> map;
        file.close();
        // A list of strings where a list of variants is stored. It looks like a list, which makes
        // it a sharper case than a number or a missing key would be.
        map.insert("mappings", QStringList{"/surfaces/Q/opacity", "/surfaces/Q/opacity"});
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QDataStream out(&file);
        out.setVersion(QDataStream::Qt_4_6);
        out.setByteOrder(QDataStream::BigEndian);
        out << magic << version << map;
        file.close();

        Document document;
        // Gives the document a mapping before loading. The empty table afterwards shows that the
        // old mappings are dropped even when the stored ones cannot be read.
        document.mappingTable()->setMapping(
            document.controlNodeRegistry()->findMappableNode("/surfaces/selected/opacity"), keySettings("/key/all/z"));
        LogCapture log;
        QVERIFY(document.loadProject(path));
        QCOMPARE(document.rowCount(), 1);
        QVERIFY(document.mappingTable()->mappings().empty());
        QVERIFY(document.mappingTable()->isActive());
        QVERIFY(log.contains("LOG: Error restoring mapping table: the stored mappings are no list; none loaded"));
    }

    // The selection node is no surface's: a surface renamed, read in,
    // pasted or recalled from a preset under its name takes the next free
    // one, so /surfaces holds one "selected" (a preset holding the name
    // makes no node of it meanwhile), and undoing or removing the surface
    // leaves that node and its mappings where they are.
    void noSurfaceTakesTheSelectionNodeName_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("renamed") << "rename";
        QTest::newRow("read in") << "insert";
        QTest::newRow("pasted") << "paste";
        QTest::newRow("recalled") << "recall";
    }

    void noSurfaceTakesTheSelectionNodeName()
    {
        QFETCH(QString, how);
        Document document;
        SurfaceController *controller = document.surfaceController();
        ControlNodeRegistry *registry = document.controlNodeRegistry();
        MappingTable *table = document.mappingTable();
        // The node pointers are taken at the start and compared again at the end, so a selection
        // node that was deleted and made anew under the same name would be noticed.
        ControlNode *surfaces = registry->findNode("/surfaces");
        ControlNode *selection = registry->findNode("/surfaces/selected");
        QVERIFY(selection);
        MappableControlNode *selectedOpacity = selection->findMappableNode("opacity");
        table->setMapping(selectedOpacity, keySettings("/key/all/s"));
        insertSurface(document, new Quad, "Q");

        if (how == "rename") {
            document.setName(0, "selected");
        } else if (how == "insert") {
            insertSurface(document, new Quad, "selected");
        } else if (how == "paste") {
            Quad quad;
            quad.setName("selected");
            QByteArray bytes;
            // A paste reads one QVariant that wraps a list of surface maps, so the copy is written
            // in that form.
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << QVariant(QVariantList{quad.toVariantMap()});
            document.pasteSurfaces(bytes);
        } else {
            // As a project file may hold it: written by hand, or damaged.
            Quad quad;
            quad.setName("selected");
            Preset preset;
            preset.name = "P";
            preset.setSurfaces(QVector<Surface *>{&quad});
            document.presetModel()->insertPreset(0, preset);
            // The preset alone holds the name at this point. No second "selected" may appear,
            // although a preset's surface names otherwise have nodes of their own.
            QCOMPARE(childNames(surfaces).count("selected"), 1);
            QCOMPARE(registry->findNode("/surfaces/selected"), selection);
            document.usePreset(0, -1);
        }
        // The surface gets the next free name, "selected 1", in all four ways.
        QVERIFY(!document.surfaceByName("selected"));
        QVERIFY(document.surfaceByName("selected 1"));
        QCOMPARE(childNames(surfaces).count("selected"), 1);
        QCOMPARE(registry->findNode("/surfaces/selected"), selection);
        QVERIFY(controller->surfaceNode("selected 1"));
        QVERIFY(controller->surfaceNode("selected 1") != selection);
        // The registry finds a node at this path, but the controller's lookup covers surface nodes
        // only and returns null.
        QCOMPARE(controller->surfaceNode("selected"), nullptr);

        // insertSurface leaves no undo step, so there is nothing to take back for that row. In the
        // other three the undo removes the surface or its new name, and the selection node must
        // keep its own name through that.
        if (how != "insert") {
            document.undoStack()->undo();
            QCOMPARE(document.surfaceByName("selected 1"), nullptr);
            QCOMPARE(selection->nodeName(), std::string("selected"));
        }
        QCOMPARE(int(table->mappingsOfNode(selectedOpacity).size()), 1);

        // Selects from the first to the last row, as the number of surfaces differs between the
        // ways: a rename leaves one and the others two.
        QItemSelection all(document.index(0, 0), document.index(document.rowCount() - 1, 0));
        document.selectionModel()->select(all, QItemSelectionModel::ClearAndSelect);
        document.removeSelected();
        QCOMPARE(document.rowCount(), 0);
        QCOMPARE(childNames(surfaces), QStringList{"selected"});
        QCOMPARE(registry->findNode("/surfaces/selected"), selection);
        QCOMPARE(int(table->mappings().size()), 1);
        QCOMPARE(int(table->mappingsOfNode(selectedOpacity).size()), 1);
    }

    // The name index follows every way a surface node comes, goes and is
    // renamed, presets' kept nodes included.
    void surfaceNodesAreFoundThroughRenamesAndRemovals()
    {
        Document document;
        SurfaceController *controller = document.surfaceController();
        ControlNode *surfaces = document.controlNodeRegistry()->findNode("/surfaces");
        const ControlNode *selection = document.controlNodeRegistry()->findNode("/surfaces/selected");
        for (const char *name : {"A", "B", "C"})
            insertSurface(document, new Quad, name);
        Preset preset;
        preset.name = "P";
        preset.setSurfaces(QVector<Surface *>{document.surfaceAt(1)});
        document.presetModel()->insertPreset(0, preset);

        // Every surface node is found under its own name and no other.
        auto check = [&](const QStringList &expected) {
            QStringList found;
            for (const ControlNode *child : surfaces->children()) {
                const QString name = QString::fromStdString(child->nodeName());
                if (child == selection)
                    continue;
                QCOMPARE(controller->surfaceNode(name), child);
                found << name;
            }
            found.sort();
            QCOMPARE(found, expected);
        };
        check({"A", "B", "C"});
        // Nothing else holds "A", so its node is relabelled and the old name is gone. Renaming "B"
        // further down differs: the preset holds that name, so both "B" and "E" are there until
        // the undo.
        document.setName(0, "D");
        check({"B", "C", "D"});
        document.setName(1, "E");
        QVERIFY(controller->surfaceNode("B") != controller->surfaceNode("E"));
        check({"B", "C", "D", "E"});
        document.undoStack()->undo();
        check({"B", "C", "D"});
        document._removeSurface(2, true);
        QCOMPARE(controller->surfaceNode("C"), nullptr);
        check({"B", "D"});
        // The surface "B" is still in the document, so its node outlives the preset. When the
        // surface goes too, nothing holds the name any more and the node goes with it.
        document.presetModel()->removePreset(0);
        check({"B", "D"});
        document._removeSurface(1, true);
        QCOMPARE(controller->surfaceNode("B"), nullptr);
        check({"D"});
    }

    // A change of the document is written into the nodes of the surface that
    // has it, after rows moved, a surface was renamed, or a name came back on
    // a surface of another kind (whose node has other children).
    void feedbackFindsTheNodesOfTheChangedSurface_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("surface");
        QTest::addColumn<bool>("luminosity");
        // The "surface" column is the name expected in row 0 after the change, and "luminosity"
        // tells whether that surface is a fixture and so has the extra node.
        QTest::newRow("rows moved up") << "remove first" << "B" << false;
        QTest::newRow("renamed") << "rename" << "D" << false;
        QTest::newRow("renamed back") << "rename and undo" << "A" << false;
        QTest::newRow("name back on a fixture") << "fixture named A" << "A" << true;
    }

    void feedbackFindsTheNodesOfTheChangedSurface()
    {
        QFETCH(QString, change);
        QFETCH(QString, surface);
        QFETCH(bool, luminosity);
        Document document;
        for (const char *name : {"A", "B", "C"})
            insertSurface(document, new Quad, name);
        // Every row written once, so that the cached way to each node is used.
        for (int row = 0; row < 3; ++row)
            document._setOpacity(row, 0.1 * (row + 1));
        if (change == "remove first") {
            document._removeSurface(0, true);
        } else if (change == "rename") {
            document.setName(0, "D");
        } else if (change == "rename and undo") {
            document.setName(0, "D");
            document.undoStack()->undo();
        } else {
            document._removeSurface(0, true);
            QVERIFY(!document.surfaceController()->surfaceNode("A"));
            // The fixture goes in without a name at row 0 and is then renamed to "A", a name whose
            // old node belonged to a quad. A remembered way to that node would lead to the wrong
            // set of children.
            document.beginSurfaceInsertion(0);
            document._insertSurface(0, -1, new Fixture);
            document.endSurfaceInsertion();
            document.setName(0, "A");
        }
        QCOMPARE(document.surfaceAt(0)->name(), surface);
        // "C" serves as the control: neither the document change nor the driven value below may
        // alter what its node shows.
        const double before = nodeOf(document, "C", "opacity")->currentValue().doubleValue;
        document._setOpacity(0, 0.75);
        const double alpha = document.surfaceAt(0)->modulationColor().alphaF();
        QCOMPARE(nodeOf(document, surface, "opacity")->currentValue().doubleValue, alpha);
        MappableControlNode *fixtureLuminosity = nodeOf(document, surface, "fixtureLuminosity");
        // A quad has no such node, so the lookup gives null, which is expected when the column
        // says false.
        QCOMPARE(bool(fixtureLuminosity), luminosity);
        if (fixtureLuminosity)
            QCOMPARE(fixtureLuminosity->currentValue().doubleValue, alpha);
        QCOMPARE(nodeOf(document, "C", "opacity")->currentValue().doubleValue, before);
        // A driven value reaches the surface the node is named after.
        send(nodeOf(document, surface, "opacity"), 0.25);
        // Colours keep 8 bits a component.
        QVERIFY(std::abs(document.surfaceAt(0)->modulationColor().alphaF() - 0.25) <= 1.0 / 255.0);
        QCOMPARE(nodeOf(document, "C", "opacity")->currentValue().doubleValue, before);
    }

    // Keeping the node indexes up while surfaces are added one by one and
    // the project is then cleared costs in proportion to the surfaces, not
    // to their square.
    void indexUpkeepGrowsWithTheSurfaces()
    {
        // Takes the difference of the controller's own visit counter, from before the first
        // surface until after the clearing. Counting visits instead of time makes the result the
        // same on a slow or busy machine.
        auto visits = [](int count) {
            Document document;
            SurfaceController *controller = document.surfaceController();
            const qint64 before = controller->indexUpkeepVisits();
            for (int i = 0; i < count; ++i)
                insertSurface(document, new Quad, QStringLiteral("Q%1").arg(i));
            document.clear();
            return controller->indexUpkeepVisits() - before;
        };
        const qint64 few = visits(100);
        const qint64 many = visits(400);
        // Four times the surfaces may cost four times the visits, plus 8 for fixed costs. If each
        // surface went through all the others, the factor would be near 16.
        QVERIFY2(many <= 4 * few + 8,
            qPrintable(QStringLiteral("%1 visits for 100 surfaces, %2 for 400").arg(few).arg(many)));
    }

    // A value driven through a surface's node reaches the surface of the
    // node's name, however rows moved and names changed (or passed from one
    // surface to another) since the node last found its row.
    void drivenValuesFollowTheirSurface_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("node");
        QTest::addColumn<int>("row");
        // "row" is where the surface of that name stands after the change. Dropping C first turns
        // A B C into C A B, which puts A at 1; inserting D first puts C at 3.
        QTest::newRow("rows moved by a drop") << "drop C first" << "A" << 1;
        QTest::newRow("a row removed above") << "remove A" << "C" << 1;
        QTest::newRow("a row inserted above") << "insert D first" << "C" << 3;
        QTest::newRow("renamed") << "rename B to E" << "E" << 1;
        QTest::newRow("renamed and undone") << "rename B to E, undo" << "B" << 1;
        QTest::newRow("renamed while a preset holds the name: the renamed node")
            << "preset B, rename B to E" << "E" << 1;
        // The kept node belongs to the preset alone, so -1 stands for no row at all: the value
        // must change no surface.
        QTest::newRow("renamed while a preset holds the name: the kept node")
            << "preset B, rename B to E" << "B" << -1;
        QTest::newRow("a name passed on: its new surface") << "rename A to D, C to A" << "A" << 2;
        QTest::newRow("a name passed on: the surface that gave it") << "rename A to D, C to A" << "D" << 0;
        // A B C becomes D B C, then C D B, then A D B. Row 0 is where the node now called "D" last
        // found its surface, and it holds a surface named "A" by now. The value for "D" has to
        // land in row 1.
        QTest::newRow("a name passed on to the row the giver was found at")
            << "rename A to D, drop C first, rename it A" << "D" << 1;
    }

    void drivenValuesFollowTheirSurface()
    {
        QFETCH(QString, change);
        QFETCH(QString, node);
        QFETCH(int, row);
        Document document;
        for (const char *name : {"A", "B", "C"})
            insertSurface(document, new Quad, name);
        if (change.startsWith("preset B")) {
            Preset preset;
            preset.name = "P";
            preset.setSurfaces(QVector<Surface *>{document.surfaceAt(1)});
            document.presetModel()->insertPreset(0, preset);
        }
        // Every node driven once, so that each has found its row.
        double level = 0.5;
        for (const char *name : {"A", "B", "C"}) {
            // The levels are 0.6, 0.7 and 0.8, well away from the 0.25 sent later, so a value in
            // the wrong place stands out.
            level += 0.1;
            send(nodeOf(document, name, "opacity"), level);
        }

        // Moves a row the way the user does, through the mime data of a drag. The data is made
        // anew for each drop because it describes the row as it is at that moment.
        auto drop = [&document](int from, int to) {
            document.setProperty("dropParentGroupIdx", -1);
            const std::unique_ptr<QMimeData> data(document.mimeData({document.index(from)}));
            QVERIFY(document.dropMimeData(data.get(), Qt::MoveAction, to, 0, QModelIndex()));
        };
        if (change == "drop C first") {
            drop(2, 0);
        } else if (change == "remove A") {
            document._removeSurface(0, true);
        } else if (change == "insert D first") {
            insertSurface(document, new Quad, "D", 0);
        } else if (change.endsWith("rename B to E") || change.endsWith("undo")) {
            // This branch serves three changes: the plain rename, the one with a preset holding
            // "B", whose preset was added above, and the one that is undone.
            document.setName(1, "E");
            if (change.endsWith("undo"))
                document.undoStack()->undo();
        } else if (change == "rename A to D, drop C first, rename it A") {
            document.setName(0, "D");
            drop(2, 0);
            QCOMPARE(document.surfaceAt(0)->name(), QString("C"));
            document.setName(0, "A");
            QCOMPARE(document.surfaceAt(1)->name(), QString("D"));
        } else if (change == "rename A to D, C to A") {
            document.setName(0, "D");
            document.setName(2, "A");
            QCOMPARE(document.surfaceAt(2)->name(), QString("A"));
        }

        // Recorded by row after the change, so that moved rows do not count as altered. Where
        // "row" is -1 no row matches below, and each of them has to keep its alpha.
        QVector<double> before;
        for (int r = 0; r < document.rowCount(); ++r)
            before << document.surfaceAt(r)->modulationColor().alphaF();
        send(nodeOf(document, node, "opacity"), 0.25);
        for (int r = 0; r < document.rowCount(); ++r) {
            const double alpha = document.surfaceAt(r)->modulationColor().alphaF();
            if (r == row)
                QVERIFY2(std::abs(alpha - 0.25) <= 1.0 / 255.0, qPrintable(QString::number(alpha)));
            else
                QCOMPARE(alpha, before.at(r));
        }
    }

    // A value driven through a mapping reaches its surface, and the change
    // is written back into the nodes the surface's name leads to (those of
    // the driven node's surface, also when the value came through the
    // selection node), whatever else the surface's kind shows it in; the
    // other surfaces' nodes keep what they showed.
    void drivenValuesAreWrittenBackIntoTheirSurfacesNodes_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("driven");
        QTest::addColumn<QString>("surface");
        QTest::newRow("a quad's own node") << "quad" << "" << "B" << "B";
        QTest::newRow("a fixture's node, luminosity too") << "fixture" << "" << "B" << "B";
        QTest::newRow("the selection node") << "quad" << "select B" << "selected" << "B";
        QTest::newRow("the selection node, a fixture") << "fixture" << "select B" << "selected" << "B";
        QTest::newRow("a renamed surface") << "quad" << "rename B to E" << "E" << "E";
        QTest::newRow("rows moved") << "quad" << "remove A" << "B" << "B";
    }

    void drivenValuesAreWrittenBackIntoTheirSurfacesNodes()
    {
        QFETCH(QString, kind);
        QFETCH(QString, change);
        QFETCH(QString, driven);
        QFETCH(QString, surface);
        Document document;
        insertSurface(document, new Quad, "A");
        // The cast gives both branches of the conditional one type; Fixture and Quad pointers have
        // none in common by themselves.
        insertSurface(document, kind == "fixture" ? static_cast<Surface *>(new Fixture) : new Quad, "B");
        insertSurface(document, new Quad, "C");
        for (int row = 0; row < 3; ++row)
            document._setOpacity(row, 0.1 * (row + 1));
        // Unlike the tests that use send(), this one takes the whole way from a channel of a
        // device through the mapping table into the node.
        TestDevice device("driver", 3, 0);
        device.open();
        device.start();
        MappingTable *table = document.mappingTable();
        Channel *channel = device.channel("real/1");
        // Every surface's opacity driven once, so that each node found its row.
        std::vector<Channel *> others;
        for (const char *name : {"A", "B", "C"}) {
            Channel *other = device.channel(std::string("real/") + name);
            MappingSettings settings;
            settings.channelInfos = ChannelInfos(*other);
            table->setMapping(nodeOf(document, name, "opacity"), settings);
            // These levels differ from the 0.1, 0.2 and 0.3 set before and from the 0.8 driven
            // later, so no step can pass by finding its value already there.
            other->setDouble(name[0] == 'B' ? 0.45 : 0.35);
            others.push_back(other);
        }
        // The way in has two steps: the device is triggered first, then the table applies what is
        // pending. Without the second the nodes would not have been driven yet.
        ControlDeviceRegistry::instance()->triggerAllDevices();
        table->applyPendingValues();

        if (change == "select B") {
            document.selectionModel()->select(document.index(1, 0), QItemSelectionModel::ClearAndSelect);
        } else if (change == "rename B to E") {
            document.setName(1, "E");
        } else if (change == "remove A") {
            document._removeSurface(0, true);
        }
        // The controller's lookup does not cover the selection node, so that one is taken from the
        // registry.
        ControlNode *drivenSurface = driven == "selected"
            ? document.controlNodeRegistry()->findNode("/surfaces/selected")
            : document.surfaceController()->surfaceNode(driven);
        QVERIFY(drivenSurface);
        MappingSettings settings;
        settings.channelInfos = ChannelInfos(*channel);
        table->setMapping(drivenSurface->findMappableNode("opacity"), settings);
        // Looked up after the change, because removing "A" moves "B" up to row 0.
        const int row = document.surfaceIndexByName(surface);
        QVERIFY(row >= 0);
        // Kept by name and not by row, as it is compared with nodes, and those are found by name.
        QMap<QString, double> shown;
        for (int r = 0; r < document.rowCount(); ++r) {
            const QString name = document.surfaceAt(r)->name();
            shown[name] = nodeOf(document, name, "opacity")->currentValue().doubleValue;
        }

        channel->setDouble(0.8);
        ControlDeviceRegistry::instance()->triggerAllDevices();
        table->applyPendingValues();
        const double alpha = document.surfaceAt(row)->modulationColor().alphaF();
        // Colours keep 8 bits a component.
        QVERIFY2(std::abs(alpha - 0.8) <= 1.0 / 255.0, qPrintable(QString::number(alpha)));
        // The node must show the stored alpha, not the 0.8 it was sent. For the selection node
        // this is the surface's own node, which nobody drove.
        QCOMPARE(nodeOf(document, surface, "opacity")->currentValue().doubleValue, alpha);
        MappableControlNode *luminosity = nodeOf(document, surface, "fixtureLuminosity");
        QCOMPARE(bool(luminosity), kind == "fixture");
        if (luminosity)
            QCOMPARE(luminosity->currentValue().doubleValue, alpha);
        for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
            if (it.key() != surface)
                QCOMPARE(nodeOf(document, it.key(), "opacity")->currentValue().doubleValue, it.value());
        }
        // The mappings go before the device is closed, so none is left on a closed channel.
        table->clear();
        device.close();
    }

    // A name given up (its surface renamed or removed) and then taken by a
    // surface that arrives gets a node of its own: values driven through it
    // reach the new surface, and changes of either surface reach only its
    // own nodes.
    void aNameGivenUpGetsANodeOfItsOwn_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("renamed away") << "rename";
        QTest::newRow("removed") << "remove";
    }

    void aNameGivenUpGetsANodeOfItsOwn()
    {
        QFETCH(QString, change);
        Document document;
        SurfaceController *controller = document.surfaceController();
        for (const char *name : {"A", "B"})
            insertSurface(document, new Quad, name);
        // Arriving above A: the next row's node is at hand then.
        insertSurface(document, new Quad, "X", 0);
        ControlNode *given = controller->surfaceNode("A");
        QVERIFY(given);
        if (change == "rename") {
            // "A" is in row 1, since "X" arrived above it. No preset holds the name, so the rename
            // relabels the same node, and "given" is now found as "D".
            document.setName(1, "D");
            QCOMPARE(controller->surfaceNode("D"), given);
        } else {
            document._removeSurface(1, true);
        }
        QVERIFY(!controller->surfaceNode("A"));
        // The row is taken from the result, as the name may have landed somewhere other than
        // before.
        const int row = insertSurface(document, new Quad, "A");
        QCOMPARE(document.surfaceAt(row)->name(), QString("A"));
        ControlNode *taken = controller->surfaceNode("A");
        QVERIFY(taken);
        // After a rename this compares two live nodes. After a removal there is no "D", and the
        // lookup gives null.
        QVERIFY(taken != controller->surfaceNode("D"));

        QVector<double> before;
        for (int r = 0; r < document.rowCount(); ++r)
            before << document.surfaceAt(r)->modulationColor().alphaF();
        send(nodeOf(document, "A", "opacity"), 0.25);
        for (int r = 0; r < document.rowCount(); ++r) {
            const double alpha = document.surfaceAt(r)->modulationColor().alphaF();
            if (r == row)
                QVERIFY2(std::abs(alpha - 0.25) <= 1.0 / 255.0, qPrintable(QString::number(alpha)));
            else
                QCOMPARE(alpha, before.at(r));
        }
        // What "A" shows is kept here, so that the change to "D" below can be seen to leave it
        // alone.
        const double shownByA = nodeOf(document, "A", "opacity")->currentValue().doubleValue;
        QCOMPARE(shownByA, document.surfaceAt(row)->modulationColor().alphaF());
        if (change == "rename") {
            const int renamed = document.surfaceIndexByName("D");
            document._setOpacity(renamed, 0.5);
            QCOMPARE(nodeOf(document, "D", "opacity")->currentValue().doubleValue,
                document.surfaceAt(renamed)->modulationColor().alphaF());
            QCOMPARE(nodeOf(document, "A", "opacity")->currentValue().doubleValue, shownByA);
        }
    }

    // A driven value is written into the document and the document's answer
    // comes back into the nodes, once, with the value stored; the nodes the
    // value does not move (the other coordinate, which the write stored
    // after a trip through node units, the position under a corner move,
    // the line and light nodes under a value of their own) hear nothing. A
    // later change of the document reaches them all again.
    void drivingTellsTheNodesItMoves_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<std::string>("driven");
        QTest::addColumn<double>("value");
        QTest::addColumn<QStringList>("told");
        QTest::addColumn<QStringList>("silent");
        QTest::newRow("x") << "quad" << std::string("x") << 0.5 << QStringList{"x"} << QStringList{"y"};
        QTest::newRow("y") << "quad" << std::string("y") << 0.5 << QStringList{"y"} << QStringList{"x"};
        QTest::newRow("opacity") << "quad" << std::string("opacity") << 0.5 << QStringList{"opacity"}
                                 << QStringList{"x", "y", "red"};
        // The rotation comes back as the 300 that was sent, although the surface may hold the same
        // angle in another form.
        QTest::newRow("a folded rotation") << "quad" << std::string("rot") << 300.0 << QStringList{"rot"}
                                           << QStringList{"x", "y", "scale"};
        // The "told" list is empty because nothing is claimed about the corner's own node; the row
        // is about the position nodes staying silent.
        QTest::newRow("a corner") << "quad" << std::string("handles/2/x") << 0.9 << QStringList{}
                                  << QStringList{"x", "y"};
        // Here the driven node is itself in the "silent" list: a slot's node already shows the
        // value it was sent, so no report follows. The light row below works the same way.
        QTest::newRow("an animation slot") << "lines" << std::string("animSlot1/speed") << 0.5 << QStringList{}
                                           << QStringList{"animSlot1/speed", "animSlot2/speed", "lineBlur"};
        QTest::newRow("a light") << "3d" << std::string("lights/0/distance") << 2.5 << QStringList{}
                                 << QStringList{"lights/0/distance", "lights/0/latitude"};
    }

    void drivingTellsTheNodesItMoves()
    {
        QFETCH(QString, kind);
        QFETCH(std::string, driven);
        QFETCH(double, value);
        QFETCH(QStringList, told);
        QFETCH(QStringList, silent);
        Document document;
        document._setStageSize(800, 600);
        Surface *surface = kind == "lines" ? static_cast<Surface *>(new LineContainer(QString()))
            : kind == "3d"                 ? static_cast<Surface *>(new Surface3D)
                                           : new Quad;
        insertSurface(document, surface, "S");
        // Gives the container two lines, so the slot settings have something to act on.
        if (kind == "lines")
            document._setLineContainerLines(0, {QLineF(0.1, 0.0, 0.1, 0.5), QLineF(0.2, 0.0, 0.2, 0.5)});
        std::vector<std::unique_ptr<FeedbackCounter>> toldCounters;
        std::vector<std::unique_ptr<FeedbackCounter>> silentCounters;
        for (const QString &path : told) {
            QVERIFY2(nodeOf(document, "S", path.toStdString()), qPrintable(path));
            // The counters are attached before the value is sent and after the setup, so they
            // start at 0 and hear the one driven write.
            toldCounters.push_back(std::make_unique<FeedbackCounter>(nodeOf(document, "S", path.toStdString())));
        }
        for (const QString &path : silent) {
            QVERIFY2(nodeOf(document, "S", path.toStdString()), qPrintable(path));
            silentCounters.push_back(std::make_unique<FeedbackCounter>(nodeOf(document, "S", path.toStdString())));
        }

        send(nodeOf(document, "S", driven), value);
        // Exactly once, not at least once: a second report would go out to the mapped controls as
        // well.
        for (int i = 0; i < told.size(); ++i)
            QVERIFY2(toldCounters[std::size_t(i)]->count == 1, qPrintable(told.at(i)));
        for (int i = 0; i < silent.size(); ++i)
            QVERIFY2(silentCounters[std::size_t(i)]->count == 0, qPrintable(silent.at(i)));
        if (driven == "rot")
            QCOMPARE(toldCounters.front()->last.doubleValue, 300.0);

        // The document moves on its own: the silent nodes follow it again.
        if (kind == "lines") {
            // Changes what the silent nodes of this kind show: speed[0] and speed[1] belong to
            // "animSlot1" and "animSlot2", and blur to "lineBlur". A path added to a "silent" list
            // needs its change in one of these branches, or the check below fails.
            LineContainerSettings settings = static_cast<LineContainer *>(surface)->settings();
            settings.speed[0] = 0.75;
            settings.speed[1] = 0.25;
            settings.blur = 0.5f;
            document._setLinesSettings(0, settings);
        } else if (kind == "3d") {
            document._setSurface3DLightDistance(0, 0, 3.0f);
            document._setSurface3DLightLatitude(0, 0, 30.0f);
        } else {
            document._setPosition(0, QPointF(0.125, 0.375));
            document._setOpacity(0, 0.2);
            document._setRed(0, 0.4);
            document._setScale(0, 2.0);
        }
        // One report or more is enough here. The point is that the silence ended with the driven
        // write.
        for (int i = 0; i < silent.size(); ++i)
            QVERIFY2(silentCounters[std::size_t(i)]->count >= 1, qPrintable(silent.at(i)));
        if (kind == "quad") {
            double y = 0.0;
            // The conversion can fail when a stage side is 0, so its result is checked before y is
            // used.
            QVERIFY(document.surfaceController()->stageToNodeY(0.375, &y));
            QVERIFY(std::abs(nodeOf(document, "S", "y")->currentValue().doubleValue - y) < 1e-9);
        }
    }

    // What a driven value leaves alone is the driven surface's: a surface
    // that another one drags along while the value is written (a listener of
    // the document moving it) has every node told.
    void aSurfaceMovedAlongIsToldInFull()
    {
        Document document;
        document._setStageSize(800, 600);
        insertSurface(document, new Quad, "A");
        insertSurface(document, new Quad, "B");
        QObject context;
        // Only row 0 drags the other one along. The write to row 1 sends the same kind of change
        // again, and without this condition the listener would call itself without end.
        onSurfaceChange(&document, SurfaceField::X, &context, [&document](int row) {
            if (row == 0)
                document._setPosition(1, document.surfaceAt(0)->position() + QPointF(0.0, 0.25));
        });
        FeedbackCounter y(nodeOf(document, "A", "y"));
        FeedbackCounter followerX(nodeOf(document, "B", "x"));
        FeedbackCounter followerY(nodeOf(document, "B", "y"));
        send(nodeOf(document, "A", "x"), 0.5);
        // The silence is for the driven surface's own "y". "B" has both nodes told once: "x" with
        // 0.5, as it was put at the same X, and "y" with the offset of 0.25.
        QCOMPARE(y.count, 0);
        QCOMPARE(followerX.count, 1);
        QCOMPARE(followerY.count, 1);
        QVERIFY(std::abs(followerX.last.doubleValue - 0.5) < 1e-9);
        QVERIFY(std::abs(followerY.last.doubleValue - 0.25) < 1e-9);
    }

    // A change made in the program (a typed field, its undo and redo) is
    // written into the node and sent to its mappings once each time.
    void documentChangesAreFedBackOnce()
    {
        Document document;
        insertSurface(document, new Quad, "S");
        insertSurface(document, new Quad, "T");
        MappableControlNode *opacity = nodeOf(document, "S", "opacity");
        FeedbackCounter counter(opacity);
        FeedbackCounter neighbour(nodeOf(document, "T", "opacity"));
        const double start = document.surfaceAt(0)->modulationColor().alphaF();
        // The undoable setter, in contrast to _setOpacity: it adds one step, which is then undone
        // and redone.
        document.setOpacity(QVector<int>{0}, 0.4);
        QCOMPARE(document.undoStack()->count(), 1);
        // Kept as stored, since 0.4 is rounded in the colour. The reports and the redo are
        // compared with this value, not with 0.4 itself.
        const double typed = document.surfaceAt(0)->modulationColor().alphaF();
        QVERIFY(std::abs(typed - 0.4) <= 1.0 / 255.0);
        QCOMPARE(counter.count, 1);
        QCOMPARE(counter.last.doubleValue, typed);
        document.undoStack()->undo();
        // The counts run 1, 2, 3: the typed change, its undo and its redo each report once, and
        // the neighbour hears none of them.
        QCOMPARE(counter.count, 2);
        QCOMPARE(opacity->currentValue().doubleValue, start);
        document.undoStack()->redo();
        QCOMPARE(counter.count, 3);
        QCOMPARE(opacity->currentValue().doubleValue, typed);
        QCOMPARE(neighbour.count, 0);
    }

    // The node of a removed surface stays as long as a preset holds the name. Removing that preset
    // afterwards has to take the node away, since no later change of the surfaces would do it.
    void removingThePresetOfAGoneSurfacePrunesItsNode()
    {
        Document document;
        insertSurface(document, new Quad, "Q");
        Preset preset;
        preset.name = "P";
        preset.setSurfaces(QVector<Surface *>{document.surfaceAt(0)});
        document.presetModel()->insertPreset(0, preset);
        document._removeSurface(0, true);
        QVERIFY(document.surfaceController()->surfaceNode("Q"));
        document.presetModel()->removePreset(0);
        QVERIFY(!document.surfaceController()->surfaceNode("Q"));
    }
};

KORVALITE_TEST_MAIN(TestSurfaceController)
#include "tst_surfacecontroller.moc"
