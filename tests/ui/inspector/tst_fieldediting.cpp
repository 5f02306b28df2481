/*
 * Drives the input-transform and handle fields of the inspector through a real main window and
 * checks what reaches the document: corner coordinates, rotation and the number of undo steps. One
 * window serves the whole run, so init() empties the document, restores the 16:9 stage and clears
 * the undo stack before each test row. A test then adds a surface, selects it, types or steps a
 * field, and reads the result back from the surface. The add and select helpers clear the undo
 * stack too, so the counts checked later cover only edits made after them. Expected values are
 * worked out in input-scene units and compared with normalised corners.
 */
#include "core/geometry.h"
#include "document/document.h"
#include "editor/graphicsscene.h"
#include "editor/graphicssceneuv.h"
#include "editor/graphicsview.h"
#include "editor/items/graphicsquaditem.h"
#include "editor/items/surfacehandle.h"
#include "surfaces/quad.h"
#include "surfaces/quadline.h"
#include "tests/support/documentfixture.h"
#include "tests/support/manualclock.h"
#include "tests/support/testmain.h"
#include "tests/support/windowhelpers.h"
#include "tests/ui/inspector/surfacelistfixture.h"
#include "tests/support/screenshots.h"
#include "ui/inspector/surfacewidget.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QDir>
#include <QtGui/QScreen>
#include <QtWidgets/QUndoStack>

#include <cmath>
#include <memory>

namespace {

// The scene size that the literal numbers in the tests rest on, such as 280, 640 and 720. Its
// shape must stay 16:9 to agree with the media ratio set in init(); another size means recomputing
// those literals.
const QSizeF kInputStage(1280, 720);

// Compares each axis on its own, with the tolerance included, so two points may lie slightly
// further apart than the tolerance along a diagonal. Callers pass 1e-9 mostly for normalised
// corners and 1e-6 mostly for scene points, whose numbers are hundreds of times larger.
bool near(const QPointF &a, const QPointF &b, double tolerance = 1e-6)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}

// Used for failure messages only. Twelve significant digits are enough to make a deviation near
// the tightest tolerance visible in normalised coordinates.
QString text(const QPointF &p)
{
    return QStringLiteral("(%1, %2)").arg(p.x(), 0, 'g', 12).arg(p.y(), 0, 'g', 12);
}

QString text(const QPolygonF &polygon)
{
    QStringList points;
    for (const QPointF &p : polygon)
        points << text(p);
    return points.join(QLatin1Char(' '));
}

// Input corners with corner 3 at `corner3` (top left on screen, v growing
// upwards): a rectangle of the given normalised size.
QPolygonF rectangleFromCorner3(const QPointF &corner3, double width, double height)
{
    // The order is bottom left, bottom right, top right, top left, so corner 1 is diagonally
    // opposite corner 3. With corner 3 at (0.2, 0.9), width 0.3 and height 0.4 the corners are
    // (0.2, 0.5), (0.5, 0.5), (0.5, 0.9) and (0.2, 0.9).
    return QPolygonF({corner3 + QPointF(0, -height), corner3 + QPointF(width, -height), corner3 + QPointF(width, 0),
        corner3});
}

// On this stage the unit square covers 720 by 720 units, centred horizontally, and v is flipped: x
// = 280 + 720 * u and y = 720 * (1 - v). Corner (0.2, 0.9) therefore lands at (424, 72).
QPointF toScene(const QPointF &normalized)
{
    return normalizedToScenePoint(normalized, kInputStage, true);
}

} // namespace

// Qt Test calls each slot once per row of the _data slot with the same name, with init() before
// every row. Rows therefore share the window but no surfaces, and a test must put back any widget
// setting that init() does not reset.
class TestFieldEditing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        m_window = std::make_unique<MainWindow>();
        m_window->resize(1600, 1000);
        m_window->show();
        // The tests send keys and move focus, which needs a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_panel = m_window->surfaceWidget();
        QVERIFY(m_panel);
    }

    // Destroys the window while the application object still exists. m_panel points into that
    // window and must not be used after this.
    void cleanupTestCase() { m_window.reset(); }

    void init()
    {
        Document *document = m_window->document();
        document->selectionModel()->clearSelection();
        // Removal works on the selection, so row 0 is selected afresh in every round until no row
        // is left. QVERIFY returns from init() when a removal fails, which also keeps the loop
        // from running forever.
        while (document->rowCount() > 0) {
            document->selectionModel()->select(document->index(0), QItemSelectionModel::ClearAndSelect);
            QVERIFY(document->removeSelectedSurfaces());
        }
        // The ratio has to be set again for every row because fieldsFollowTheStageShape() ends on
        // a 4:3 stage. The comparison below stops the test early if the view does not report the
        // size on which the expected numbers depend.
        document->_setMediaRatio(true, 16, 9);
        m_window->uvScene()->setStageRect(QRectF(QPointF(0, 0), kInputStage));
        QCOMPARE(m_window->uvView()->sceneStageRect(true).size(), kInputStage);
        document->undoStack()->clear();
        // An invalid QVariant removes a dynamic property, so the scene choice made by an earlier
        // handle test does not carry over.
        m_panel->handlePropertiesWidget->setProperty("uvMode", QVariant());
        // Takes the focus out of whichever field the preceding test used. A focused field keeps
        // its old text when the document changes, which would spoil the values read next.
        m_panel->setFocus(Qt::OtherFocusReason);
    }

    // The fields show corner 3 of the input polygon in input-scene units.
    void showsCorner3_data()
    {
        QTest::addColumn<QPointF>("corner3");
        QTest::addColumn<QPointF>("shown");
        // Both rows follow from the stage mapping: u = 0.5 gives 280 + 360 = 640 and v = 0 gives
        // the bottom edge, 720; u = 0 gives 280 and v = 1 gives the top edge, 0.
        QTest::newRow("bottom centre") << QPointF(0.5, 0) << QPointF(640, 720);
        QTest::newRow("top left of the unit square") << QPointF(0, 1) << QPointF(280, 0);
    }
    void showsCorner3()
    {
        QFETCH(QPointF, corner3);
        QFETCH(QPointF, shown);
        const int row = addQuad(rectangleFromCorner3(corner3, 0.25, 0.5));
        select({row});
        QCOMPARE(m_panel->positionX->value(), shown.x());
        QCOMPARE(m_panel->positionY->value(), shown.y());
        // Sizes scale by the stage height on both axes, not by its width: 0.25 becomes 180 and 0.5
        // becomes 360.
        QCOMPARE(m_panel->sizeWidth->value(), 0.25 * 720);
        QCOMPARE(m_panel->sizeHeight->value(), 0.5 * 720);
        // Filling the fields from the document must not count as an edit.
        QCOMPARE(m_window->document()->undoStack()->count(), 0);
    }

    // A typed position moves the whole input polygon: corner 3 lands on the
    // typed point, the others keep their offsets from it. One undo step.
    void typedPositionMovesCorner3()
    {
        Document *document = m_window->document();
        const QPolygonF before = rectangleFromCorner3(QPointF(0.2, 0.9), 0.3, 0.4);
        const int row = addQuad(before);
        select({row});
        typeIntoSpinBox(m_panel->positionX, QStringLiteral("500"));
        typeIntoSpinBox(m_panel->positionY, QStringLiteral("100"));
        const QPolygonF after = document->surfaceAt(row)->uvs();
        // The inverse of the stage mapping: (500, 100) becomes ((500 - 280) / 720, 1 - 100 / 720),
        // about (0.3056, 0.8611).
        const QPointF target = scenePointToNormalized(QPointF(500, 100), kInputStage, true);
        QVERIFY2(near(after.at(3), target, 1e-9), qPrintable(text(after)));
        // Comparing offsets from corner 3 rather than absolute corners proves that the polygon was
        // moved without being stretched or turned.
        for (int i = 0; i < 4; ++i)
            QVERIFY2(near(after.at(i) - after.at(3), before.at(i) - before.at(3), 1e-9), qPrintable(text(after)));
                // The keystrokes came within the merge window: one step, undone whole.
        QCOMPARE(document->undoStack()->count(), 1);
        document->undoStack()->undo();
        QVERIFY2(near(document->surfaceAt(row)->uvs().at(3), before.at(3), 1e-9),
            qPrintable(text(document->surfaceAt(row)->uvs())));
    }

    // Return in a field the user did not change edits nothing: the field
    // shows the document's value rounded to its decimals, and that rounded
    // value must not move the surface.
    void returnInAnUntouchedFieldEditsNothing_data()
    {
        // The names are the object names of the spin boxes, which the test looks up with
        // findChild(); a name that matches no box fails at the QVERIFY there.
        QTest::addColumn<QString>("field");
        for (const char *name : {"positionX", "positionY", "sizeWidth", "sizeHeight", "rotation"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void returnInAnUntouchedFieldEditsNothing()
    {
        QFETCH(QString, field);
        Document *document = m_window->document();
        // Corners whose input-scene numbers do not end on the second decimal.
        const int row = addQuad(rectangleFromCorner3(QPointF(0.2001234, 0.9004321), 0.3000567, 0.4000891));
        // The value is already representable in single precision, so the comparison at the end is
        // not disturbed by a float conversion. It has to be set before select(), which clears the
        // undo stack and with it any step this call leaves.
        document->setRotationUv(row, double(float(12.345678)));
        select({row});
        const QPolygonF before = document->surfaceAt(row)->uvs();
        auto *box = m_panel->findChild<QDoubleSpinBox *>(field);
        QVERIFY(box);
        box->setFocus(Qt::OtherFocusReason);
        // The x field, for example, stands for 280 + 720 * 0.2001234 = 424.088848 but can show
        // only a rounded number. Committing the shown 424.09 would shift the polygon by about
        // 0.001 units and add an undo step.
        QTest::keyClick(box, Qt::Key_Return);
        saveScreen(QStringLiteral("fieldediting-return-%1").arg(field));
        QCOMPARE(document->undoStack()->count(), 0);
        QCOMPARE(document->surfaceAt(row)->uvs(), before);
        QCOMPARE(document->surfaceAt(row)->rotationUv(), double(float(12.345678)));
    }

    // A stage of another shape (16:9 media replacing a 4:3 stage) changes
    // the input-scene numbers of every surface: the fields show the new ones
    // at once, and Return in them moves nothing; a field that had the focus
    // meanwhile keeps what it showed, and its Return moves nothing either.
    void fieldsFollowTheStageShape_data()
    {
        QTest::addColumn<QString>("field");
        for (const char *name : {"positionX", "sizeWidth"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void fieldsFollowTheStageShape()
    {
        QFETCH(QString, field);
        Document *document = m_window->document();
        const QSizeF fourByThree(960, 720);
        document->_setMediaRatio(true, 4, 3);
        QCOMPARE(m_window->uvView()->sceneStageRect(true).size(), fourByThree);
        const QPolygonF before = rectangleFromCorner3(QPointF(0.25, 0.75), 0.5, 0.5);
        const int row = addQuad(before);
        select({row});
        // Confirms that the panel starts from the 4:3 numbers, so that the checks after the switch
        // prove an update.
        QCOMPARE(m_panel->positionX->value(), normalizedToScenePoint(before.at(3), fourByThree, true).x());
        auto *box = m_panel->findChild<QDoubleSpinBox *>(field);
        QVERIFY(box);

        document->_setMediaRatio(true, 16, 9);
        QCOMPARE(m_window->uvView()->sceneStageRect(true).size(), kInputStage);
        // Corner 3 at (0.25, 0.75) now shows as (460, 180). Both sizes stay at 360 because the two
        // stages are equally high; only the horizontal position depends on the stage width.
        const QPointF corner = toScene(before.at(3));
        QCOMPARE(m_panel->positionX->value(), corner.x());
        QCOMPARE(m_panel->positionY->value(), corner.y());
        QCOMPARE(m_panel->sizeWidth->value(), 0.5 * 720);
        QCOMPARE(m_panel->sizeHeight->value(), 0.5 * 720);
        box->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(box, Qt::Key_Return);
        saveScreen(QStringLiteral("fieldediting-stage-%1").arg(field));
        QCOMPARE(document->undoStack()->count(), 0);
        QCOMPARE(document->surfaceAt(row)->uvs(), before);

        // Back to 4:3 with the field focused.
        document->_setMediaRatio(true, 4, 3);
        // The box still has the focus from the step above, so it holds a number of the 16:9 stage
        // while the scene is 4:3 again. Taking that number as input would move or resize the
        // surface.
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(document->undoStack()->count(), 0);
        QCOMPARE(document->surfaceAt(row)->uvs(), before);
    }

    // Spin steps merge into one undo step when at most 200 ms apart.
    void spinStepsMergeByTime_data()
    {
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<int>("steps");
        // The rows sit on both sides of the limit: a gap of exactly 200 ms still merges, one
        // millisecond more starts a second step.
        QTest::newRow("199 ms apart") << 199 << 1;
        QTest::newRow("200 ms apart") << 200 << 1;
        QTest::newRow("201 ms apart") << 201 << 2;
    }
    void spinStepsMergeByTime()
    {
        QFETCH(int, gapMs);
        QFETCH(int, steps);
        Document *document = m_window->document();
        const int row = addQuad(rectangleFromCorner3(QPointF(0.2, 0.9), 0.3, 0.4));
        select({row});
        // Takes the place of real time for the gaps, so the result does not depend on how fast the
        // machine runs. It must exist before the first key press, since that press starts the
        // merge window.
        ManualClock clock;
        const double start = m_panel->positionX->value();
        m_panel->positionX->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(m_panel->positionX, Qt::Key_Up);
        clock.advanceMs(gapMs);
        QTest::keyClick(m_panel->positionX, Qt::Key_Up);
        QCOMPARE(m_panel->positionX->value(), start + 2);
        // One Up key adds 1 unit, so two take corner 3 from x = 424 to x = 426. The position must
        // arrive whole whether the steps merged or not.
        QCOMPARE(toScene(document->surfaceAt(row)->uvs().at(3)).x(), start + 2);
        QCOMPARE(document->undoStack()->count(), steps);
        // The same rule for the rotation field.
        document->undoStack()->clear();
        // No time passes between the last position step and the first rotation step. Clearing the
        // stack before this leaves no earlier command to merge with, so the count covers the
        // rotation alone.
        m_panel->rotation->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(m_panel->rotation, Qt::Key_Up);
        clock.advanceMs(gapMs);
        QTest::keyClick(m_panel->rotation, Qt::Key_Up);
        // Two steps of 0.1 degrees from zero, stored in single precision.
        QCOMPARE(document->surfaceAt(row)->rotationUv(), double(float(0.2)));
        QCOMPARE(document->undoStack()->count(), steps);
    }

    // The rotation reaches the document in single precision.
    void rotationInSinglePrecision()
    {
        Document *document = m_window->document();
        const int row = addQuad(rectangleFromCorner3(QPointF(0.2, 0.9), 0.3, 0.4));
        select({row});
        // With a single decimal the field could not hold 30.05 and would round it before the
        // document saw it.
        m_panel->rotation->setDecimals(2);
        typeIntoSpinBox(m_panel->rotation, QStringLiteral("30.05"));
        // Guards the test itself: with a number that float represents exactly, such as 30.5, the
        // comparisons below would pass without any conversion to single precision.
        QVERIFY(double(float(30.05)) != 30.05);
        QCOMPARE(document->surfaceAt(row)->rotationUv(), double(float(30.05)));
        QCOMPARE(document->index(row).data(Document::RotationUvRole).toDouble(), double(float(30.05)));
        // The panel outlives this test, so the decimals go back to 1. That rounds the shown 30.05
        // and would emit a value change, which the panel could take for an edit; the blocker holds
        // the signal back.
        const QSignalBlocker blocker(m_panel->rotation);
        m_panel->rotation->setDecimals(1);
    }

    // With two surfaces selected the fields change nothing.
    void twoSelectedChangeNothing_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("positionX") << QStringLiteral("positionX");
        QTest::newRow("sizeWidth") << QStringLiteral("sizeWidth");
        QTest::newRow("rotation") << QStringLiteral("rotation");
    }
    void twoSelectedChangeNothing()
    {
        QFETCH(QString, field);
        Document *document = m_window->document();
        const QPolygonF a = rectangleFromCorner3(QPointF(0.2, 0.9), 0.3, 0.4);
        const QPolygonF b = rectangleFromCorner3(QPointF(0.6, 0.8), 0.2, 0.2);
        const int rowA = addQuad(a);
        const int rowB = addQuad(b);
        select({rowA, rowB});
        auto *box = m_panel->findChild<QDoubleSpinBox *>(field);
        QVERIFY(box);
        // The number differs from what either surface would show in these fields, so an edit
        // applied to one or both of them would be noticed.
        typeIntoSpinBox(box, QStringLiteral("77"));
        QCOMPARE(document->undoStack()->count(), 0);
        QCOMPARE(document->surfaceAt(rowA)->uvs(), a);
        QCOMPARE(document->surfaceAt(rowB)->uvs(), b);
        QCOMPARE(document->surfaceAt(rowA)->rotationUv(), 0.0);
    }

    // The size fields move handle 1 of a quad to corner 3 plus the size
    // turned by the input rotation; the item commits its corners as one step.
    void sizeMovesHandle1_data()
    {
        QTest::addColumn<double>("degrees");
        QTest::newRow("upright") << 0.0;
        QTest::newRow("turned a quarter") << 90.0;
    }
    void sizeMovesHandle1()
    {
        QFETCH(double, degrees);
        Document *document = m_window->document();
        const int row = addQuad(rectangleFromCorner3(QPointF(0.2, 0.9), 0.3, 0.4));
        select({row});
        if (degrees != 0.0) {
            document->setRotationUv(row, degrees);
            QCOMPARE(document->surfaceAt(row)->rotationUv(), degrees);
            // Brings the fields up to date with the turned surface, because the expected target
            // below uses the height that the panel shows.
            m_panel->updateProperties();
        }
        // Drops any step left by setRotationUv(), so the single undo at the end reverts the typed
        // width and nothing else.
        document->undoStack()->clear();
        const QPolygonF before = document->surfaceAt(row)->uvs();
        const QPointF p3 = toScene(before.at(3));
        const double height = m_panel->sizeHeight->value();
        typeIntoSpinBox(m_panel->sizeWidth, QStringLiteral("300"));

        QTransform turn;
        turn.rotate(degrees);
        // Upright, corner 3 at (424, 72) and a height of 288 put handle 1 at (724, 360). Turned by
        // 90 degrees, QTransform maps the offset (300, h) to (-h, 300), so the width runs down the
        // screen and the height to the left.
        const QPointF target = p3 + turn.map(QPointF(300, height));
        const QPolygonF after = document->surfaceAt(row)->uvs();
        QVERIFY2(near(toScene(after.at(1)), target, 1e-6),
            qPrintable(text(toScene(after.at(1))) + QStringLiteral(" wanted ") + text(target)));
        QVERIFY2(near(after.at(3), before.at(3), 1e-9), qPrintable(text(after)));
        QCOMPARE(document->undoStack()->count(), 1);
        document->undoStack()->undo();
        QCOMPARE(document->surfaceAt(row)->uvs(), before);
    }

    // The size fields of a quad line: the field that shows the line's
    // length sets the length, the one that shows its thickness the
    // thickness, both about the line's centre.
    void quadLineThicknessAndLength()
    {
        Document *document = m_window->document();
        auto *line = new QuadLine;
        line->setUvs(QPolygonF({QPointF(0.1, 0.49), QPointF(0.9, 0.49), QPointF(0.9, 0.51), QPointF(0.1, 0.51)}));
        const int row = add(line);
        select({row});
        const QPolygonF before = document->surfaceAt(row)->uvs();
        const QPointF centreBefore = toScene(centre(before));
        // Corners 3 to 2 run along the line and corners 2 to 1 across it: 0.8 * 720 = 576 long and
        // 0.02 * 720 = 14.4 thick. The rounding to two decimals below matches what the fields can
        // show.
        const double length = QLineF(toScene(before.at(3)), toScene(before.at(2))).length();
        const double thickness = QLineF(toScene(before.at(2)), toScene(before.at(1))).length();
        QCOMPARE(m_panel->sizeWidth->value(), std::round(length * 100) / 100);
        QCOMPARE(m_panel->sizeHeight->value(), std::round(thickness * 100) / 100);

        // Two edits in a row show that each keeps the other's result: the length typed second must
        // leave the thickness at 30, and the centre must survive both.
        typeIntoSpinBox(m_panel->sizeHeight, QStringLiteral("30"));
        typeIntoSpinBox(m_panel->sizeWidth, QStringLiteral("400"));
        const QPolygonF after = document->surfaceAt(row)->uvs();
        QVERIFY2(std::abs(QLineF(toScene(after.at(2)), toScene(after.at(1))).length() - 30) < 1e-6,
            qPrintable(text(after)));
        QVERIFY2(std::abs(QLineF(toScene(after.at(3)), toScene(after.at(2))).length() - 400) < 1e-6,
            qPrintable(text(after)));
        QVERIFY2(near(toScene(centre(after)), centreBefore, 1e-6), qPrintable(text(after)));
        // The panel shows what was typed.
        m_panel->setFocus(Qt::OtherFocusReason);
        // The focus was moved away first because a field that has it keeps its own text, and the
        // check would then read back the typed characters instead of the document's values.
        m_panel->updateProperties();
        QCOMPARE(m_panel->sizeWidth->value(), 400.0);
        QCOMPARE(m_panel->sizeHeight->value(), 30.0);
    }

    // The handle fields move the one selected handle in the scene the handle
    // group names and commit the item's polygon on that side.
    void handleFieldsMoveSelectedHandle_data()
    {
        QTest::addColumn<bool>("uvMode");
        QTest::newRow("input scene") << true;
        QTest::newRow("output scene") << false;
    }
    void handleFieldsMoveSelectedHandle()
    {
        QFETCH(bool, uvMode);
        Document *document = m_window->document();
        auto *quad = new Quad(QString());
        quad->setUvs(rectangleFromCorner3(QPointF(0.2, 0.9), 0.3, 0.4));
        // The output corners differ from the input corners, so a commit to the wrong side changes
        // a polygon that is expected to stay as it was.
        quad->setPositions(QPolygonF({QPointF(-0.5, -0.5), QPointF(0.5, -0.5), QPointF(0.5, 0.5), QPointF(-0.5, 0.5)}));
        quad->setPosition(quad->center(false));
        const int row = add(quad);
        select({row});
        document->undoStack()->clear();

        // The cast gives both branches of the conditional the same pointer type. Each scene has
        // its own item for the surface, and the handle must be selected in the scene that the
        // uvMode property names.
        GraphicsScene *scene = uvMode ? static_cast<GraphicsScene *>(m_window->uvScene()) : m_window->positionScene();
        GraphicsQuadItem *item = quadItem(scene, row);
        QVERIFY(item);
        item->cornerHandle(2)->setSelected(true);
        // Had the selection not taken hold, the fields would do nothing and the failure further
        // down would point at the wrong place.
        QVERIFY(item->cornerHandle(2)->isSelected());
        m_panel->handlePropertiesWidget->setProperty("uvMode", uvMode);
        // A hidden field cannot take keyboard focus, so the group has to be visible before
        // anything is typed.
        m_panel->handlePropertiesWidget->show();

        const QPolygonF uvsBefore = document->surfaceAt(row)->uvs();
        const QPolygonF positionsBefore = quad->positions();
        const QPointF start = item->cornerHandle(2)->scenePos();
        {
            // The fields as the display would fill them.
            const QSignalBlocker bx(m_panel->hPositionX);
            const QSignalBlocker by(m_panel->hPositionY);
            // The signals are blocked because these calls only fill in the starting point;
            // unblocked, they could count as edits and add an undo step.
            m_panel->hPositionX->setValue(start.x());
            m_panel->hPositionY->setValue(start.y());
        }
        // Built from the value the field holds, already rounded to its decimals, and not from the
        // handle's exact position. The text with two decimals then stands for the same number, as
        // the 1e-9 comparison needs.
        const QPointF wanted(m_panel->hPositionX->value() + 25.5, m_panel->hPositionY->value());
        typeIntoSpinBox(m_panel->hPositionX, QString::number(wanted.x(), 'f', 2));
        QVERIFY2(near(item->cornerHandle(2)->scenePos(), wanted, 1e-9),
            qPrintable(text(item->cornerHandle(2)->scenePos()) + QStringLiteral(" wanted ") + text(wanted)));
        // The quad pointer is still read after insertion: the document works on this very object,
        // so its positions show the commit directly.
        const QPolygonF changed = uvMode ? document->surfaceAt(row)->uvs() : quad->positions();
        const QPolygonF unchanged = uvMode ? quad->positions() : document->surfaceAt(row)->uvs();
        QCOMPARE(unchanged, uvMode ? positionsBefore : uvsBefore);
        QVERIFY(changed != (uvMode ? uvsBefore : positionsBefore));
        // Ties the stored polygon to the item: entry 2, mapped into the scene, has to coincide
        // with handle 2.
        QVERIFY(near(scene->mapFromNormalized(changed.at(2)), item->cornerHandle(2)->scenePos(), 1e-6));
        QCOMPARE(document->undoStack()->count(), 1);
        document->undoStack()->undo();
        QCOMPARE(uvMode ? document->surfaceAt(row)->uvs() : quad->positions(), uvMode ? uvsBefore : positionsBefore);
    }

    // Without a selected handle the handle fields do nothing.
    void handleFieldsWithoutHandle()
    {
        Document *document = m_window->document();
        const int row = addQuad(rectangleFromCorner3(QPointF(0.2, 0.9), 0.3, 0.4));
        select({row});
        m_window->uvScene()->clearSelection();
        m_panel->handlePropertiesWidget->setProperty("uvMode", true);
        const QPolygonF before = document->surfaceAt(row)->uvs();
        // Adding 40 makes sure that the value really changes, since a spin box emits nothing when
        // it is set to the value it already has.
        m_panel->hPositionX->setValue(m_panel->hPositionX->value() + 40);
        QCOMPARE(document->surfaceAt(row)->uvs(), before);
        QCOMPARE(document->undoStack()->count(), 0);
    }

    // Checks nothing by itself; it scrolls the transform group into view and saves a picture of
    // the window.
    void screenshot()
    {
        const int row = addQuad(rectangleFromCorner3(QPointF(0.2, 0.9), 0.3, 0.4));
        select({row});
        m_panel->surfaceScrollArea->ensureWidgetVisible(m_panel->affineTransformWidget);
        saveScreenshot(m_window.get(), QStringLiteral("fieldediting-input-transform"));
    }

private:
    // What the screen shows, for the record.
    static void saveScreen(const QString &name) { TestArtifacts::saveScreen(name); }

    // A scene holds other items as well, such as handles, so the cast filters for quads before the
    // row is compared. Returns null when the row has no quad item there, which the caller has to
    // check.
    static GraphicsQuadItem *quadItem(QGraphicsScene *scene, int row)
    {
        for (QGraphicsItem *item : scene->items()) {
            auto *quad = dynamic_cast<GraphicsQuadItem *>(item);
            if (quad && quad->surfaceIndex() == row)
                return quad;
        }
        return nullptr;
    }

    // The mean of the corners, which for the parallelograms used here is the point where the
    // diagonals cross. The check for an empty polygon avoids dividing by zero.
    static QPointF centre(const QPolygonF &polygon)
    {
        QPointF sum;
        for (const QPointF &p : polygon)
            sum += p;
        return polygon.isEmpty() ? QPointF() : sum / polygon.size();
    }

    // The output corners are the same centred square every time; only the input corners matter to
    // most callers. The position is set from the corners' own centre so that the two agree.
    int addQuad(const QPolygonF &uvs)
    {
        auto *quad = new Quad(QString());
        quad->setUvs(uvs);
        quad->setPositions(QPolygonF({QPointF(-0.5, -0.5), QPointF(0.5, -0.5), QPointF(0.5, 0.5), QPointF(-0.5, 0.5)}));
        quad->setPosition(quad->center(false));
        return add(quad);
    }

    int add(Surface *surface)
    {
        Document *document = m_window->document();
        // The name is numbered from the row count before insertion, so the first surface is
        // "Surface 1". Callers must use the returned row and not assume one.
        const int row = insertSurface(*document, surface, QStringLiteral("Surface %1").arg(document->rowCount() + 1));
        document->undoStack()->clear();
        return row;
    }

    void select(const QVector<int> &rows)
    {
        Document *document = m_window->document();
        QItemSelection selection;
        // The rows are gathered into one selection and applied in a single call. Separate calls
        // with ClearAndSelect would each drop the row selected before, leaving only the last.
        for (int row : rows)
            selection.select(document->index(row), document->index(row));
        document->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        document->undoStack()->clear();
    }

    std::unique_ptr<MainWindow> m_window;
    // Owned by the window; valid from initTestCase() until the window is reset.
    SurfaceWidget *m_panel = nullptr;
};

KORVALITE_TEST_MAIN(TestFieldEditing)
#include "tst_fieldediting.moc"
