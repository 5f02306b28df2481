// File > "Import 3D Object..." of models whose faces have many corners, as
// modelling programs export them: the 3D surface the import adds holds
// triangles that cover exactly each face, concave or not.
#include "document/document.h"
#include "engine3d/mesh/mesh.h"
#include "media/bitmap/bitmaptotexture.h"
#include "surface3d/mesh3d.h"
#include "surface3d/meshgeometry.h"
#include "surface3d/surface3d.h"
#include "surfaces/shaders/shaderprogramregistry.h"
#include "tests/engine3d/facecases.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/programstyle.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"
#include "tests/support/windowhelpers.h"
#include "tests/surface3d/meshtestsupport.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QUndoStack>

#include <memory>

namespace {

using TestArtifacts::saveScreen;

// Bound of the waits for a condition (a load): far beyond what it takes on
// an idle machine, so that only a condition that never comes fails.
constexpr int kConditionBound = 120000;

} // namespace

class TestImport3DFaces : public QObject
{
    Q_OBJECT

    // The shader programs main registers, so that the views draw 3D surfaces
    // as the program does.
    ShaderProgramRegistry m_programs;
    std::unique_ptr<MainWindow> m_window;
    QTemporaryDir m_dir;

    Document *document() const { return m_window->document(); }

private Q_SLOTS:
    void initTestCase()
    {
        useProgramStyle();
        QSettings().clear();
        ShaderProgramRegistry::setInstance(&m_programs);
        ShaderProgramRegistry::registerStandardPrograms();
        installMediaServices();
        m_window = std::make_unique<MainWindow>();
        m_window->setGeometry(40, 40, 1280, 800);
        showAndActivate(m_window.get());
    }

    void init() { m_window->newFileNoConfirmation(); }

    void cleanupTestCase()
    {
        m_window.reset();
        ShaderProgramRegistry::setInstance(nullptr);
    }

    void facesAreCoveredExactly_data()
    {
        QTest::addColumn<int>("index");
        const std::vector<FaceCases::Case> cases = FaceCases::cases();
        for (size_t i = 0; i < cases.size(); ++i)
            QTest::newRow(cases[i].name) << int(i);
    }

    // Imported through the menu, the model is centred and scaled into the
    // unit cube; brought back to the file's units, its triangles cover the
    // points inside the face once and those outside not at all, also after
    // an undo and a redo.
    void facesAreCoveredExactly()
    {
        QFETCH(int, index);
        const FaceCases::Case c = FaceCases::cases()[size_t(index)];
        const QString path = m_dir.filePath(QStringLiteral("face%1.obj").arg(index));
        QVERIFY(MeshTest::writeFile(path, FaceCases::objText(c)));

        DialogResponder responder;
        responder.queue(QStringList{path});
        clickMenuEntry(m_window->menuBar(), QStringLiteral("&File"), QStringLiteral("Import 3D Object..."));
        QTRY_COMPARE_WITH_TIMEOUT(document()->rowCount(), 1, kConditionBound);
        QCOMPARE(responder.unexpected, 0);
        const int steps = document()->undoStack()->index();

        // The normalisation of the import, from the file's corners.
        QVector3D lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
        for (const QPointF &corner : c.corners) {
            const QVector3D p = FaceCases::place(c, corner);
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], p[k]);
                hi[k] = std::max(hi[k], p[k]);
            }
        }
        const QVector3D centre = (lo + hi) / 2.0f;
        const float largest = std::max({hi.x() - lo.x(), hi.y() - lo.y(), hi.z() - lo.z()});

        // The triangles of the 3D surface in the document's first row, back in
        // the file's units, cover exactly the face.
        const auto checkCoverage = [&] {
            const Surface3D *surface = document()->surface3DAt(0);
            QVERIFY(surface && surface->mesh3D());
            std::vector<FaceCases::Triangle> triangles;
            for (gxl3d::Object *object : collectMeshes(surface->mesh3D().constData()->object())) {
                auto *mesh = static_cast<gxl3d::Mesh *>(object);
                for (uint32_t f = 0; f < mesh->get_num_faces(); ++f) {
                    uint32_t v[3];
                    mesh->get_face(f, &v[0], &v[1], &v[2]);
                    FaceCases::Triangle t;
                    for (int k = 0; k < 3; ++k) {
                        const gxl3d::vec4 p = mesh->get_vertex_position(v[k]);
                        t[size_t(k)] = FaceCases::inPlane(c, QVector3D(p.x, p.y, p.z) * largest + centre);
                    }
                    triangles.push_back(t);
                }
            }
            const QString fault = FaceCases::coverageFault(c, triangles);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        };
        checkCoverage();
        if (QTest::currentTestFailed())
            return;
        if (index == 0)
            saveScreen(QStringLiteral("ui-mainwindow-import3dfaces-l"));

        // Undone, the document is empty; redone, the surface is back with
        // the same triangles.
        QVERIFY(steps > 0);
        while (document()->undoStack()->canUndo())
            document()->undoStack()->undo();
        QCOMPARE(document()->rowCount(), 0);
        while (document()->undoStack()->index() < steps)
            document()->undoStack()->redo();
        QCOMPARE(document()->rowCount(), 1);
        checkCoverage();
        if (QTest::currentTestFailed())
            return;
        while (document()->undoStack()->canUndo())
            document()->undoStack()->undo();
        QCOMPARE(document()->rowCount(), 0);
    }
};

KORVALITE_TEST_MAIN(TestImport3DFaces)
#include "tst_import3dfaces.moc"
