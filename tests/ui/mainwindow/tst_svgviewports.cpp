// File > "Import SVG Lines..." of drawings whose lines sit inside svg
// elements of their own (pasted parts, diagram exports, icon sets): the line
// container the import adds holds each line where the viewports' attributes
// put it, as every viewer draws it.
#include "document/document.h"
#include "surfaces/lines/linecontainer.h"
#include "tests/platform/svgviewports.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/programstyle.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"
#include "tests/support/windowhelpers.h"
#include "ui/mainwindow/linegeneratordialog.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QUndoStack>

#include <cmath>
#include <memory>

namespace {

using TestArtifacts::saveScreen;

// Bound of the waits for a condition: far beyond what it takes on an idle
// machine, so that only a condition that never comes fails.
constexpr int kConditionBound = 120000;

// A point of the drawing in the units of a line container: the drawing's
// pixels divided by its larger side, y upwards from its bottom edge.
QPointF inLineUnits(const QPointF &p, const QSizeF &drawing)
{
    const double side = std::max(drawing.width(), drawing.height());
    return QPointF(p.x() / side, (drawing.height() - p.y()) / side);
}

} // namespace

class TestSvgViewports : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindow> m_window;
    QTemporaryDir m_dir;

    Document *document() const { return m_window->document(); }

private Q_SLOTS:
    void initTestCase()
    {
        useProgramStyle();
        QSettings().clear();
        m_window = std::make_unique<MainWindow>();
        m_window->setGeometry(40, 40, 1280, 800);
        showAndActivate(m_window.get());
    }

    void init() { m_window->newFileNoConfirmation(); }

    void cleanupTestCase() { m_window.reset(); }

    void linesLandWhereTheViewportsPutThem_data()
    {
        QTest::addColumn<int>("index");
        const std::vector<SvgViewports::Case> cases = SvgViewports::cases();
        for (size_t i = 0; i < cases.size(); ++i)
            QTest::newRow(cases[i].name) << int(i);
    }

    // Imported through the menu and the line generator's OK: one container
    // with the one line of the drawing, at the place the attributes give;
    // undone, the document is empty again, and redone the line is back.
    void linesLandWhereTheViewportsPutThem()
    {
        QFETCH(int, index);
        const SvgViewports::Case c = SvgViewports::cases()[size_t(index)];
        const QString path = m_dir.filePath(QStringLiteral("drawing%1.svg").arg(index));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(SvgViewports::markup(c, "fill=\"none\" stroke=\"#000\""));
        }
        QCOMPARE(document()->rowCount(), 0);
        const int steps = document()->undoStack()->count();

        DialogResponder responder;
        responder.queue(QStringList{path});
        int shownLines = -1;
        ModalWatch watch([&](QWidget *modal) {
            auto *dialog = qobject_cast<LineGeneratorDialog *>(modal);
            if (!dialog)
                return;
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            shownLines = dialog->lines.size();
            if (index == 0)
                saveScreen(QStringLiteral("ui-mainwindow-svgviewports-dialog"));
            QTest::mouseClick(dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
        clickMenuEntry(m_window->menuBar(), QStringLiteral("&File"), QStringLiteral("Import SVG Lines..."));
        QTRY_COMPARE_WITH_TIMEOUT(watch.seen, 1, kConditionBound);
        QTRY_COMPARE_WITH_TIMEOUT(document()->rowCount(), 1, kConditionBound);
        QCOMPARE(responder.fileRequests.size(), 1);
        QCOMPARE(responder.unexpected, 0);
        QCOMPARE(shownLines, 1);

        // The one line of the container in the document's first row, where
        // the attributes put it.
        const QLineF landed = SvgViewports::landed(c);
        const double side = std::max(c.root.width(), c.root.height());
        const QPointF expected[2] = {inLineUnits(landed.p1(), c.root), inLineUnits(landed.p2(), c.root)};
        const auto checkLine = [&] {
            auto *container = dynamic_cast<LineContainer *>(document()->surfaceAt(0));
            QVERIFY(container);
            QCOMPARE(container->lineCount(), 1);
            const QPolygonF line = container->linePositions(0);
            QCOMPARE(line.size(), 2);
            for (int end = 0; end < 2; ++end)
                QVERIFY2(std::fabs(line[end].x() - expected[end].x()) < 1e-5
                        && std::fabs(line[end].y() - expected[end].y()) < 1e-5,
                    qPrintable(QStringLiteral("end %1 at (%2, %3) in pixels, not (%4, %5)").arg(end)
                        .arg(line[end].x() * side).arg(c.root.height() - line[end].y() * side)
                        .arg(end == 0 ? landed.x1() : landed.x2()).arg(end == 0 ? landed.y1() : landed.y2())));
        };
        checkLine();
        if (QTest::currentTestFailed())
            return;
        if (index == 0)
            saveScreen(QStringLiteral("ui-mainwindow-svgviewports-imported"));

        // Undone, the document is empty again; redone, the line is back in
        // the same place.
        const int pushed = document()->undoStack()->index() - steps;
        QVERIFY(pushed > 0);
        for (int i = 0; i < pushed; ++i)
            document()->undoStack()->undo();
        QCOMPARE(document()->rowCount(), 0);
        for (int i = 0; i < pushed; ++i)
            document()->undoStack()->redo();
        QCOMPARE(document()->rowCount(), 1);
        checkLine();
        if (QTest::currentTestFailed())
            return;
        for (int i = 0; i < pushed; ++i)
            document()->undoStack()->undo();
        QCOMPARE(document()->rowCount(), 0);
    }
};

KORVALITE_TEST_MAIN(TestSvgViewports)
#include "tst_svgviewports.moc"
