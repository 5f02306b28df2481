/*
 * Edits 3D surfaces through a Document and checks their links, calibration output, vertex and UV
 * edits, lights, colours and render modes after push, undo and redo. The tests share one Document,
 * set up over a fake display and cleared before each run, so they count undo steps from a start
 * value taken after their setup. New surfaces go in at row 0 and push older ones down, which is
 * why rows are looked up again once the setup is complete. Several helpers turn state into
 * strings, so that a single comparison also catches side effects on fields a test does not name.
 */
#include "undo/surface3dcommands.h"
#include "undo/surface3deditcommands.h"

#include "document/document.h"
#include "document/outputmodel.h"
#include "outputs/output.h"
#include "surface3d/surface3d.h"
#include "surface3d/surface3dlight.h"
#include "tests/outputs/fakedisplays.h"
#include "tests/support/logcapture.h"
#include "tests/support/manualclock.h"
#include "tests/support/surfacechangespy.h"
#include "tests/support/testmain.h"
#include "undo/surfacelistcommands.h"

#include <QtCore/QItemSelectionModel>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QUndoStack>

#include <algorithm>
#include <memory>

namespace {

// Mapping between stage and output rounds, so points are compared per axis with a tolerance
// instead of exactly.
bool near(const QPointF &a, const QPointF &b)
{
    return qAbs(a.x() - b.x()) < 1e-6 && qAbs(a.y() - b.y()) < 1e-6;
}

// A point of the stage inside the output, given as fractions of its extent.
QPointF inside(const Output *output, double fx, double fy)
{
    // mapToStage takes a point in the output's own units. For an output of 2 x 1.5, the fractions
    // 0.25 and 0.5 give the local point (0.5, 0.75). Fractions between 0 and 1 keep the point
    // within the output, as a link needs.
    return output->mapToStage(QPointF(output->stageSize().width() * fx, output->stageSize().height() * fy));
}

// Looser than near(), because QVector3D holds floats. The limit is still far below the 0.05 by
// which the tests move a vertex, so a moved vertex cannot pass for the original.
bool near3(const QVector3D &a, const QVector3D &b)
{
    return (a - b).length() < 1e-4f;
}

} // namespace

// Qt Test calls initTestCase() once at the start, init() before each test and each data row, and
// cleanupTestCase() once at the end. What the members hold thus outlives a single test, and a test
// may not count on anything an earlier one left behind.
class TestSurface3DCommands : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeDisplays> m_displays;
    // Declared after the displays, so that even without cleanupTestCase() the document would be
    // destroyed first.
    std::unique_ptr<Document> m_document;

    // Both are asked from the document on each call, so they work just between initTestCase() and
    // cleanupTestCase().
    OutputModel *model() const { return m_document->outputModel(); }
    QUndoStack *stack() const { return m_document->undoStack(); }

    // Appends, so outputs get rows in the order they are added: the first is row 0, the second row
    // 1. The model holds this very object, which lets tests compare the returned pointer with the
    // calibration output. The position is set first, so the output is in its place when the model
    // receives it.
    Output *addOutput(const QString &name, const QPointF &position)
    {
        auto *output = new Output(name);
        output->setPosition(position);
        model()->insertOutput(model()->rowCount(), output);
        return output;
    }

    // The document adds a copy, at the top: rows are looked up by surface
    // afterwards.
    Surface3D *add3DSurface()
    {
        // The list does not hold the object passed in, so the tests must work on the copy fetched
        // from row 0.
        m_document->add3DSurface(new Surface3D);
        return m_document->surface3DAt(0);
    }

    // A surface's pointer stays good while its row shifts. After adding s1, s2 and s3 in turn, s1
    // is on row 2, s2 on row 1 and s3 on row 0.
    int rowOf(const Surface3D *surface) const { return m_document->surfaceRow(surface); }

    // The calibration state of every 3D surface, one line each.
    QStringList snapshot() const
    {
        QStringList lines;
        for (int row = 0; row < m_document->rowCount(); ++row) {
            // Null means a surface of another kind, which adds no line. An index into the result
            // therefore equals the row just when the document holds nothing but 3D surfaces.
            const Surface3D *s = m_document->surface3DAt(row);
            if (!s)
                continue;
            // The output is recorded twice, at the surface and in the document's map, and both are
            // written out so that a command updating one of them alone shows up. The cast is
            // needed because the map's key is a non-const pointer; the lookup changes nothing.
            Output *mapped = m_document->calibrationOutputs().value(const_cast<Surface3D *>(s));
            QString line = QStringLiteral("row %1 mode %2 output %3 map %4 edits %5 links")
                               .arg(row)
                               .arg(s->transformMode())
                               .arg(s->calibrationOutput() ? s->calibrationOutput()->name() : QString("-"))
                               .arg(mapped ? mapped->name() : QString("-"))
                               .arg(s->meshModifications().size());
            // The links are written in list order, so links that come back in another order make
            // the line differ.
            for (const Surface3DLink &link : s->links()) {
                // Six fixed decimals keep tiny rounding differences of the mapping out of the
                // text.
                line += QStringLiteral(" [%1,%2 (%3,%4) (%5,%6)]")
                            .arg(link.meshIndex())
                            .arg(link.vertexIndex())
                            .arg(link.point2D().x(), 0, 'f', 6)
                            .arg(link.point2D().y(), 0, 'f', 6)
                            .arg(link.outputPoint().x(), 0, 'f', 6)
                            .arg(link.outputPoint().y(), 0, 'f', 6);
            }
            lines.append(line);
        }
        return lines;
    }

    // The rows of the 3D edit tests name surfaces by what they are: a 3D
    // surface, a triangle, a row outside the list.
    enum RowKind { Surface3DRow, TriangleRow, MissingRow };

    // A 3D surface with that many lights (copies of the first), added on top.
    Surface3D *addLitSurface(int lights)
    {
        // The number of lights is set by way of the saved form: the map is read, its list of
        // lights lengthened and the map loaded back before the document copies the surface.
        auto *made = new Surface3D;
        QVariantMap map = made->toVariantMap();
        QVariantList list = map.value(QStringLiteral("lights")).toList();
        // The list must hold at least one light, since first() may not be called on an empty list.
        // A new surface has one, so asking for 2 adds one copy. Asking for fewer than are present
        // removes none, and the check at the end then returns null.
        while (list.size() < lights)
            list.append(list.first());
        map.insert(QStringLiteral("lights"), list);
        made->fromVariantMap(map);
        m_document->add3DSurface(made);
        Surface3D *surface = m_document->surface3DAt(0);
        // Looks at the document's copy and not at the object built above, so a light lost while
        // copying gives null as well.
        return surface && surface->lightCount() == lights ? surface : nullptr;
    }

    // A 3D surface on the first built-in mesh, added on top (row 0).
    Surface3D *addMeshSurface()
    {
        auto *made = new Surface3D;
        // The mesh has to be set before the surface is added, because the document takes a copy at
        // that moment.
        made->setMeshPath(m_document->mesh3DFiles()->entry(0));
        m_document->add3DSurface(made);
        Surface3D *surface = m_document->surface3DAt(0);
        // Null if the mesh did not load; vertex edits would have nothing to act on.
        return surface && surface->hasMesh() ? surface : nullptr;
    }

    // The first row that holds no 3D surface, or -1 if there is none. This finds the triangle
    // because the tests calling it add no surfaces of a third kind.
    int triangleRow() const
    {
        for (int row = 0; row < m_document->rowCount(); ++row) {
            if (!m_document->surface3DAt(row))
                return row;
        }
        return -1;
    }

    // Turns kinds into rows and keeps their order. 99 is beyond any row these tests create. With
    // the 3D surface on row 0 and the triangle on row 1, the kinds triangle, 3D surface, missing
    // become 1, 0, 99.
    QVector<int> rowsOf(const QVector<int> &kinds, int row3D) const
    {
        QVector<int> rows;
        for (int kind : kinds)
            rows.append(kind == Surface3DRow ? row3D : kind == TriangleRow ? triangleRow() : 99);
        return rows;
    }

    // The distance of every light of every 3D surface.
    QStringList lightDistances() const
    {
        // The row stands in front of each distance, so a value written to the wrong surface
        // changes the text.
        QStringList lines;
        for (int row = 0; row < m_document->rowCount(); ++row) {
            if (const Surface3D *surface = m_document->surface3DAt(row)) {
                for (const Surface3DLight &light : surface->lights())
                    lines.append(QStringLiteral("%1: %2").arg(row).arg(light.distance()));
            }
        }
        return lines;
    }

    // Holds the fields of all five merging edits together, so an undo that restores one field but
    // disturbs another is noticed.
    static QString octreeAndRotation(const Surface3D *s)
    {
        const QVector3D r = s->rotation3DEuler();
        const QVector3D c = s->showOctreeCellID();
        return QStringLiteral("rotation %1,%2,%3 octree %4 depth %5 cell %6 at %7,%8,%9")
            .arg(r.x()).arg(r.y()).arg(r.z())
            .arg(s->showOctree()).arg(s->showOctreeDepth()).arg(s->showOctreeCell())
            .arg(c.x()).arg(c.y()).arg(c.z());
    }

    // The rows a spy of a row signal heard, in order.
    static QList<int> signalRows(const QList<QList<QVariant>> &spy)
    {
        // Fits signals whose first argument is the row. A row announced twice is listed twice,
        // which lets tests count announcements too.
        QList<int> rows;
        for (const QList<QVariant> &arguments : spy)
            rows.append(arguments.at(0).toInt());
        return rows;
    }

private Q_SLOTS:
    // One document for the whole class, cleared before each test: building
    // one costs far more than clearing it.
    void initTestCase()
    {
        // QSignalSpy keeps signal arguments as QVariant and needs the enum registered for that.
        // Without it the modes could not be read back from the spy on mode3DChanged.
        qRegisterMetaType<Surface3D::EditMode3D>("Surface3D::EditMode3D");
        // The display is set up before the document is created, and cleanupTestCase() takes both
        // down in the opposite order.
        m_displays.reset(new FakeDisplays);
        m_displays->add(QRect(0, 0, 1920, 1080), QStringLiteral("Main"), true);
        m_document.reset(new Document);
    }

    void init()
    {
        // Surfaces go before outputs, so no surface is left calibrated against an output that is
        // being cleared.
        m_document->clear();
        model()->clear();
    }

    void cleanupTestCase()
    {
        m_document.reset();
        m_displays.reset();
    }

    // The document finds the output from the link's stage point. B is the second output, so taking
    // simply the first one would fail here.
    void firstLinkLinksTheSurfaceToTheOutputHoldingIt()
    {
        addOutput("A", QPointF(0, 0));
        Output *b = addOutput("B", QPointF(5, 0));
        const int row = rowOf(add3DSurface());
        QVERIFY(row >= 0);

        // A point in no output is refused.
        m_document->_insertSurface3DLink(row, 0, Surface3DLink(nullptr, 0, 1, QPointF(50, 50)));
        QVERIFY(m_document->surface3DAt(row)->links().isEmpty());
        QVERIFY(m_document->calibrationOutputs().isEmpty());

        const QPointF point = inside(b, 0.25, 0.5);
        m_document->_insertSurface3DLink(row, 0, Surface3DLink(nullptr, 0, 1, point));
        Surface3D *surface = m_document->surface3DAt(row);
        QCOMPARE(m_document->calibrationOutputs().value(surface), b);
        QCOMPARE(surface->calibrationOutput(), b);
        QCOMPARE(surface->links().size(), 1);
        // The link was passed in without a surface. The document enters the surface that now owns
        // it and works out the output point from the stage point.
        QCOMPARE(surface->links().at(0).surface(), surface);
        QVERIFY(near(surface->links().at(0).outputPoint(), b->mapFromStage(point)));
    }

    // Two surfaces are calibrated against B and one against A. Removing B must reset the first
    // two, leave the third as it is, and be undone as a whole.
    void removingTheOutputResetsItsSurfacesInOneStep()
    {
        Output *a = addOutput("A", QPointF(0, 0));
        Output *b = addOutput("B", QPointF(5, 0));
        Surface3D *s1 = add3DSurface();
        Surface3D *s2 = add3DSurface();
        Surface3D *s3 = add3DSurface();
        // Read after all three surfaces are in, since each add shifts the earlier ones down: first
        // is 2, second 1 and other 0.
        const int first = rowOf(s1);
        const int second = rowOf(s2);
        const int other = rowOf(s3);
        // These two links take index 0 and 1, and the next goes in before them. The final order by
        // vertex is 2, 4, 9.
        m_document->_insertSurface3DLink(first, 0, Surface3DLink(nullptr, 0, 4, inside(b, 0.25, 0.25)));
        m_document->_insertSurface3DLink(first, 1, Surface3DLink(nullptr, 0, 9, inside(b, 0.75, 0.5)));
        // Inserted in front: the order must survive the undo.
        m_document->_insertSurface3DLink(first, 0, Surface3DLink(nullptr, 1, 2, inside(b, 0.5, 0.75)));
        s1->setTransformMode(2);
        Surface3D::MeshModifications edits;
        edits.insert(qMakePair(0, 4), QVector3D(1, 2, 3));
        s1->setMeshModifications(edits);
        m_document->_insertSurface3DLink(second, 0, Surface3DLink(nullptr, 0, 7, inside(b, 0.5, 0.5)));
        m_document->surface3DAt(second)->setTransformMode(1);
        // A surface of the other output is left alone.
        m_document->_insertSurface3DLink(other, 0, Surface3DLink(nullptr, 0, 3, inside(a, 0.5, 0.5)));
        m_document->surface3DAt(other)->setTransformMode(1);

        const int start = stack()->index();
        const QStringList before = snapshot();
        // Checks the setup itself: all parts that the reset clears are present, and the link
        // inserted last stands first. Otherwise the comparison after the undo could pass on a
        // poorer state.
        QVERIFY(before.join('\n').contains("mode 2 output B map B edits 1 links [1,2"));

        // Outputs keep the order in which they were added, so row 1 is B.
        model()->selectionModel()->select(model()->index(1), QItemSelectionModel::Select);
        QSignalSpy modes(m_document.get(), &Document::transformModeChanged);
        m_document->removeSelectedOutputs();

        QCOMPARE(stack()->index(), start + 1);
        const QUndoCommand *step = stack()->command(start);
        QCOMPARE(step->text(), QString("Remove Outputs"));
        // Two resets and the removal of the output. QUndoCommand undoes its children in reverse,
        // so with the resets in front the output is back before the calibrations that refer to it
        // are restored.
        QCOMPARE(step->childCount(), 3);
        QCOMPARE(step->child(0)->text(), QString("Reset Calibration"));
        QCOMPARE(step->child(1)->text(), QString("Reset Calibration"));
        QCOMPARE(model()->rowCount(), 1);
        // One signal for each surface reset; the one on A is not announced.
        QCOMPARE(modes.count(), 2);
        const QStringList after = snapshot();
        QCOMPARE(after.at(first), QString("row %1 mode 0 output - map - edits 0 links").arg(first));
        QCOMPARE(after.at(second), QString("row %1 mode 0 output - map - edits 0 links").arg(second));
        QCOMPARE(after.at(other), before.at(other));
        // The entry that remains is the one of the surface on A.
        QCOMPARE(m_document->calibrationOutputs().size(), 1);

        stack()->undo();
        QCOMPARE(model()->rowCount(), 2);
        QCOMPARE(snapshot(), before);
        // Compares pointers: the surface must refer to the same output object as before, not to
        // one that merely has its name.
        QCOMPARE(m_document->calibrationOutputs().value(s1), b);

        stack()->redo();
        QCOMPARE(snapshot(), after);
    }

    // The calibration map is keyed by the surface's pointer. Removing a surface has to take its
    // entry out, and undo has to make one for the surface that returns, or a later removal of the
    // output would miss it.
    void aRemovedSurfaceComesBackCalibrated()
    {
        Output *b = addOutput("B", QPointF(5, 0));
        const int row = rowOf(add3DSurface());
        m_document->_insertSurface3DLink(row, 0, Surface3DLink(nullptr, 0, 4, inside(b, 0.5, 0.5)));
        QCOMPARE(m_document->calibrationOutputs().size(), 1);

        m_document->pushCommand(new RemoveSurfaceCommand(m_document.get(), {row}));
        QVERIFY(m_document->calibrationOutputs().isEmpty());

        // The surface that comes back is calibrated against the same output,
        // so removing that output resets it.
        stack()->undo();
        // Fetched again by row, so the test does not depend on the same object coming back.
        Surface3D *restored = m_document->surface3DAt(row);
        QVERIFY(restored);
        QCOMPARE(m_document->calibrationOutputs().value(restored), b);
        model()->selectionModel()->select(model()->index(0), QItemSelectionModel::Select);
        m_document->removeSelectedOutputs();
        QVERIFY(m_document->surface3DAt(row)->links().isEmpty());
        QVERIFY(m_document->calibrationOutputs().isEmpty());
    }

    // A reset brings the file's geometry back; its undo puts the links (in
    // order), the output and the vertex edits back, into the mesh as well.
    void resetUndoRestoresLinksOutputAndVertexEdits()
    {
        Output *b = addOutput("B", QPointF(5, 0));
        auto *made = new Surface3D;
        made->setMeshPath(m_document->mesh3DFiles()->entry(0));
        m_document->add3DSurface(made);
        const int row = 0;
        Surface3D *surface = m_document->surface3DAt(row);
        QVERIFY(surface && surface->hasMesh());
        // Taken before any edit, so it is the position that comes from the mesh file.
        const QVector3D original = surface->transformedVertex(0, 2);
        const QVector3D moved = original + QVector3D(0.0f, 0.05f, 0.0f);
        surface->setVertexPosition(0, 2, moved);
        // Both links go in at index 0, so vertex 1 ends up before vertex 4. An undo that put them
        // back in the order of insertion would fail the comparison.
        m_document->_insertSurface3DLink(row, 0, Surface3DLink(nullptr, 0, 4, inside(b, 0.25, 0.25)));
        m_document->_insertSurface3DLink(row, 0, Surface3DLink(nullptr, 0, 1, inside(b, 0.75, 0.5)));
        surface->setTransformMode(2);
        const QStringList before = snapshot();
        QVERIFY(before.first().contains("mode 2 output B map B edits 1 links [0,1"));

        const int start = stack()->count();
        m_document->resetCalibration(row);
        QCOMPARE(stack()->count(), start + 1);
        QCOMPARE(stack()->text(start), QString("Reset Calibration"));
        QCOMPARE(snapshot(), QStringList{"row 0 mode 0 output - map - edits 0 links"});
        // The snapshot counts the recorded edits but does not look at the mesh. This catches a
        // reset that empties the record and leaves the vertex displaced.
        QVERIFY(near3(surface->transformedVertex(0, 2), original));

        stack()->undo();
        QCOMPARE(snapshot(), before);
        QVERIFY(near3(surface->transformedVertex(0, 2), moved));
        stack()->redo();
        QVERIFY(near3(surface->transformedVertex(0, 2), original));
    }

    // The command lives on the test's own stack frame and is not pushed, so redo() and undo() are
    // called by hand. With no 3D surface on its row it has no text, and both calls must leave the
    // document alone.
    void resetOfARowWithoutA3DSurfaceDoesNothing()
    {
        m_document->addTriangle();
        ResetCalibrationCommand command(m_document.get(), 0);
        QVERIFY(command.text().isEmpty());
        command.redo();
        command.undo();
        QCOMPARE(m_document->rowCount(), 1);
    }

    void outputEditsCarryTheLinks_data()
    {
        QTest::addColumn<bool>("resize");
        QTest::newRow("moved: output points stay") << false;
        QTest::newRow("resized: output points scale") << true;
    }

    // A link holds its point twice: relative to the output and on the stage. Moving the output
    // keeps the first and shifts the second. Resizing scales the first, and the second has to
    // follow.
    void outputEditsCarryTheLinks()
    {
        QFETCH(bool, resize);
        Output *a = addOutput("A", QPointF(0, 0));
        // Starts from 2 x 1.5 so that the later size of 4 x 3 is exactly twice as large on both
        // axes, which gives the factor 2.0 expected below.
        model()->changeOutputStageSize(0, 2, 1.5);
        const int row = rowOf(add3DSurface());
        m_document->_insertSurface3DLink(row, 0, Surface3DLink(nullptr, 0, 1, inside(a, 0.25, 0.5)));
        m_document->_insertSurface3DLink(row, 1, Surface3DLink(nullptr, 0, 2, inside(a, 0.75, 0.25)));
        const Surface3D *surface = m_document->surface3DAt(row);
        // A copy by value, which keeps the old points when the surface's own list changes.
        const QVector<Surface3DLink> before = surface->links();

        QSignalSpy links(m_document.get(), &Document::updateSurface3DLinks);
        if (resize)
            model()->changeOutputStageSize(0, 4, 3);
        else
            model()->changeOutputPosition(0, QPointF(0.5, -0.25));

        // How often the links are announced is left open, since one change of an output may lead
        // to several signals. What counts is that there is one and that the last names the right
        // row.
        QVERIFY(links.count() >= 1);
        QCOMPARE(links.last().at(0).toInt(), row);
        for (int i = 0; i < before.size(); ++i) {
            const Surface3DLink &link = surface->links().at(i);
            const QPointF expected = resize ? before.at(i).outputPoint() * 2.0 : before.at(i).outputPoint();
            QVERIFY2(near(link.outputPoint(), expected), qPrintable(QString::number(i)));
            // The stage point must match the mapping of the output point, and it must differ from
            // the old one. Without the second check an edit that did nothing could pass in the
            // moved case.
            QVERIFY(near(link.point2D(), a->mapToStage(link.outputPoint())));
            QVERIFY(!near(link.point2D(), before.at(i).point2D()));
        }
    }

    // The views rebuild their handles on every announcement, so the held
    // mode is announced again too; other kinds change and announce nothing.
    void editMode3DIsAnnouncedEveryTime()
    {
        m_document->addTriangle();
        const int row = rowOf(add3DSurface());
        // Of the two rows, this is the one the 3D surface did not take. It belongs to the
        // triangle.
        const int quad = row == 0 ? 1 : 0;
        QSignalSpy spy(m_document.get(), &Document::mode3DChanged);

        QCOMPARE(m_document->editMode3D(row), Surface3D::EditMode3DNone);
        m_document->_setEditMode3D(row, Surface3D::EditMode3DMesh);
        QCOMPARE(m_document->editMode3D(row), Surface3D::EditMode3DMesh);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), row);
        // The signal carries the row, the old mode and the new mode, in that order. When the held
        // mode is set again, old and new are the same.
        QCOMPARE(spy.at(0).at(1).value<Surface3D::EditMode3D>(), Surface3D::EditMode3DNone);
        QCOMPARE(spy.at(0).at(2).value<Surface3D::EditMode3D>(), Surface3D::EditMode3DMesh);

        m_document->_setEditMode3D(row, Surface3D::EditMode3DMesh);
        QCOMPARE(m_document->editMode3D(row), Surface3D::EditMode3DMesh);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(1).at(0).toInt(), row);
        QCOMPARE(spy.at(1).at(1).value<Surface3D::EditMode3D>(), Surface3D::EditMode3DMesh);
        QCOMPARE(spy.at(1).at(2).value<Surface3D::EditMode3D>(), Surface3D::EditMode3DMesh);

        m_document->_setEditMode3D(quad, Surface3D::EditMode3DUvs);
        QCOMPARE(m_document->editMode3D(quad), Surface3D::EditMode3DNone);
        QCOMPARE(spy.count(), 2);
    }

    // --- Editing of 3D surfaces ------------------------------------------------------------

    void lightEditsMergeWithinTheWindow_data()
    {
        // Two edits join if they lie at most 200 ms apart and concern the same light. The last
        // case has a gap that would allow joining, so the other light is what keeps its steps
        // apart.
        QTest::addColumn<int>("gap");
        QTest::addColumn<int>("secondLight");
        QTest::addColumn<int>("steps");
        QTest::newRow("150 ms apart: one step") << 150 << 0 << 1;
        QTest::newRow("200 ms apart: one step") << 200 << 0 << 1;
        QTest::newRow("201 ms apart: two steps") << 201 << 0 << 2;
        QTest::newRow("light 0, then light 1: two steps") << 100 << 1 << 2;
    }

    void lightEditsMergeWithinTheWindow()
    {
        QFETCH(int, gap);
        QFETCH(int, secondLight);
        QFETCH(int, steps);
        ManualClock clock;
        Surface3D *first = addLitSurface(2);
        Surface3D *second = addLitSurface(2);
        // Read once both surfaces are in: the second one pushed the first down, so the rows are 1
        // and 0.
        const QVector<int> rows{rowOf(first), rowOf(second)};
        // Gives the second surface distances of its own, 7 and 9. A command that kept one old
        // value for all rows would then fail the comparison after the undo.
        m_document->_setSurface3DLightDistance(rows.at(1), 0, 7.0f);
        m_document->_setSurface3DLightDistance(rows.at(1), 1, 9.0f);
        const QStringList before = lightDistances();

        const int start = stack()->count();
        SurfaceChangeSpy lights(m_document.get(), SurfaceField::Lights);
        m_document->setSurface3DLightDistance(rows, 0, 3.0f);
        clock.advanceMs(gap);
        m_document->setSurface3DLightDistance(rows, secondLight, 4.0f);

        QCOMPARE(stack()->count() - start, steps);
        QCOMPARE(stack()->text(start), QString("Change Light Distance"));
        // Two calls on two surfaces make four announcements, whether or not the steps join.
        QCOMPARE(lights.count(), 4);
        for (int row : rows) {
            const Surface3D *surface = m_document->surface3DAt(row);
            // If both edits go to light 0, the later value 4 stands. If the second goes to light
            // 1, light 0 keeps the 3 of the first.
            QCOMPARE(surface->lights().at(0).distance(), secondLight == 0 ? 4.0f : 3.0f);
            if (secondLight == 1)
                QCOMPARE(surface->lights().at(1).distance(), 4.0f);
        }
        for (int i = 0; i < steps; ++i)
            stack()->undo();
        QCOMPARE(lightDistances(), before);
    }

    // Rows without a 3D surface, and surfaces without the light named, are
    // left out; a command left with no row is not pushed.
    void listCommandsLeaveOutRowsWithoutTheirTarget_data()
    {
        QTest::addColumn<QVector<int>>("kinds");
        QTest::addColumn<int>("light");
        QTest::addColumn<bool>("pushed");
        // One valid row between two that must be dropped, so the command is still pushed but for a
        // single row.
        const QVector<int> mixed{TriangleRow, Surface3DRow, MissingRow};
        QTest::newRow("light: triangle and missing rows left out") << mixed << 0 << true;
        QTest::newRow("light: triangle only") << QVector<int>{TriangleRow} << 0 << false;
        // A new surface has one light, index 0, so 1 is the first index it lacks.
        QTest::newRow("light the surface lacks") << QVector<int>{Surface3DRow} << 1 << false;
        QTest::newRow("negative light index") << QVector<int>{Surface3DRow} << -1 << false;
        QTest::newRow("shininess: triangle and missing rows left out") << mixed << -2 << true;
        QTest::newRow("shininess: missing row only") << QVector<int>{MissingRow} << -2 << false;
    }

    void listCommandsLeaveOutRowsWithoutTheirTarget()
    {
        QFETCH(QVector<int>, kinds);
        QFETCH(int, light);
        QFETCH(bool, pushed);
        m_document->addTriangle();
        const int row3D = rowOf(add3DSurface());
        const QVector<int> rows = rowsOf(kinds, row3D);
        const int start = stack()->count();
        // -2 stands for a material command.
        if (light == -2)
            m_document->setSurface3DShininess(rows, 42.0f);
        else
            m_document->setSurface3DLightAttenuation(rows, light, 0.25f);

        QCOMPARE(stack()->count(), start + (pushed ? 1 : 0));
        if (!pushed)
            return;
        const Surface3D *surface = m_document->surface3DAt(row3D);
        if (light == -2) {
            const auto *command = static_cast<const ChangeSurface3DShininessCommand *>(stack()->command(start));
            // The command must hold the valid row alone. A triangle or missing row kept here would
            // be visited again on undo and redo.
            QCOMPARE(command->indexes(), QVector<int>{row3D});
            QCOMPARE(surface->shininess(), 42.0f);
        } else {
            const auto *command = static_cast<const ChangeS3DLightAttenuationCommand *>(stack()->command(start));
            QCOMPARE(command->indexes(), QVector<int>{row3D});
            QCOMPARE(surface->lights().at(light).attenuation(), 0.25f);
        }
        // Running the step back and forth shows that the dropped rows cause no trouble later; the
        // document must still have its two surfaces.
        stack()->undo();
        stack()->redo();
        QCOMPARE(m_document->rowCount(), 2);
    }

    // Every slot of the 3D edits, given the row of a triangle, pushes
    // nothing.
    void slotsPushNothingForARowWithoutA3DSurface_data()
    {
        QTest::addColumn<QString>("slot");
        // The names are compared as text in the test below. A name that matches none of its
        // branches would run the last one, light distance, so both places must be changed
        // together.
        for (const char *slot : {"vertex handle", "UV handle", "link update", "link removal", "link", "render mode",
                 "octree", "octree depth", "rotation", "wireframe colour", "light distance"})
            QTest::newRow(slot) << QString::fromLatin1(slot);
    }

    void slotsPushNothingForARowWithoutA3DSurface()
    {
        QFETCH(QString, slot);
        // The output is there and the point lies inside it, so the link calls cannot be turned
        // down for want of an output; the row is what stops them.
        addOutput("A", QPointF(0, 0));
        m_document->addTriangle();
        const int row = 0;
        const QPointF point = inside(model()->output(0), 0.5, 0.5);
        const int start = stack()->count();
        if (slot == "vertex handle")
            m_document->setSurface3DMeshHandlePosition(row, 0, 1, QVector3D(0.1f, 0.2f, 0.3f));
        else if (slot == "UV handle")
            m_document->setSurface3DUVMeshHandlePosition(row, 0, 1, QPointF(0.1, 0.2));
        else if (slot == "link update")
            m_document->pushUpdateSurface3DLink(row, 0, point, true);
        else if (slot == "link removal")
            m_document->pushRemoveSurface3DLink(row, 0);
        else if (slot == "link")
            m_document->addSurface3DLink(row, 0, 1, point);
        else if (slot == "render mode")
            m_document->setSurface3DRenderMode({row}, Surface3D::Texture, false);
        else if (slot == "octree")
            m_document->setShowOctree(row, true);
        else if (slot == "octree depth")
            m_document->setShowOctreeDepth(row, 3);
        else if (slot == "rotation")
            m_document->setRotation3D(row, QVector3D(1, 2, 3));
        else if (slot == "wireframe colour")
            m_document->setSurface3DWireframeColor({row}, Qt::red);
        else
            m_document->setSurface3DLightDistance({row}, 0, 2.0f);
        QCOMPARE(stack()->count(), start);
    }

    void vertexHandlesOfTwoSurfacesMerge_data()
    {
        QTest::addColumn<int>("gap");
        QTest::addColumn<int>("steps");
        QTest::newRow("150 ms apart: one step") << 150 << 1;
        QTest::newRow("200 ms apart: one step") << 200 << 1;
        QTest::newRow("201 ms apart: two steps") << 201 << 2;
    }

    // Drags of different surfaces and different vertices join as long as the time allows, unlike
    // the light edits, which need the same light. The joined step must remember the old position
    // for each vertex.
    void vertexHandlesOfTwoSurfacesMerge()
    {
        QFETCH(int, gap);
        QFETCH(int, steps);
        ManualClock clock;
        // Rows 0 and 2 are edited and row 1 is left out, so the rows of the joined step are not
        // neighbours.
        for (int i = 0; i < 3; ++i)
            addMeshSurface();
        Surface3D *first = m_document->surface3DAt(0);
        Surface3D *third = m_document->surface3DAt(2);
        const QVector3D original0 = first->transformedVertex(0, 2);
        const QVector3D original2 = third->transformedVertex(0, 3);
        const QVector3D moved0 = original0 + QVector3D(0.0f, 0.05f, 0.0f);
        const QVector3D moved2 = original2 + QVector3D(0.05f, 0.0f, 0.0f);

        const int start = stack()->count();
        m_document->setSurface3DMeshHandlePosition(0, 0, 2, moved0);
        clock.advanceMs(gap);
        m_document->setSurface3DMeshHandlePosition(2, 0, 3, moved2);
        QCOMPARE(stack()->count() - start, steps);
        QCOMPARE(stack()->text(start), QString("Change vertices position"));
        QVERIFY(near3(first->transformedVertex(0, 2), moved0));
        QVERIFY(near3(third->transformedVertex(0, 3), moved2));
        // The third surface's record must hold its own edit alone, not the one made on the first
        // surface as well.
        QCOMPARE(third->meshModifications().size(), 1);

        // Created after the edits, so it hears the undo signals alone.
        SurfaceChangeSpy positions(m_document.get(), SurfaceField::Handles);
        for (int i = 0; i < steps; ++i)
            stack()->undo();
        QVERIFY(near3(first->transformedVertex(0, 2), original0));
        QVERIFY(near3(third->transformedVertex(0, 3), original2));
        // Each row is announced once per step that moved it: the merged step
        // announces both rows once each, in no set order.
        QList<int> rows = signalRows(positions);
        if (steps == 1)
            std::sort(rows.begin(), rows.end());
        // With two steps the order is fixed: undo takes back the later drag, on row 2, before the
        // one on row 0. That is why the list is sorted just for the joined step.
        QCOMPARE(rows, steps == 1 ? (QList<int>{0, 2}) : (QList<int>{2, 0}));

        // All steps have been undone, so it takes as many redos as there were steps to bring both
        // vertices back.
        stack()->redo();
        if (steps == 2)
            stack()->redo();
        QVERIFY(near3(first->transformedVertex(0, 2), moved0));
        QVERIFY(near3(third->transformedVertex(0, 3), moved2));
    }

    // A UV drag is its own step next to a vertex drag, and a UV drag over
    // two handles of one surface announces that surface once.
    void uvHandlesMergeAmongThemselvesOnly()
    {
        // The gaps of 10 ms would let all three drags join if time alone decided.
        ManualClock clock;
        Surface3D *surface = addMeshSurface();
        const QPointF uv1 = surface->vertexUv(0, 1);
        const QPointF uv2 = surface->vertexUv(0, 2);
        const int start = stack()->count();
        m_document->setSurface3DMeshHandlePosition(0, 0, 2, surface->transformedVertex(0, 2) + QVector3D(0, 0.05f, 0));
        clock.advanceMs(10);
        m_document->setSurface3DUVMeshHandlePosition(0, 0, 1, uv1 + QPointF(0.05, 0.0));
        clock.advanceMs(10);
        m_document->setSurface3DUVMeshHandlePosition(0, 0, 2, uv2 + QPointF(0.0, 0.05));
        // Three drags make two steps: the vertex drag, then the two UV drags joined.
        QCOMPARE(stack()->count() - start, 2);
        QCOMPARE(stack()->text(start + 1), QString("Change UV Position"));
        QCOMPARE(surface->uvsModifications().size(), 2);

        SurfaceChangeSpy uvs(m_document.get(), SurfaceField::UvX);
        // One undo takes back both UV handles. The vertex drag stays on the stack, and row 0 is
        // announced once although two handles moved.
        stack()->undo();
        QCOMPARE(signalRows(uvs), QList<int>{0});
        QVERIFY(near(surface->vertexUv(0, 1), uv1));
        QVERIFY(near(surface->vertexUv(0, 2), uv2));
    }

    void linkUpdatesMergeUntilAFullCalibration_data()
    {
        QTest::addColumn<bool>("firstFull");
        QTest::addColumn<int>("secondLink");
        QTest::addColumn<int>("gap");
        QTest::addColumn<int>("steps");
        QTest::newRow("without full calibration, 10 s apart: one step") << false << 0 << 10000 << 1;
        QTest::newRow("first with full calibration: two steps") << true << 0 << 10 << 2;
        QTest::newRow("another link: two steps") << false << 1 << 10 << 2;
    }

    // Time plays no part here, as the gap of 10 s shows. Updates of the same link join until one
    // comes with full calibration; that one ends the step, and the next update starts a new step
    // even after 10 ms.
    void linkUpdatesMergeUntilAFullCalibration()
    {
        QFETCH(bool, firstFull);
        QFETCH(int, secondLink);
        QFETCH(int, gap);
        QFETCH(int, steps);
        ManualClock clock;
        Output *b = addOutput("B", QPointF(5, 0));
        const int row = rowOf(add3DSurface());
        m_document->_insertSurface3DLink(row, 0, Surface3DLink(nullptr, 0, 1, inside(b, 0.25, 0.25)));
        m_document->_insertSurface3DLink(row, 1, Surface3DLink(nullptr, 0, 2, inside(b, 0.75, 0.25)));
        const QStringList before = snapshot();
        // Both points lie inside B, so an update is not a move out of the output the surface is
        // calibrated against.
        const QPointF p1 = inside(b, 0.3, 0.6);
        const QPointF p2 = inside(b, 0.4, 0.7);

        const int start = stack()->count();
        QSignalSpy updates(m_document.get(), &Document::updateSurface3DLinks);
        m_document->pushUpdateSurface3DLink(row, 0, p1, firstFull);
        clock.advanceMs(gap);
        m_document->pushUpdateSurface3DLink(row, secondLink, p2, true);
        QCOMPARE(stack()->count() - start, steps);
        QCOMPARE(stack()->text(start), QString("Update 3D2D link"));
        // The document announces both updates, even where the stack keeps one step for them.
        QCOMPARE(updates.count(), 2);
        // The second update moves link 0 to p2, unless it was meant for link 1; then link 0 stays
        // at p1.
        QVERIFY(near(m_document->surface3DLink(row, 0).point2D(), secondLink == 0 ? p2 : p1));
        // The first update came without full calibration and the second with it. The joined
        // command must take over the later flag.
        if (steps == 1)
            QVERIFY(static_cast<const UpdateSurface3DLink *>(stack()->command(start))->fullCalibration());

        for (int i = 0; i < steps; ++i)
            stack()->undo();
        QCOMPARE(snapshot(), before);
    }

    void leavingMode2DropsTheVertexEdits_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("2 to 1 drops them") << 2 << 1 << true;
        QTest::newRow("2 to 0 drops them") << 2 << 0 << true;
        QTest::newRow("1 to 2 keeps them") << 1 << 2 << false;
    }

    // Vertex edits go with mode 2: switching from it to 1 or 0 takes them out of the record and
    // out of the mesh, while switching to it keeps what is there. UV edits do not depend on the
    // mode.
    void leavingMode2DropsTheVertexEdits()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(bool, dropped);
        Surface3D *surface = addMeshSurface();
        const QVector3D original = surface->transformedVertex(0, 2);
        const QVector3D moved = original + QVector3D(0.0f, 0.05f, 0.0f);
        // The edits and the starting mode are set on the surface itself, before the stack is
        // measured, so the one step counted below is the change of mode.
        surface->setVertexPosition(0, 2, moved);
        const QPointF uv = surface->vertexUv(0, 1) + QPointF(0.05, 0.0);
        surface->setVertexUv(0, 1, uv);
        surface->setTransformMode(from);

        const int start = stack()->count();
        QSignalSpy modes(m_document.get(), &Document::transformModeChanged);
        m_document->setTransformMode(0, to);
        QCOMPARE(stack()->count(), start + 1);
        QCOMPARE(stack()->text(start), QString("Change Calibration Mode"));
        QCOMPARE(m_document->transformMode(0), to);
        QCOMPARE(m_document->surface3DMeshModifications(0).isEmpty(), dropped);
        QVERIFY(near3(surface->transformedVertex(0, 2), dropped ? original : moved));
        // The UV edits stay in any case.
        QCOMPARE(m_document->surface3DUvsModifications(0).size(), 1);
        QVERIFY(near(surface->vertexUv(0, 1), uv));
        QCOMPARE(modes.count(), 1);

        stack()->undo();
        QCOMPARE(m_document->transformMode(0), from);
        // One edit in all three cases: undo brings back those that were dropped and must not add
        // to those that were kept.
        QCOMPARE(m_document->surface3DMeshModifications(0).size(), 1);
        QVERIFY(near3(surface->transformedVertex(0, 2), moved));
        QVERIFY(near(surface->vertexUv(0, 1), uv));
        QCOMPARE(modes.count(), 2);
    }

    void setRotation3DPushesOnlyANewRotation_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QVector3D>("rotation");
        QTest::addColumn<bool>("pushed");
        // A new surface is rotated by 25, 25, 0, so this passes the angles it already has.
        QTest::newRow("the current angles: nothing") << int(Surface3DRow) << QVector3D(25, 25, 0) << false;
        QTest::newRow("one angle differs") << int(Surface3DRow) << QVector3D(25, 25, 1) << true;
        QTest::newRow("a triangle: nothing") << int(TriangleRow) << QVector3D(1, 2, 3) << false;
    }

    void setRotation3DPushesOnlyANewRotation()
    {
        QFETCH(int, kind);
        QFETCH(QVector3D, rotation);
        QFETCH(bool, pushed);
        m_document->addTriangle();
        const int row3D = rowOf(add3DSurface());
        const int row = rowsOf({kind}, row3D).first();
        QCOMPARE(m_document->rotation3D(row3D), QVector3D(25, 25, 0));
        const int start = stack()->count();
        LogCapture log;
        QSignalSpy rotations(m_document.get(), &Document::rotation3DChanged);
        m_document->setRotation3D(row, rotation);
        // The call is logged before it is decided whether there is anything to do, so the line
        // appears for the triangle and for unchanged angles too.
        QVERIFY(log.contains(QStringLiteral("void Document::setRotation3D(int, const QVector3D &) %1").arg(row)));
        QCOMPARE(stack()->count(), start + (pushed ? 1 : 0));
        QCOMPARE(rotations.count(), pushed ? 1 : 0);
        if (pushed) {
            // The rotation command has this text, and rotationAndOctreeStepsMergeOverRows expects
            // the same one.
            QCOMPARE(stack()->text(start), QString("Change the Mesh of the 3D Surface"));
            QCOMPARE(m_document->rotation3D(row), rotation);
            stack()->undo();
            QCOMPARE(m_document->rotation3D(row), QVector3D(25, 25, 0));
        }
    }

    // Rotation and octree steps merge over rows: the second row joins with
    // its own old value.
    void rotationAndOctreeStepsMergeOverRows_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("rotation") << "rotation" << "Change the Mesh of the 3D Surface";
        QTest::newRow("octree shown, then hidden") << "octree" << "Show the octree";
        QTest::newRow("octree depth") << "depth" << "Change octree depth";
        QTest::newRow("octree cell shown") << "cell" << "Show the octree cell";
        QTest::newRow("octree cell id") << "cell id" << "Change the octree cell";
    }

    void rotationAndOctreeStepsMergeOverRows()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        ManualClock clock;
        Surface3D *a = add3DSurface();
        Surface3D *b = add3DSurface();
        const int rowA = rowOf(a);
        const int rowB = rowOf(b);
        // Surface b gets starting values that differ from those of a. If a joined step reused the
        // old value of a for b, the final comparison would fail.
        m_document->_setRotation3D(rowB, QVector3D(10, 20, 30));
        b->setShowOctree(true, 4);
        b->setShowOctreeCell(true, QVector3D(1, 1, 1));
        const QString before = octreeAndRotation(a) + " / " + octreeAndRotation(b);

        const int start = stack()->count();
        // Surface a is edited with step 1 and b with step 2. For the two kinds that switch
        // something on or off, this shows it on a and hides it on b; for the others it gives two
        // different values, such as depths 6 and 7.
        const auto push = [&](int row, int step) {
            if (kind == "rotation")
                m_document->setRotation3D(row, QVector3D(step, 0, 0));
            else if (kind == "octree")
                m_document->setShowOctree(row, step == 1);
            else if (kind == "depth")
                m_document->setShowOctreeDepth(row, 5 + step);
            else if (kind == "cell")
                m_document->setShowOctreeCell(row, step == 1);
            else
                m_document->setShowOctreeCellID(row, QVector3D(step, 2, 3));
        };
        push(rowA, 1);
        // Within the 200 ms that the other merging edits allow.
        clock.advanceMs(150);
        push(rowB, 2);
        QCOMPARE(stack()->count(), start + 1);
        QCOMPARE(stack()->text(start), text);
        // Makes sure that the edits changed something; otherwise the comparison after the undo
        // would prove nothing.
        QVERIFY(octreeAndRotation(a) + " / " + octreeAndRotation(b) != before);
        stack()->undo();
        QCOMPARE(octreeAndRotation(a) + " / " + octreeAndRotation(b), before);
    }

    void colourUndoRestoresTheStoredColour_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("blendMode");
        // Six cases: three colours, each with and without a premultiplied blend mode.
        for (const char *kind : {"wireframe", "solid", "texture"}) {
            QTest::addRow("%s, blend mode 0", kind) << kind << 0;
            QTest::addRow("%s, blend mode 3", kind) << kind << int(Surface::OverPremultiplied);
        }
    }

    void colourUndoRestoresTheStoredColour()
    {
        QFETCH(QString, kind);
        QFETCH(int, blendMode);
        auto *made = new Surface3D;
        made->setBlendMode(blendMode);
        const QColor stored(200, 100, 50, 128);
        made->setWireframeColor(stored);
        made->setSolidColor(stored);
        made->setTextureColor(stored);
        m_document->add3DSurface(made);
        // With the premultiplied mode the channels are scaled by alpha: 200 * 128 / 255 is about
        // 100, 100 becomes 50 and 50 becomes 25. Alpha itself stays 128.
        const QColor drawn = blendMode == 0 ? stored : QColor(100, 50, 25, 128);

        const int start = stack()->count();
        QColor reported;
        if (kind == "wireframe") {
            reported = m_document->surface3DWireframeColor(0);
            m_document->setSurface3DWireframeColor({0}, Qt::green);
        } else if (kind == "solid") {
            reported = m_document->surface3DSolidColor(0);
            m_document->setSurface3DSolidColor({0}, Qt::green);
        } else {
            reported = m_document->surface3DTextureColor(0);
            m_document->setSurface3DTextureColor({0}, Qt::green);
        }
        QCOMPARE(stack()->count(), start + 1);
        // The three colour slots push commands that share this base, so one cast serves all of
        // them. The check after it stops the test if a slot pushed something else.
        typedef ChangeSurfacesParamCommand<Surface3D, QColor> ColorCommand;
        const auto *command = dynamic_cast<const ColorCommand *>(stack()->command(start));
        QVERIFY(command);
        // The document reports the colour as drawn; the command keeps the
        // stored one, so that undo does not premultiply it a second time.
        QCOMPARE(reported.red(), drawn.red());
        QCOMPARE(reported.green(), drawn.green());
        QCOMPARE(reported.blue(), drawn.blue());
        QCOMPARE(reported.alpha(), 128);
        QCOMPARE(command->oldValues().value(0), stored);
        // The document holds one surface, on row 0. A row outside the list answers with an invalid
        // colour.
        QCOMPARE(m_document->surface3DWireframeColor(1), QColor());

        stack()->undo();
        const Surface3D *surface = m_document->surface3DAt(0);
        // Read from the surface, which holds the stored colour. Had undo written back the drawn
        // one, red would be 100 here instead of 200, and the document would then report about 50.
        const QColor back = kind == "wireframe" ? surface->wireframeColor()
            : kind == "solid"                  ? surface->solidColor()
                                               : surface->textureColor();
        QCOMPARE(back, stored);
        const QColor drawnAgain = kind == "wireframe" ? m_document->surface3DWireframeColor(0)
            : kind == "solid"                        ? m_document->surface3DSolidColor(0)
                                                     : m_document->surface3DTextureColor(0);
        QCOMPARE(drawnAgain.red(), drawn.red());
        QCOMPARE(drawnAgain.green(), drawn.green());
    }

    void renderModeUndoRestoresEachRow_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("texture off") << int(Surface3D::Texture) << false;
        QTest::newRow("texture on") << int(Surface3D::Texture) << true;
        QTest::newRow("wireframe and lighting on") << int(Surface3D::Wireframe | Surface3D::Lighting) << true;
    }

    // One surface starts with all three bits on and the other with them off, so each case changes
    // one surface and finds the other already as asked. Undo must give each row its own earlier
    // mode and not simply flip the bits.
    void renderModeUndoRestoresEachRow()
    {
        QFETCH(int, bits);
        QFETCH(bool, enabled);
        m_document->addTriangle();
        Surface3D *with = add3DSurface();
        Surface3D *without = add3DSurface();
        with->setRenderMode(Surface3D::Texture | Surface3D::Wireframe | Surface3D::Lighting, true);
        without->setRenderMode(Surface3D::Texture | Surface3D::Wireframe | Surface3D::Lighting, false);
        const int rowWith = rowOf(with);
        const int rowWithout = rowOf(without);
        const int modeWith = with->renderMode();
        const int modeWithout = without->renderMode();

        const int start = stack()->count();
        SurfaceChangeSpy modes(m_document.get(), SurfaceField::RenderMode);
        // The triangle's row is passed along on purpose and must be left out.
        m_document->setSurface3DRenderMode({rowWith, rowWithout, triangleRow()}, bits, enabled);
        QCOMPARE(stack()->count(), start + 1);
        // This command has no text of its own, unlike the others pushed in these tests.
        QVERIFY(stack()->text(start).isEmpty());
        // Both 3D surfaces are announced, including the one whose mode was already right; the
        // triangle is not.
        QCOMPARE(modes.count(), 2);
        QCOMPARE(m_document->surface3DRenderModeEnabled(rowWith, bits), enabled);
        QCOMPARE(m_document->surface3DRenderModeEnabled(rowWithout, bits), enabled);

        stack()->undo();
        QCOMPARE(with->renderMode(), modeWith);
        QCOMPARE(without->renderMode(), modeWithout);
    }

    void addingALinkNeedsAnOutputForItsPoint()
    {
        Output *b = addOutput("B", QPointF(5, 0));
        const int row = rowOf(add3DSurface());
        const int start = stack()->count();
        // The point lies far outside B, the one output there is. The slot has to notice this
        // before it pushes, so that no empty step is left on the stack.
        m_document->addSurface3DLink(row, 0, 1, QPointF(50, 50));
        QCOMPARE(stack()->count(), start);
        QCOMPARE(m_document->surface3DLinkCount(row), 0);

        m_document->addSurface3DLink(row, 0, 1, inside(b, 0.25, 0.5));
        // Created between the two adds, so it hears the second alone. Argument 1 of the signal is
        // the link's index, here 1 because the new link goes to the end.
        QSignalSpy inserted(m_document.get(), &Document::insertSurface3DLink);
        m_document->addSurface3DLink(row, 0, 2, inside(b, 0.75, 0.5));
        QCOMPARE(stack()->count(), start + 2);
        QCOMPARE(stack()->text(start), QString("Add a 3D2D link"));
        QCOMPARE(m_document->surface3DLinkCount(row), 2);
        QCOMPARE(m_document->surface3DLink(row, 1).vertexIndex(), 2);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.at(0).at(1).toInt(), 1);
        // The first accepted link settled the output, and the second one must not change that.
        QCOMPARE(m_document->calibrationOutputs().value(m_document->surface3DAt(row)), b);

        stack()->undo();
        // The link added last is gone and the first stays, so index 1 no longer exists and is
        // asked for next.
        QCOMPARE(m_document->surface3DLinkCount(row), 1);
        // The shared empty link answers for links and rows that do not exist.
        QCOMPARE(m_document->surface3DLink(row, 1).surface(), nullptr);
        QCOMPARE(m_document->surface3DLink(99, 0).surface(), nullptr);
    }

    // Undo of an add whose link the document refused (no output holds its
    // point any more) takes no other link away.
    void undoOfARefusedAddLeavesTheLinks()
    {
        Output *b = addOutput("B", QPointF(5, 0));
        const int row = rowOf(add3DSurface());
        m_document->_insertSurface3DLink(row, 0, Surface3DLink(nullptr, 0, 1, inside(b, 0.5, 0.5)));
        const QStringList before = snapshot();
        // Goes straight to the command because addSurface3DLink() would turn the point down before
        // creating one.
        const Surface3DLink outside(nullptr, 0, 2, QPointF(50, 50));
        m_document->pushCommand(new AddSurface3DLink(m_document.get(), row, 0, outside));
        QCOMPARE(snapshot(), before);
        // The refused link was meant for index 0, where the older link still stands. An undo that
        // removed whatever is at its index would take that one.
        stack()->undo();
        QCOMPARE(snapshot(), before);
    }

    void removingLink2Of5RenumbersTheRest()
    {
        Output *b = addOutput("B", QPointF(5, 0));
        const int row = rowOf(add3DSurface());
        // The vertex index equals the link's index, so the order can be read from the vertices
        // later. The points run from 0.1 to 0.7 of the width, all inside B.
        for (int i = 0; i < 5; ++i)
            m_document->_insertSurface3DLink(row, i, Surface3DLink(nullptr, 0, i, inside(b, 0.1 + 0.15 * i, 0.5)));
        const QStringList before = snapshot();
        const int start = stack()->count();

        // The five links have the indexes 0 to 4, so 5 is the first one past the end and must push
        // nothing.
        m_document->pushRemoveSurface3DLink(row, 5);
        QCOMPARE(stack()->count(), start);

        QSignalSpy removed(m_document.get(), &Document::removeSurface3DLink);
        m_document->pushRemoveSurface3DLink(row, 2);
        QCOMPARE(stack()->count(), start + 1);
        QCOMPARE(stack()->text(start), QString("Remove a 3D2D link"));
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.at(0).at(0).toInt(), row);
        QCOMPARE(removed.at(0).at(1).toInt(), 2);
        QCOMPARE(m_document->surface3DLinkCount(row), 4);
        QVector<int> vertices;
        for (int i = 0; i < m_document->surface3DLinkCount(row); ++i)
            vertices.append(m_document->surface3DLink(row, i).vertexIndex());
        // The links behind the gap move up by one: index 2 now holds vertex 3 and index 3 holds
        // vertex 4.
        QCOMPARE(vertices, (QVector<int>{0, 1, 3, 4}));

        // The link has to return to index 2. The snapshot lists the links in order, so one added
        // at the end would be noticed.
        stack()->undo();
        QCOMPARE(snapshot(), before);
        stack()->redo();
        QCOMPARE(m_document->surface3DLinkCount(row), 4);
    }
};

KORVALITE_TEST_MAIN(TestSurface3DCommands)
#include "tst_surface3d.moc"
