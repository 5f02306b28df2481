// A calibrated 3D surface through the project file: calibrated with its links
// on an output, its calibration fixed, vertices moved on the stage; saved,
// reopened in a fresh document and saved again. And a preset stored while
// the surface was calibrated, recalled before saving and after reopening.
#include "control/controllers/preset.h"
#include "control/controllers/presetmodel.h"
#include "core/installable.h"
#include "core/qdoublematrix4x4.h"
#include "document/document.h"
#include "document/newsurfacevisual.h"
#include "document/outputmodel.h"
#include "outputs/output.h"
#include "surface3d/surface3d.h"
#include "tests/support/testmain.h"

#include <QtCore/QFile>
#include <QtCore/QLineF>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <limits>

namespace {

class FakePreview : public NewSurfaceVisual
{
public:
    int visualIdForNewSurface(const Document &document) const override { return document.getDefaultVisualId(); }
    bool previewPlacement(const Document &, QRectF *visible, QSizeF *stageSize) const override
    {
        *visible = QRectF(0, 0, 800, 600);
        *stageSize = QSizeF(800, 600);
        return true;
    }
};

// The box's vertices the links pin; vertex 7 stays unlinked.
constexpr int kLinkedVertices = 7;
constexpr int kLinkedMoved = 2;
constexpr int kUnlinkedMoved = 7;

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Where every vertex of the surface at row 0 shows on the stage, with depth.
QVector<QVector3D> stagePlacement(Document &document)
{
    QVector<QVector3D> placement;
    Surface3D *surface = document.surface3DAt(0);
    for (int v = 0; surface && surface->hasVertex(0, v); ++v)
        placement << surface->transformedVertex(0, v);
    return placement;
}

// The largest distance between the same vertex in the two placements, on
// the stage; infinite for placements of different sizes.
double largestShift(const QVector<QVector3D> &a, const QVector<QVector3D> &b)
{
    if (a.size() != b.size() || a.isEmpty())
        return std::numeric_limits<double>::infinity();
    double shift = 0.0;
    for (int v = 0; v < a.size(); ++v)
        shift = std::max(shift, double(QLineF(a.at(v).toPointF(), b.at(v).toPointF()).length()));
    return shift;
}

// The state a reopened surface must show again.
struct Calibrated
{
    int transformMode = 0;
    bool calibrated = false;
    double error = 0.0;
    QVector<QVector3D> placement;
    Surface3D::MeshModifications edits;
};

Calibrated stateOf(Document &document)
{
    Calibrated state;
    const Surface3D *surface = document.surface3DAt(0);
    if (!surface)
        return state;
    state.transformMode = surface->transformMode();
    state.calibrated = surface->isCalibrated();
    state.error = surface->calibrationError();
    state.placement = stagePlacement(document);
    state.edits = surface->meshModifications();
    return state;
}

} // namespace

class TestCalibratedReopen : public QObject
{
    Q_OBJECT

    FakePreview m_preview;
    QTemporaryDir m_dir;

    // A box on the document's output, turned, calibrated by the panel's steps
    // from links that a camera in front of it gives, the calibration fixed and
    // the listed vertices moved on the stage as the editor's drag moves them.
    void buildCalibratedBox(Document &document, const QVector<int> &moved)
    {
        document.addOutput();
        document.addSurface3D(0);
        Surface3D *surface = document.surface3DAt(0);
        QVERIFY(surface);
        document.setRotation3D(0, QVector3D(20, 30, 0));
        // "Link to output", as the panel's check box does.
        document.setTransformMode(0, 1);

        Output *output = document.outputModel()->output(0);
        QVERIFY(output);
        QDoubleMatrix4x4 camera;
        camera.perspective(40, output->stageSize().width() / output->stageSize().height(), 0.01, 100);
        camera.translate(0.1, -0.05, -4);
        camera.rotate(35, 0.3, 1, 0.2);
        const QDoubleMatrix4x4 toStage = QDoubleMatrix4x4(output->stageMatrix()) * camera;
        for (int v = 0; v < kLinkedVertices; ++v) {
            const QVector3D p = toStage.map(surface->vertexPosition(0, v));
            document.addSurface3DLink(0, 0, v, p.toPointF());
        }
        QCOMPARE(surface->links().size(), kLinkedVertices);
        QVERIFY2(surface->isCalibrated() && surface->calibrationError() < 1.0,
            qPrintable(QString::number(surface->calibrationError())));

        // "Fix Calibration".
        document.setTransformMode(0, 2);
        QVERIFY(surface->isCalibrated());

        const QPointF offsets[] = {QPointF(0.05, -0.03), QPointF(-0.04, 0.06)};
        for (int i = 0; i < moved.size(); ++i) {
            const QVector3D at = surface->transformedVertex(0, moved.at(i));
            const QPointF offset = offsets[i % 2];
            document.setSurface3DMeshHandlePosition(
                0, 0, moved.at(i), at + QVector3D(float(offset.x()), float(offset.y()), 0.0f));
            QVERIFY(QLineF(surface->transformedVertex(0, moved.at(i)).toPointF(), (at.toPointF() + offset)).length()
                < 1e-4);
        }
        QCOMPARE(surface->meshModifications().size(), moved.size());
        // Moving a linked vertex leaves the fixed calibration as it was.
        QVERIFY(surface->isCalibrated());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        CFInstallable<NewSurfaceVisual>::install(&m_preview);
    }

    void cleanupTestCase() { CFInstallable<NewSurfaceVisual>::install(nullptr); }

    void init() { QSettings().clear(); }

    void movedVertices_data()
    {
        QTest::addColumn<QVector<int>>("moved");
        QTest::newRow("no vertex moved") << QVector<int>();
        QTest::newRow("an unlinked vertex moved") << QVector<int>{kUnlinkedMoved};
        QTest::newRow("a linked vertex moved") << QVector<int>{kLinkedMoved};
        QTest::newRow("a linked and an unlinked vertex moved") << QVector<int>{kLinkedMoved, kUnlinkedMoved};
    }

    // The reopened surface has the same calibration, error and placement of
    // every vertex, and saving it again writes the same bytes.
    void reopensWhereItWasSaved_data() { movedVertices_data(); }
    void reopensWhereItWasSaved()
    {
        QFETCH(QVector<int>, moved);
        const QString first = m_dir.filePath(QStringLiteral("first.kor"));
        const QString second = m_dir.filePath(QStringLiteral("second.kor"));
        Calibrated saved;
        {
            Document document;
            buildCalibratedBox(document, moved);
            if (QTest::currentTestFailed())
                return;
            saved = stateOf(document);
            QVERIFY(document.saveProject(first));
        }

        Document document;
        QVERIFY(document.loadProject(first));
        QVERIFY(document.surface3DAt(0));
        const Calibrated reopened = stateOf(document);
        QCOMPARE(reopened.transformMode, 2);
        QCOMPARE(reopened.calibrated, saved.calibrated);
        QVERIFY2(qAbs(reopened.error - saved.error) < 1e-6,
            qPrintable(QStringLiteral("%1 against %2").arg(reopened.error).arg(saved.error)));
        const double shift = largestShift(reopened.placement, saved.placement);
        QVERIFY2(shift < 1e-5, qPrintable(QString::number(shift)));
        QVERIFY(reopened.edits == saved.edits);

        QVERIFY(document.saveProject(second));
        const QByteArray bytes = readBytes(second);
        QVERIFY(!bytes.isEmpty());
        QVERIFY(bytes == readBytes(first));
    }

    // A preset stored while the surface was calibrated puts the surface, once
    // the project is reopened, where the same recall put it before saving.
    void presetRecallAfterReopenPlacesAsBefore_data() { movedVertices_data(); }
    void presetRecallAfterReopenPlacesAsBefore()
    {
        QFETCH(QVector<int>, moved);
        const QString path = m_dir.filePath(QStringLiteral("preset.kor"));
        Calibrated recalledBefore;
        {
            Document document;
            buildCalibratedBox(document, moved);
            if (QTest::currentTestFailed())
                return;
            Preset preset = document.createPreset();
            preset.name = QStringLiteral("Calibrated");
            PresetModel *presets = document.presetModel();
            presets->beginPresetInsertion(0);
            presets->insertPreset(0, preset);
            presets->endPresetInsertion();
            // Away from the stored state, then back through the recall.
            document.resetCalibration(0);
            QVERIFY(!document.surface3DAt(0)->isCalibrated());
            document.usePreset(0, -1);
            recalledBefore = stateOf(document);
            QVERIFY(recalledBefore.calibrated);
            QVERIFY(document.saveProject(path));
        }

        Document document;
        QVERIFY(document.loadProject(path));
        QCOMPARE(document.presetModel()->rowCount(), 1);
        document.resetCalibration(0);
        document.usePreset(0, -1);
        const Calibrated recalledAfter = stateOf(document);
        QCOMPARE(recalledAfter.transformMode, recalledBefore.transformMode);
        QCOMPARE(recalledAfter.calibrated, recalledBefore.calibrated);
        QVERIFY2(qAbs(recalledAfter.error - recalledBefore.error) < 1e-6,
            qPrintable(QStringLiteral("%1 against %2").arg(recalledAfter.error).arg(recalledBefore.error)));
        const double shift = largestShift(recalledAfter.placement, recalledBefore.placement);
        QVERIFY2(shift < 1e-5, qPrintable(QString::number(shift)));
        QVERIFY(recalledAfter.edits == recalledBefore.edits);
    }
};

KORVALITE_TEST_MAIN(TestCalibratedReopen)
#include "tst_calibratedreopen.moc"
