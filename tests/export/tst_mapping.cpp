// The window's side of the MiniKor export: which surfaces lie on an output,
// the counts the export dialog shows, and "mapping.minikor" byte for byte.
#include "core/dialogs.h"
#include "document/document.h"
#include "document/outputmodel.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "outputs/output.h"
#include "surfaces/circle.h"
#include "surfaces/quad.h"
#include "surfaces/quadline.h"
#include "surfaces/triangle.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/documentfixture.h"
#include "tests/support/testmain.h"
#include "tests/support/windowhelpers.h"
#include "export/exporttominikordialog.h"
#include "export/minikorhost.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtWidgets/QAction>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>

namespace {

// A point given in the output's frame ((-1, -1) top-left, (1, 1) bottom-right)
// on the stage. The mapping cuts its numbers to six decimals towards minus
// infinity: the points lie a little past each value, so that the rounding of
// the two projective maps never crosses it.
QPointF inOutput(const Output *output, double x, double y)
{
    // A coordinate c becomes the fraction (c + 1) / 2 of the stage size, then goes through the
    // output's mapping. With x = 0.5 the fraction is 1.5000004 / 2 = 0.7500002; mapped back it
    // reads 0.5000004 and is cut to 0.5. Negative values hold too: -0.75 comes back as -0.7499996,
    // and the cut towards minus infinity gives -0.75. The offset must stay below 1e-6, or the
    // sixth decimal would change.
    const QSizeF size = output->stageSize();
    return output->mapToStage(
        QPointF((x + 4e-7 + 1) / 2 * size.width(), (y + 4e-7 + 1) / 2 * size.height()));
}

QPolygonF corners(const Output *output, const QVector<QPointF> &points)
{
    // The order of the points is kept, and it matters: the exported vertices follow from it, and
    // each uv pairs with the position of the same index.
    QPolygonF polygon;
    for (const QPointF &p : points)
        polygon << inOutput(output, p.x(), p.y());
    return polygon;
}

Quad *quadAt(const Output *output, const QVector<QPointF> &points, const QPolygonF &uvs = Surface::defaultUvs())
{
    // The tests never delete this quad; each one hands it to insertSurface. The uvs are given in
    // the order of the points.
    auto *quad = new Quad(QStringLiteral("Quad"));
    quad->setPositions(corners(output, points));
    quad->setUvs(uvs);
    return quad;
}

QByteArray readAll(const QString &path)
{
    // The marker text keeps a file that cannot be opened apart from an empty one, and shows up as
    // such in the output of a failed comparison.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

Output *firstOutput(MainWindow &window)
{
    // An output is added only when the document has none, so index 0 exists afterwards and is the
    // one the tests pass to the window's methods.
    Document *document = window.document();
    if (document->outputModel()->rowCount() == 0)
        document->addOutput();
    return document->outputModel()->output(0);
}

} // namespace

// Each test builds its own MainWindow and places surfaces by output coordinates, then checks the
// counts, the written file or the dialog. Those that open dialogs set up a DialogResponder before
// the command runs, since the answers must be waiting when a message comes up.
class TestMiniKorMapping : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each test function, so that stored settings cannot carry over from
    // one window to the next.
    void init() { QSettings().clear(); }

    // Rows 0 to 5: a quad filling the output, a triangle, a circle, a quad
    // line, a quad beside the output and a quad whose corners all lie outside
    // while its outline crosses it. Media ratio 2.
    void mappingFile()
    {
        MainWindow window;
        Document *document = window.document();
        const Output *output = firstOutput(window);
        // The ratio of 2 shows in the file as a u squeezed around the middle, 0.5 + (u - 0.5) / 2:
        // 0 becomes 0.25, 0.1 becomes 0.3 and 1 becomes 0.75. The v values stay as they are.
        document->setMediaRatio(true, 2, 1);

        // The order of these insertions gives the row numbers used in the checks below. The file
        // lists the surfaces from the last row to the first, so this quad ends up at the bottom.
        insertSurface(*document, quadAt(output, {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}), QStringLiteral("Full"));
        auto *triangle = new Triangle;
        triangle->setPositions(corners(output, {{0, 0}, {0.5, 0.5}, {0.25, -0.75}}));
        // The long fraction checks the number format: 0.333333333333 is written as 0.333333. Its
        // vertex is the last one here and the first in the file, as the vertices are written in
        // reverse.
        triangle->setUvs(QPolygonF() << QPointF(0.5, 0) << QPointF(1, 1) << QPointF(0, 0.333333333333));
        insertSurface(*document, triangle, QStringLiteral("Triangle"));
        auto *circle = new Circle(QStringLiteral("Circle"));
        circle->setPositions(corners(output, {{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}}));
        insertSurface(*document, circle, QStringLiteral("Circle"));
        // The quad line takes the same four corners as the circle. It passes as compatible and
        // counts as a quad, yet the expected file has no element for it.
        auto *line = new QuadLine;
        line->setPositions(corners(output, {{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}}));
        insertSurface(*document, line, QStringLiteral("Line"));
        insertSurface(*document, quadAt(output, {{2, 2}, {3, 2}, {3, 3}, {2, 3}}), QStringLiteral("Beside"));
        // The strip runs from x = -3 to 3 between y = 0.5 and 0.75, so a check of the corners
        // alone would miss it. Its positions are written unclipped, and the v of 0.00001 comes out
        // in exponent form as 1e-05.
        insertSurface(*document,
            quadAt(output, {{-3, 0.5}, {3, 0.5}, {3, 0.75}, {-3, 0.75}},
                QPolygonF() << QPointF(0.1, 0.2) << QPointF(0.9, 0.2) << QPointF(0.9, 0.00001) << QPointF(0.1, 0.8)),
            QStringLiteral("Across"));
        QCOMPARE(document->rowCount(), 6);

        QVERIFY(window.isSurfaceOnOutput(0, 0));
        QVERIFY(window.isSurfaceOnOutput(1, 0));
        QVERIFY(!window.isSurfaceOnOutput(4, 0));
        QVERIFY(window.isSurfaceOnOutput(5, 0));
        // Rows 0, 1, 2, 3 and 5; the circle lies on the output and counts here although it is not
        // compatible.
        QCOMPARE(window.countSurfacesOnOutput(0), 5);
        // Rows 0, 3 and 5, so the quad line is among them.
        QCOMPARE(window.countQuadsOnOutput(0), 3);
        QCOMPARE(window.countTrianglesOnOutput(0), 1);
        QCOMPARE(window.isMiniKorCompatibleSurface(0), true);
        QCOMPARE(window.isMiniKorCompatibleSurface(1), true);
        QCOMPARE(window.isMiniKorCompatibleSurface(2), false);
        QCOMPARE(window.isMiniKorCompatibleSurface(3), true);
        // Row 6 is one past the last surface: the answer is false.
        QCOMPARE(window.isMiniKorCompatibleSurface(6), false);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("mapping.minikor"));
        // The target already holds 5000 bytes, more than the mapping needs. An export that wrote
        // over them without truncating would leave a tail of x, and the byte comparison would
        // fail.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(5000, 'x'));
        old.close();
        QString error;
        QVERIFY2(window.exportMiniKorMapping(path, 0, QSize(1280, 720), 60, QStringLiteral("0.3.1"), QString(), 2,
                     &error),
            qPrintable(error));
        // The empty media name gives an open and a close tag, not a self-closing one. The quads
        // and the triangle stand in one list, in reverse row order: 5, 1, 0.
        const QByteArray golden = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<info>\n"
                                  "    <version>0.3.1</version>\n"
                                  "</info>\n"
                                  "<settings>\n"
                                  "    <width>1280</width>\n"
                                  "    <height>720</height>\n"
                                  "    <frequency>60</frequency>\n"
                                  "    <media></media>\n"
                                  "    <audio>2</audio>\n"
                                  "</settings>\n"
                                  "<surfaces>\n"
                                  "    <quad>\n"
                                  "        <vertex x=\"-3\" y=\"0.75\" uvx=\"0.3\" uvy=\"0.8\"/>\n"
                                  "        <vertex x=\"3\" y=\"0.75\" uvx=\"0.7\" uvy=\"1e-05\"/>\n"
                                  "        <vertex x=\"3\" y=\"0.5\" uvx=\"0.7\" uvy=\"0.2\"/>\n"
                                  "        <vertex x=\"-3\" y=\"0.5\" uvx=\"0.3\" uvy=\"0.2\"/>\n"
                                  "    </quad>\n"
                                  "    <triangle>\n"
                                  "        <vertex x=\"0.25\" y=\"-0.75\" uvx=\"0.25\" uvy=\"0.333333\"/>\n"
                                  "        <vertex x=\"0.5\" y=\"0.5\" uvx=\"0.75\" uvy=\"1\"/>\n"
                                  "        <vertex x=\"0\" y=\"0\" uvx=\"0.5\" uvy=\"0\"/>\n"
                                  "    </triangle>\n"
                                  "    <quad>\n"
                                  "        <vertex x=\"-1\" y=\"1\" uvx=\"0.25\" uvy=\"1\"/>\n"
                                  "        <vertex x=\"1\" y=\"1\" uvx=\"0.75\" uvy=\"1\"/>\n"
                                  "        <vertex x=\"1\" y=\"-1\" uvx=\"0.75\" uvy=\"0\"/>\n"
                                  "        <vertex x=\"-1\" y=\"-1\" uvx=\"0.25\" uvy=\"0\"/>\n"
                                  "    </quad>\n"
                                  "</surfaces>\n";
        QCOMPARE(readAll(path), golden);

        // A file that cannot be written: false, why, nothing left behind.
        error.clear();
        // The folder "missing" was never created, so the file cannot be opened. The error was
        // cleared before, so any text in it comes from this call.
        QVERIFY(!window.exportMiniKorMapping(dir.filePath(QStringLiteral("missing/mapping.minikor")), 0,
            QSize(1280, 720), 60, QStringLiteral("0.3.1"), QStringLiteral("clip.mov"), 0, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("missing/mapping.minikor"))));
    }

    // Only a circle on the output: nothing to count, and "surfaces" empty.
    void circleOnly()
    {
        MainWindow window;
        Document *document = window.document();
        const Output *output = firstOutput(window);
        auto *circle = new Circle(QStringLiteral("Circle"));
        circle->setPositions(corners(output, {{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}}));
        insertSurface(*document, circle, QStringLiteral("Circle"));
        // The circle is on the output and so counts as a surface, but it belongs to neither of the
        // two kinds counted next.
        QCOMPARE(window.countSurfacesOnOutput(0), 1);
        QCOMPARE(window.countQuadsOnOutput(0), 0);
        QCOMPARE(window.countTrianglesOnOutput(0), 0);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("mapping.minikor"));
        QVERIFY(window.exportMiniKorMapping(path, 0, QSize(1920, 1080), 50, QStringLiteral("0.3.4"),
            QStringLiteral("myclipfinal.mov"), 0));
        // With no element inside, the surfaces tag closes itself. Only the end of the file is
        // compared, from the media name on.
        QVERIFY2(readAll(path).endsWith("    <media>myclipfinal.mov</media>\n    <audio>0</audio>\n</settings>\n"
                                        "<surfaces/>\n"),
            readAll(path).constData());
    }

    // File > "Export to MiniKor" opens the dialog modally; with no card in,
    // it asks for one.
    void openThroughMenu()
    {
        MainWindow window;
        firstOutput(window);
        // An empty list stands for no card, whatever is plugged into the machine that runs the
        // test. The provider is set without an object and outlasts this window, hence the reset
        // after the export.
        MiniKorVolumes::setProvider([] { return QList<MiniKorVolume>(); });
        DialogResponder responder;
        // Two answers, one for each message expected: no compatible surface, then no media.
        responder.queue(QMessageBox::Ok);
        responder.queue(QMessageBox::Ok);
        QString title;
        QString status;
        ModalWatch watch([&](QWidget *modal) {
            // Other modal widgets may come by as well; only the export dialog is handled.
            auto *dialog = qobject_cast<ExportToMiniKorDialog *>(modal);
            if (!dialog)
                return;
            title = dialog->windowTitle();
            auto *label = dialog->findChild<QLabel *>(QStringLiteral("status"));
            // The text is waited for, as it need not be there when the dialog appears.
            QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("Insert a MiniKor SD-card"), 60000);
            status = label->text();
            // The export call below returns only once the modal dialog is closed, so the click
            // must come last.
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("closeButton")), Qt::LeftButton);
        });
        QVERIFY(window.exportToMiniKor());
        MiniKorVolumes::setProvider({});
        QCOMPARE(watch.seen, 1);
        QCOMPARE(title, QStringLiteral("Export to MiniKor"));
        QCOMPARE(status, QStringLiteral("Insert a MiniKor SD-card"));
        // Nothing to export on the output, and no media.
        QCOMPARE(responder.messages.size(), 2);
        QCOMPARE(responder.messages.at(0).text,
            QStringLiteral("The selected projector doesn't have any MiniKor-compatible surface.\n\n"
                           "Create at least one surface in order to be able to export to MiniKor."));
        QCOMPARE(responder.messages.at(1).kind, Dialogs::MessageKind::Warning);
        QCOMPARE(responder.unexpected, 0);
        // Once the command has returned, no export host may remain.
        QVERIFY(!MiniKorExportHost::current());
    }

    // A surface whose media is gone names nothing: the media of the others
    // is chosen without a word about it.
    void surfaceWithoutMedia()
    {
        MainWindow window;
        Document *document = window.document();
        const Output *output = firstOutput(window);
        QTemporaryDir dir;
        const QString still = dir.filePath(QStringLiteral("logo.png"));
        QImage picture(20, 10, QImage::Format_RGB32);
        picture.fill(Qt::yellow);
        QVERIFY(picture.save(still));
        KVVisual *visual = document->mediaModel()->importVisual(still);
        QVERIFY(visual);
        document->mediaModel()->loadVisualSource(visual);
        Quad *shown = quadAt(output, {{-1, -1}, {0, -1}, {0, 1}, {-1, 1}});
        shown->setVisualId(visual->id());
        insertSurface(*document, shown, QStringLiteral("Shown"));
        Quad *orphan = quadAt(output, {{0, -1}, {1, -1}, {1, 1}, {0, 1}});
        // An id that no visual of this document has; the check on row 1 below confirms that the
        // lookup gives null.
        orphan->setVisualId(0x7ffe);
        insertSurface(*document, orphan, QStringLiteral("Orphan"));
        QVERIFY(!document->visual(1));

        MiniKorVolumes::setProvider([] { return QList<MiniKorVolume>(); });
        // No answer is queued, because this export must not raise a message.
        DialogResponder responder;
        QString surfaces;
        QStringList selected;
        ModalWatch watch([&](QWidget *modal) {
            auto *dialog = qobject_cast<ExportToMiniKorDialog *>(modal);
            if (!dialog)
                return;
            auto *label = dialog->findChild<QLineEdit *>(QStringLiteral("surfacesLabel"));
            // The label is read only after the word has gone from it, so that the settled text is
            // compared.
            QTRY_VERIFY_WITH_TIMEOUT(!label->text().contains(QLatin1String("code")), 60000);
            surfaces = label->text();
            for (QListWidgetItem *item : dialog->findChild<QListWidget *>(QStringLiteral("sourceFilesList"))->selectedItems())
                selected << item->text();
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("closeButton")), Qt::LeftButton);
        });
        QVERIFY(window.exportToMiniKor());
        MiniKorVolumes::setProvider({});
        QCOMPARE(watch.seen, 1);
        // The surface without media still counts as a quad; it only adds nothing to the selected
        // files.
        QCOMPARE(surfaces, QStringLiteral("2 quads"));
        QCOMPARE(selected, QStringList{QStringLiteral("logo.png")});
        QCOMPARE(responder.messages.size(), 0);
        QCOMPARE(responder.unexpected, 0);
    }

    // Without an output the command only says so.
    void noProjector()
    {
        MainWindow window;
        Document *document = window.document();
        // Removing row 0 moves the others up, so the loop ends when the model is empty.
        while (document->outputModel()->rowCount() > 0)
            document->outputModel()->removeOutputAt(0);
        DialogResponder responder;
        responder.queue(QMessageBox::Ok);
        QAction *action = nullptr;
        // The entry is looked up by its text in the top-level menus, without going into submenus.
        for (QAction *top : window.menuBar()->actions())
            if (top->menu())
                for (QAction *entry : top->menu()->actions())
                    if (entry->text() == QLatin1String("Export to MiniKor"))
                        action = entry;
        QVERIFY(action);
        // QAction ignores trigger() while disabled, so this check keeps a disabled entry from
        // looking like a missing message.
        QVERIFY(action->isEnabled());
        action->trigger();
        QCOMPARE(responder.messages.size(), 1);
        QCOMPARE(responder.messages.first().text,
            QStringLiteral("No projector is setup!\n\nAdd a projector in order to export to MiniKor."));
        QVERIFY(responder.messages.first().title.isEmpty());
        QCOMPARE(responder.unexpected, 0);
    }
};

// The class has Q_OBJECT inside a source file, so its moc output must be included here, after the
// definition.
KORVALITE_TEST_MAIN(TestMiniKorMapping)
#include "tst_mapping.moc"
