// Opening a project through File > Open Project..., as the user does, watched
// from inside the open: the document tells of every surface it puts into its
// list, and at that moment the test looks at the pointer, at the progress
// window and at the screen. A question asked during the open (a missing model
// file) is answered with the normal pointer.
#include "document/document.h"
#include "surface3d/mesh3dfilepath.h"
#include "surface3d/surface3d.h"
#include "surfaces/quad.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/documentfixture.h"
#include "tests/support/programstyle.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"
#include "tests/support/windowhelpers.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/openprogresswindow.h"

#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QUndoStack>

namespace {

// Records the pointer each question is put with.
class PointerResponder : public DialogResponder
{
public:
    QList<int> pointers;

    QMessageBox::StandardButton answer(const Dialogs::MessageRequest &request) override
    {
        const QCursor *cursor = QApplication::overrideCursor();
        pointers.append(cursor ? int(cursor->shape()) : -1);
        return DialogResponder::answer(request);
    }
    using DialogResponder::answer;
};

// The share of pixels alike in two pictures of one size, 0 when the sizes
// differ.
double alike(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return 0.0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    qint64 same = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int column = 0; column < x.width(); ++column)
            same += x.pixel(column, row) == y.pixel(column, row) ? 1 : 0;
    return double(same) / (double(x.width()) * x.height());
}

} // namespace

class TestOpening : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;

    QString path(const QString &name) const { return m_folder.filePath(name); }

    // The names the last project was written with.
    QStringList m_names;

    // Quads named alike, then a 3D surface whose model file is gone by the
    // time the project is opened.
    QString writeProject(int quads)
    {
        const QString model = path(QStringLiteral("gone.obj"));
        QFile file(model);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write("v 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nf 1/1 2/2 3/3\n");
        file.close();
        const QString project = path(QStringLiteral("show%1.kor").arg(quads));
        {
            Document writer;
            for (int i = 0; i < quads; ++i)
                insertSurface(writer, new Quad(QStringLiteral("Quad")));
            const int meshRow = writer.addMesh3DFile(model);
            if (meshRow < 0)
                return QString();
            auto *surface3D = new Surface3D;
            surface3D->setName(QStringLiteral("Statue"));
            surface3D->setMeshPath(writer.mesh3DFiles()->entry(meshRow));
            insertSurface(writer, surface3D);
            m_names.clear();
            for (int row = 0; row < writer.rowCount(); ++row)
                m_names << writer.surfaceAt(row)->name();
            m_names.removeLast();
            if (!writer.saveProject(project))
                return QString();
        }
        QFile::remove(model);
        return project;
    }

private Q_SLOTS:
    void initTestCase()
    {
        useProgramStyle();
    }

    void init() { QSettings().clear(); }

    void openShowsItIsWorking_data()
    {
        QTest::addColumn<int>("quads");
        QTest::addColumn<bool>("progressShown");
        QTest::newRow("a few surfaces: the pointer only") << 20 << false;
        QTest::newRow("a large project: the pointer and the progress") << 1200 << true;
    }

    void openShowsItIsWorking()
    {
        QFETCH(int, quads);
        QFETCH(bool, progressShown);
        const QString project = writeProject(quads);
        QVERIFY(!project.isEmpty());

        MainWindow window;
        window.setGeometry(40, 40, 1280, 800);
        showAndActivate(&window);
        Document *document = window.document();

        // What the user would see at each surface the open puts in.
        QList<int> pointers;
        QList<int> progress;
        double onScreen = -1.0;
        connect(document, &Document::itemAdded, this, [&](int row) {
            const QCursor *cursor = QApplication::overrideCursor();
            pointers.append(cursor ? int(cursor->shape()) : -1);
            auto *bar = window.findChild<OpenProgressWindow *>(QStringLiteral("openProgress"));
            if (!bar || !bar->isVisible())
                return;
            progress.append(bar->value());
            if (row != quads / 2)
                return;
            // Half way: the progress window is on the screen as it draws
            // itself, although no event was read since it was shown.
            const QRect frame(bar->mapToGlobal(QPoint(0, 0)), bar->size());
            QScreen *screen = bar->screen();
            const QImage shown = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
            onScreen = alike(shown, bar->grab().toImage());
            const QString picture = TestArtifacts::picturePath(QStringLiteral("opening-large-project"));
            if (!picture.isEmpty())
                screen->grabWindow(0).save(picture);
        });

        PointerResponder responder;
        responder.queue(QStringList{project});
        // The model file is missing from the list of model files and from
        // the 3D surface: two questions.
        responder.queue(QMessageBox::Ok);
        responder.queue(QMessageBox::Ok);
        clickMenuEntry(window.menuBar(), QStringLiteral("&File"), QStringLiteral("&Open Project..."));

        // The project is whole: every quad, the 3D surface left out after
        // the question, nothing to undo, and the pointer back to normal.
        QStringList names;
        for (int row = 0; row < document->rowCount(); ++row)
            names << document->surfaceAt(row)->name();
        QCOMPARE(names, m_names);
        QCOMPARE(document->undoStack()->count(), 0);
        QCOMPARE(window.windowTitle(), QStringLiteral("show%1[*] - Korvalite").arg(quads));
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QCOMPARE(responder.messages.size(), 2);
        QCOMPARE(responder.messages.last().title, QStringLiteral("Missing 3D object file"));
        QCOMPARE(responder.pointers, QList<int>({int(Qt::ArrowCursor), int(Qt::ArrowCursor)}));
        QCOMPARE(responder.unexpected, 0);

        // Every surface went in under the wait pointer.
        QCOMPARE(pointers.size(), quads);
        QCOMPARE(pointers.count(int(Qt::WaitCursor)), quads);

        QCOMPARE(!progress.isEmpty(), progressShown);
        QVERIFY(!window.findChild<QWidget *>(QStringLiteral("openProgress")));
        if (!progressShown)
            return;
        // The bar moves forward only, and the views are still to come when
        // the last surface is in.
        QCOMPARE(progress.size(), quads);
        for (int i = 1; i < progress.size(); ++i)
            QVERIFY2(progress.at(i) >= progress.at(i - 1), qPrintable(QStringLiteral("step %1").arg(i)));
        QVERIFY(progress.first() > 0);
        QVERIFY(progress.last() <= OpenProgressWindow::kSurfacesShare);
        QVERIFY2(onScreen > 0.95, qPrintable(QStringLiteral("%1 of the window shown").arg(onScreen)));
    }
};

KORVALITE_TEST_MAIN(TestOpening)
#include "tst_opening.moc"
