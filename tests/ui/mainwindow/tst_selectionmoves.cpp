// Moves of a whole selection on the shown main window: the arrow keys held
// in the preview and a drag of the selected surfaces by the mouse. One press
// (one mouse move) is one change of the document that costs what the
// selection costs: each is timed against putting the same show in, at two
// sizes of the show, so that growth faster than linear shows as a ratio that
// climbs with the size. A held key is one step of the history, as it is for
// a single surface, at every size; its undo and redo give back the saved
// project byte for byte.
#include "document/document.h"
#include "editor/graphicsscene.h"
#include "editor/graphicsview.h"
#include "editor/items/graphicssurfacegroupitem.h"
#include "surfaces/quad.h"
#include "tests/support/documentfixture.h"
#include "tests/support/programstyle.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"
#include "tests/support/viewpicture.h"
#include "tests/support/windowhelpers.h"
#include "tests/support/windowsession.h"
#include "ui/inspector/surfacelistview.h"
#include "ui/inspector/surfacewidget.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QItemSelectionModel>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QUndoStack>

#include <algorithm>
#include <functional>
#include <map>

namespace {

// How many rounds each size is measured over; the median is kept.
constexpr int kRounds = 3;
// The presses a timed held key makes, and the moves of a timed drag.
constexpr int kPresses = 8;
constexpr int kMoves = 8;
// A held key repeats every 40 ms; one second of it.
constexpr int kRepeatMs = 40;
constexpr int kHeldRepeats = 25;

void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// The seconds a step keeps the main thread busy: the step itself and what it
// posted for later (deferred panel updates, repaints).
double busySeconds(const std::function<void()> &step)
{
    QElapsedTimer timer;
    timer.start();
    step();
    settle();
    return timer.nsecsElapsed() / 1e9;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values.at(values.size() / 2);
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One key event of a held key as the window system sends it: the repeats
// come as presses and releases marked as repeats.
void sendKey(QWidget *widget, QEvent::Type type, Qt::Key key, bool repeat)
{
    QKeyEvent event(type, key, Qt::NoModifier, QString(), repeat);
    QApplication::sendEvent(widget, &event);
}

} // namespace

class TestSelectionMoves : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindow> m_window;
    QTemporaryDir m_dir;
    std::map<int, QString> m_showFiles;
    int m_saves = 0;

    Document &document() const { return *m_window->document(); }
    SurfaceListView *surfaceList() const { return m_window->surfaceWidget()->surfaceListView; }
    GraphicsView *preview() const { return m_window->previewView(); }

    // The show of `count` quads on the test card in a grid of 40 by 30 (a
    // larger show lays grids over each other), saved once.
    QString showFile(int count)
    {
        QString &path = m_showFiles[count];
        if (!path.isEmpty())
            return path;
        Document show;
        const int visual = show.getDefaultVisualId();
        for (int i = 0; i < count; ++i) {
            auto *quad = new Quad(QStringLiteral("Quad %1").arg(i + 1));
            const double x = (i % 40) * 0.03 - 0.6;
            const double y = (i / 40 % 30) * 0.03 - 0.45;
            quad->setPositions(rectangle(x, y, x + 0.022, y + 0.022));
            quad->setUvs(rectangle(0, 0, 1, 1));
            quad->setVisualId(visual);
            insertSurface(show, quad);
        }
        path = m_dir.filePath(QStringLiteral("show%1.kor").arg(count));
        if (!show.saveProject(path))
            path.clear();
        return path;
    }

    QByteArray saved()
    {
        const QString path = m_dir.filePath(QStringLiteral("saved%1.kor").arg(++m_saves));
        return document().saveProject(path) ? fileBytes(path) : QByteArray();
    }

    // The show put into the window as File > Open does; its time.
    double putIn(int count)
    {
        const QString path = showFile(count);
        if (path.isEmpty())
            return 0.0;
        const double seconds = busySeconds([&] { QVERIFY(m_window->loadFile(path)); });
        document().undoStack()->clear();
        return seconds;
    }

    // A click on the list's first row, then Ctrl+A: the whole show selected.
    void selectAll(int count)
    {
        SurfaceListView *list = surfaceList();
        const QModelIndex first = list->model()->index(0, 0);
        list->scrollTo(first);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(first).center());
        list->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
        settle();
        QCOMPARE(document().selectionModel()->selectedRows(0).size(), count);
    }

    // The preview takes the keys, as after a click into it.
    void focusPreview()
    {
        preview()->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY_WITH_TIMEOUT(preview()->hasFocus(), 60000);
    }

    // The keys a held Right arrow sends, `presses` of them; the seconds the
    // presses took to be handled. What each press posted (panel updates, a
    // frame of the views) runs before the next one, as between two repeats
    // of the window system, and is not counted: a frame costs what it costs
    // whether a key is held or not.
    double holdRight(int presses)
    {
        QWidget *target = preview();
        double seconds = 0.0;
        for (int i = 0; i < presses; ++i) {
            const bool repeat = i > 0;
            if (repeat)
                sendKey(target, QEvent::KeyRelease, Qt::Key_Right, true);
            QElapsedTimer timer;
            timer.start();
            sendKey(target, QEvent::KeyPress, Qt::Key_Right, repeat);
            seconds += timer.nsecsElapsed() / 1e9;
            settle();
        }
        sendKey(target, QEvent::KeyRelease, Qt::Key_Right, false);
        settle();
        return seconds;
    }

    // A drag of the selection by the middle of the frame around it (the
    // frame takes the press), by `moves` moves of the pointer; the seconds
    // the moves took to be handled (what they posted runs between them,
    // uncounted).
    double dragSelection(int moves)
    {
        auto *scene = qobject_cast<GraphicsScene *>(preview()->scene());
        GraphicsSurfaceGroupItem *frame = scene ? scene->selectionGroupItem() : nullptr;
        if (!frame || !frame->isVisible())
            return 0.0;
        const ViewMouse mouse{preview()};
        const QPointF from = frame->pivotPoint();
        // Each move goes three pixels of the view right and two down.
        const QPointF step = preview()->mapToScene(QPoint(3, 2)) - preview()->mapToScene(QPoint(0, 0));
        mouse.press(from);
        settle();
        double seconds = 0.0;
        for (int m = 1; m <= moves; ++m) {
            QElapsedTimer timer;
            timer.start();
            mouse.move(from + m * step);
            seconds += timer.nsecsElapsed() / 1e9;
            settle();
        }
        mouse.release(from + moves * step);
        settle();
        return seconds;
    }

    // The window's Undo or Redo entry, found by its status tip.
    QAction *historyAction(const QString &tip) const
    {
        for (QAction *action : m_window->findChildren<QAction *>())
            if (action->statusTip() == tip && !action->menu())
                return action;
        return nullptr;
    }

    QPointF stagePosition(int row) const { return document().surfaceAt(row)->position(); }

private Q_SLOTS:
    void initTestCase()
    {
        useProgramStyle();
        QSettings().clear();
        m_window = std::make_unique<MainWindow>();
        m_window->setGeometry(0, 0, 1280, 800);
        showAndActivate(m_window.get());
    }

    void cleanupTestCase() { m_window.reset(); }

    void cleanup()
    {
        // Each case starts from an empty show.
        if (m_window)
            m_window->document()->undoStack()->clear();
    }

    void moveCostGrowsWithTheShow_data()
    {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<int>("small");
        QTest::addColumn<int>("large");
        // The most the gesture may cost against putting the show in.
        QTest::addColumn<double>("bound");
        QTest::newRow("held Right arrow against opening the show") << "keys" << 100 << 300 << 4.0;
        QTest::newRow("drag of the selection against opening the show") << "drag" << 100 << 300 << 4.0;
    }

    void moveCostGrowsWithTheShow()
    {
        QFETCH(QString, gesture);
        QFETCH(int, small);
        QFETCH(int, large);
        QFETCH(double, bound);

        // KORVALITE_SELECTION_MOVE_SIZES ("100,200,300") measures other sizes
        // and prints their figures; the checks are made on the row's own.
        QVector<int> sizes{small, large};
        const QStringList asked =
            qEnvironmentVariable("KORVALITE_SELECTION_MOVE_SIZES").split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (!asked.isEmpty()) {
            sizes.clear();
            for (const QString &size : asked)
                sizes << qBound(1, size.toInt(), 100000);
        }
        const int rounds = asked.isEmpty()
            ? kRounds
            : qBound(1, qEnvironmentVariableIntValue("KORVALITE_SELECTION_MOVE_ROUNDS"), 99);

        std::map<int, std::vector<double>> ratios;
        for (int i = 0; i < rounds; ++i) {
            for (int count : qAsConst(sizes)) {
                const double reference = putIn(count);
                if (QTest::currentTestFailed())
                    return;
                selectAll(count);
                if (QTest::currentTestFailed())
                    return;
                const QPointF first = stagePosition(0);
                const QPointF last = stagePosition(count - 1);
                QUndoStack *history = document().undoStack();
                double seconds = 0.0;
                if (gesture == QLatin1String("keys")) {
                    focusPreview();
                    seconds = holdRight(kPresses);
                } else {
                    seconds = dragSelection(kMoves);
                }
                const double ratio = seconds / std::max(reference, 1e-6);
                qInfo("%d quads: put in %.3f s, %s %.3f s (%.1f ms each), ratio %.2f", count, reference,
                    qPrintable(gesture), seconds, 1000.0 * seconds / (gesture == QLatin1String("keys") ? kPresses : kMoves),
                    ratio);
                // Every surface went the same way, in one step.
                QCOMPARE(history->count(), 1);
                const QPointF moved = stagePosition(0) - first;
                QVERIFY(moved.x() > 0.0);
                const QPointF movedLast = stagePosition(count - 1) - last;
                QVERIFY(qAbs(movedLast.x() - moved.x()) < 1e-9 && qAbs(movedLast.y() - moved.y()) < 1e-9);
                ratios[count].push_back(ratio);
            }
        }
        for (int count : qAsConst(sizes))
            qInfo("median ratio at %d quads: %.2f", count, median(ratios[count]));
        if (!asked.isEmpty())
            return;
        const double atSmall = median(ratios[small]);
        const double atLarge = median(ratios[large]);
        QVERIFY2(atSmall <= bound && atLarge <= bound,
            qPrintable(QStringLiteral("%1 costs %2 and %3 times opening the show (at most %4)")
                           .arg(gesture)
                           .arg(atSmall, 0, 'f', 2)
                           .arg(atLarge, 0, 'f', 2)
                           .arg(bound)));
        // Three times the show: a linear gesture keeps its ratio, a quadratic
        // one triples it. The margin between is for what opening spends
        // whatever the size (reading the file, building the panels).
        QVERIFY2(atLarge <= 2.5 * std::max(atSmall, 0.25),
            qPrintable(QStringLiteral("%1 against opening the show grows from %2 at %3 quads to %4 at %5")
                           .arg(gesture)
                           .arg(atSmall, 0, 'f', 2)
                           .arg(small)
                           .arg(atLarge, 0, 'f', 2)
                           .arg(large)));
    }

    // A second of the Right arrow held, repeating every 40 ms as the window
    // system repeats it: one step of the history at either size, whose undo
    // gives back the project as it was and whose redo the moved one.
    void heldKeyIsOneStep_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("one surface") << 1;
        QTest::newRow("100 surfaces") << 100;
        QTest::newRow("300 surfaces") << 300;
    }

    void heldKeyIsOneStep()
    {
        QFETCH(int, count);
        putIn(count);
        if (QTest::currentTestFailed())
            return;
        selectAll(count);
        if (QTest::currentTestFailed())
            return;
        focusPreview();
        const QByteArray before = saved();
        QVERIFY(!before.isEmpty());
        const QPointF first = stagePosition(0);

        // The repeats due by the time each timer tick runs are sent then: a
        // window that is slow to answer gets them later, back to back, as
        // from the window system's queue.
        QWidget *target = preview();
        QElapsedTimer held;
        held.start();
        int sent = 0;
        QTimer repeat;
        repeat.setInterval(kRepeatMs / 4);
        connect(&repeat, &QTimer::timeout, this, [&] {
            const int due = std::min(kHeldRepeats, int(held.elapsed() / kRepeatMs) + 1);
            for (; sent < due; ++sent) {
                if (sent > 0)
                    sendKey(target, QEvent::KeyRelease, Qt::Key_Right, true);
                sendKey(target, QEvent::KeyPress, Qt::Key_Right, sent > 0);
            }
        });
        repeat.start();
        QTRY_VERIFY_WITH_TIMEOUT(sent == kHeldRepeats, 600000);
        repeat.stop();
        sendKey(target, QEvent::KeyRelease, Qt::Key_Right, false);
        settle();
        const double seconds = held.elapsed() / 1000.0;

        QUndoStack *history = document().undoStack();
        qInfo("%d quads: %d repeats in %.2f s made %d steps", count, kHeldRepeats, seconds, history->count());
        QCOMPARE(history->count(), 1);
        QCOMPARE(history->text(0), QStringLiteral("Modify Vertices"));
        QVERIFY(stagePosition(0).x() > first.x());
        if (count == 100)
            TestArtifacts::saveScreen(QStringLiteral("selectionmoves_held"));
        const QByteArray after = saved();

        clickMenuEntry(m_window->menuBar(), QStringLiteral("&Edit"), historyAction(QStringLiteral("Undo"))->text());
        settle();
        QCOMPARE(history->index(), 0);
        QVERIFY(saved() == before);
        clickMenuEntry(m_window->menuBar(), QStringLiteral("&Edit"), historyAction(QStringLiteral("Redo"))->text());
        settle();
        QCOMPARE(history->index(), 1);
        QVERIFY(saved() == after);
    }
};

KORVALITE_TEST_MAIN(TestSelectionMoves)
#include "tst_selectionmoves.moc"
