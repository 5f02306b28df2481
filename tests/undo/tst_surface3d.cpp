#include "undo/surface3dcommands.h"

#include "document/document.h"
#include "document/outputmodel.h"
#include "outputs/output.h"
#include "surface3d/surface3d.h"
#include "tests/outputs/fakedisplays.h"
#include "tests/support/testmain.h"
#include "undo/surfacelistcommands.h"

#include <QtCore/QItemSelectionModel>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QUndoStack>

#include <memory>

namespace {

bool near(const QPointF &a, const QPointF &b)
{
    return qAbs(a.x() - b.x()) < 1e-6 && qAbs(a.y() - b.y()) < 1e-6;
}

// A point of the stage inside the output, given as fractions of its extent.
QPointF inside(const Output *output, double fx, double fy)
{
    return output->mapToStage(QPointF(output->stageSize().width() * fx, output->stageSize().height() * fy));
}

bool near3(const QVector3D &a, const QVector3D &b)
{
    return (a - b).length() < 1e-4f;
}

} // namespace

class TestSurface3DCommands : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeDisplays> m_displays;
    std::unique_ptr<Document> m_document;

    OutputModel *model() const { return m_document->outputModel(); }
    QUndoStack *stack() const { return m_document->undoStack(); }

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
        m_document->add3DSurface(new Surface3D);
        return m_document->surface3DAt(0);
    }

    int rowOf(const Surface3D *surface) const { return m_document->surfaceRow(surface); }

    // The calibration state of every 3D surface, one line each.
    QStringList snapshot() const
    {
        QStringList lines;
        for (int row = 0; row < m_document->rowCount(); ++row) {
            const Surface3D *s = m_document->surface3DAt(row);
            if (!s)
                continue;
            Output *mapped = m_document->calibrationOutputs().value(const_cast<Surface3D *>(s));
            QString line = QStringLiteral("row %1 mode %2 output %3 map %4 edits %5 links")
                               .arg(row)
                               .arg(s->transformMode())
                               .arg(s->calibrationOutput() ? s->calibrationOutput()->name() : QString("-"))
                               .arg(mapped ? mapped->name() : QString("-"))
                               .arg(s->meshModifications().size());
            for (const Surface3DLink &link : s->links()) {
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

private Q_SLOTS:
    void initTestCase() { qRegisterMetaType<Surface3D::EditMode3D>("Surface3D::EditMode3D"); }

    void init()
    {
        m_displays.reset(new FakeDisplays);
        m_displays->add(QRect(0, 0, 1920, 1080), QStringLiteral("Main"), true);
        m_document.reset(new Document);
        model()->clear();
    }

    void cleanup()
    {
        m_document.reset();
        m_displays.reset();
    }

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
        QCOMPARE(surface->links().at(0).surface(), surface);
        QVERIFY(near(surface->links().at(0).outputPoint(), b->mapFromStage(point)));
    }

    void removingTheOutputResetsItsSurfacesInOneStep()
    {
        Output *a = addOutput("A", QPointF(0, 0));
        Output *b = addOutput("B", QPointF(5, 0));
        Surface3D *s1 = add3DSurface();
        Surface3D *s2 = add3DSurface();
        Surface3D *s3 = add3DSurface();
        const int first = rowOf(s1);
        const int second = rowOf(s2);
        const int other = rowOf(s3);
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
        QVERIFY(before.join('\n').contains("mode 2 output B map B edits 1 links [1,2"));

        model()->selectionModel()->select(model()->index(1), QItemSelectionModel::Select);
        QSignalSpy modes(m_document.get(), &Document::transformModeChanged);
        m_document->removeSelectedOutputs();

        QCOMPARE(stack()->index(), start + 1);
        const QUndoCommand *step = stack()->command(start);
        QCOMPARE(step->text(), QString("Remove Outputs"));
        QCOMPARE(step->childCount(), 3);
        QCOMPARE(step->child(0)->text(), QString("Reset Calibration"));
        QCOMPARE(step->child(1)->text(), QString("Reset Calibration"));
        QCOMPARE(model()->rowCount(), 1);
        QCOMPARE(modes.count(), 2);
        const QStringList after = snapshot();
        QCOMPARE(after.at(first), QString("row %1 mode 0 output - map - edits 0 links").arg(first));
        QCOMPARE(after.at(second), QString("row %1 mode 0 output - map - edits 0 links").arg(second));
        QCOMPARE(after.at(other), before.at(other));
        QCOMPARE(m_document->calibrationOutputs().size(), 1);

        stack()->undo();
        QCOMPARE(model()->rowCount(), 2);
        QCOMPARE(snapshot(), before);
        QCOMPARE(m_document->calibrationOutputs().value(s1), b);

        stack()->redo();
        QCOMPARE(snapshot(), after);
    }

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
        const QVector3D original = surface->transformedVertex(0, 2);
        const QVector3D moved = original + QVector3D(0.0f, 0.05f, 0.0f);
        surface->setVertexPosition(0, 2, moved);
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
        QVERIFY(near3(surface->transformedVertex(0, 2), original));

        stack()->undo();
        QCOMPARE(snapshot(), before);
        QVERIFY(near3(surface->transformedVertex(0, 2), moved));
        stack()->redo();
        QVERIFY(near3(surface->transformedVertex(0, 2), original));
    }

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

    void outputEditsCarryTheLinks()
    {
        QFETCH(bool, resize);
        Output *a = addOutput("A", QPointF(0, 0));
        model()->changeOutputStageSize(0, 2, 1.5);
        const int row = rowOf(add3DSurface());
        m_document->_insertSurface3DLink(row, 0, Surface3DLink(nullptr, 0, 1, inside(a, 0.25, 0.5)));
        m_document->_insertSurface3DLink(row, 1, Surface3DLink(nullptr, 0, 2, inside(a, 0.75, 0.25)));
        const Surface3D *surface = m_document->surface3DAt(row);
        const QVector<Surface3DLink> before = surface->links();

        QSignalSpy links(m_document.get(), &Document::updateSurface3DLinks);
        if (resize)
            model()->changeOutputStageSize(0, 4, 3);
        else
            model()->changeOutputPosition(0, QPointF(0.5, -0.25));

        QVERIFY(links.count() >= 1);
        QCOMPARE(links.last().at(0).toInt(), row);
        for (int i = 0; i < before.size(); ++i) {
            const Surface3DLink &link = surface->links().at(i);
            const QPointF expected = resize ? before.at(i).outputPoint() * 2.0 : before.at(i).outputPoint();
            QVERIFY2(near(link.outputPoint(), expected), qPrintable(QString::number(i)));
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
        const int quad = row == 0 ? 1 : 0;
        QSignalSpy spy(m_document.get(), &Document::mode3DChanged);

        QCOMPARE(m_document->editMode3D(row), Surface3D::EditMode3DNone);
        m_document->_setEditMode3D(row, Surface3D::EditMode3DMesh);
        QCOMPARE(m_document->editMode3D(row), Surface3D::EditMode3DMesh);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), row);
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
};

KORVALITE_TEST_MAIN(TestSurface3DCommands)
#include "tst_surface3d.moc"
