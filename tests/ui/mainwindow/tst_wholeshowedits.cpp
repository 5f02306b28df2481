// Whole-show edits on the shown main window cost about what putting the show
// in costs: select all, delete, undo of the delete and the media panel's
// "Select surfaces using this media" are each timed against a reference edit
// of the same round (the same rows, the same window), at two sizes of the
// show. Growth faster than linear shows as a ratio that climbs with the
// size; the load of the machine cancels out of each ratio, and the median of
// several rounds drops a round that a busy neighbour slowed.
#include "document/document.h"
#include "tests/support/programstyle.h"
#include "tests/support/screenshots.h"
#include "tests/support/showtiming.h"
#include "tests/support/testmain.h"
#include "tests/support/windowhelpers.h"
#include "ui/inspector/surfacelistview.h"
#include "ui/inspector/surfacewidget.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/media/medialistwidget.h"
#include "ui/media/mediawidget.h"

#include <QtCore/QItemSelectionModel>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QUndoStack>

#include <algorithm>
#include <map>

namespace {

// How many rounds each size is measured over; the median is kept.
constexpr int kRounds = 3;

QStringList surfaceNames(const Document &document)
{
    QStringList names;
    for (int row = 0; row < document.rowCount(); ++row)
        names << document.surfaceAt(row)->name();
    return names;
}

QVector<int> selectedRows(const Document &document)
{
    QVector<int> rows;
    for (const QModelIndex &index : document.selectionModel()->selectedRows(0))
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

QAction *actionWithStatusTip(const MainWindow &window, const QString &tip)
{
    for (QAction *action : window.findChildren<QAction *>())
        if (action->statusTip() == tip)
            return action;
    return nullptr;
}

} // namespace

class TestWholeShowEdits : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindow> m_window;
    QTemporaryDir m_dir;
    std::map<int, QString> m_showFiles;

    Document &document() const { return *m_window->document(); }
    SurfaceListView *surfaceList() const { return m_window->surfaceWidget()->surfaceListView; }

    // The show of `count` quads on the test card, saved once: a document of
    // its own, the quads put straight into its list.
    QString showFile(int count)
    {
        QString &path = m_showFiles[count];
        if (!path.isEmpty())
            return path;
        path = m_dir.filePath(QStringLiteral("show%1.kor").arg(count));
        if (!writeQuadShow(path, count))
            path.clear();
        return path;
    }

    // The show put into the window as File > Open does.
    void putIn(int count)
    {
        const QString path = showFile(count);
        QVERIFY(!path.isEmpty());
        QVERIFY(m_window->loadFile(path));
    }

    // A click on the surface list's first row: one surface selected.
    void clickFirstRow()
    {
        SurfaceListView *list = surfaceList();
        const QModelIndex first = list->model()->index(0, 0);
        list->scrollTo(first);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(first).center());
    }

    void keyInList(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        surfaceList()->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(surfaceList(), Qt::Key(key), modifiers);
    }

    // The media panel's row of the test card, clicked, then its context
    // menu's entry clicked.
    void selectByMedia()
    {
        MediaListWidget *list = m_window->mediaWidget()->mediaListWidget;
        const QModelIndex item = list->model()->index(list->rowOfVisual(document().surfaceAt(0)->visualId()), 0);
        QVERIFY(item.isValid());
        list->scrollTo(item);
        const QRect rect = list->visualRect(item);
        const QPoint name(rect.left() + 60, rect.center().y());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, name);
        QTRY_VERIFY_WITH_TIMEOUT(list->currentIndex() == item, 60000);
        QTest::mousePress(list->viewport(), Qt::RightButton, Qt::NoModifier, name);
        QMenu *menu = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())), 60000);
        QAction *entry = nullptr;
        for (QAction *action : menu->actions())
            if (action->text() == QLatin1String("Select surfaces using this media"))
                entry = action;
        QVERIFY(entry);
        const QPoint at = menu->actionGeometry(entry).center();
        QTest::mouseMove(menu, at);
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, at);
        QTRY_VERIFY_WITH_TIMEOUT(!menu->isVisible(), 60000);
    }

    // One round on an empty show: the show put in, clicked and selected
    // whole, the edit under test where it belongs, the show deleted. The
    // seconds of each step land in `times`.
    void round(int count, const QString &edit, std::map<QString, double> &times)
    {
        QCOMPARE(document().rowCount(), 0);
        times["put in"] = busySeconds([&] { putIn(count); });
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(document().rowCount(), count);
        const QStringList names = surfaceNames(document());
        // The edits below start from an empty history.
        QUndoStack *history = document().undoStack();
        history->clear();

        clickFirstRow();
        QCOMPARE(selectedRows(document()), QVector<int>{0});
        times["select all"] = busySeconds([&] { keyInList(Qt::Key_A, Qt::ControlModifier); });
        const QVector<int> all = selectedRows(document());
        QCOMPARE(all.size(), count);

        if (edit == QLatin1String("select by media")) {
            clickFirstRow();
            QCOMPARE(selectedRows(document()), QVector<int>{0});
            times[edit] = busySeconds([&] { selectByMedia(); });
            QCOMPARE(selectedRows(document()), all);
            QCOMPARE(document().selectedSurfaceRows().size(), count);
        }

        const int before = history->index();
        times["delete"] = busySeconds([&] { keyInList(Qt::Key_Delete); });
        QCOMPARE(document().rowCount(), 0);
        QCOMPARE(history->index(), before + 1);
        QVERIFY(selectedRows(document()).isEmpty());

        if (edit == QLatin1String("undo")) {
            QAction *undo = actionWithStatusTip(*m_window, QStringLiteral("Undo"));
            QVERIFY(undo);
            const QString entry = undo->text();
            times[edit] = busySeconds([&] { clickMenuEntry(m_window->menuBar(), QStringLiteral("&Edit"), entry); });
            QCOMPARE(history->index(), before);
            QCOMPARE(surfaceNames(document()), names);
            QCOMPARE(selectedRows(document()), all);
            QCOMPARE(document().selectedSurfaceRows().size(), count);
            if (count == 100)
                TestArtifacts::saveScreen(QStringLiteral("wholeshowedits_undone"));
            // Redo takes the show out again, as the delete did.
            QAction *redo = actionWithStatusTip(*m_window, QStringLiteral("Redo"));
            QVERIFY(redo);
            const QString redoEntry = redo->text();
            times["redo"] = busySeconds([&] { clickMenuEntry(m_window->menuBar(), QStringLiteral("&Edit"), redoEntry); });
            QCOMPARE(history->index(), before + 1);
            QCOMPARE(document().rowCount(), 0);
        }
        history->clear();
    }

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

    void costGrowsWithTheShow_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<int>("small");
        QTest::addColumn<int>("large");
        // The most an edit may cost against its reference, at either size.
        QTest::addColumn<double>("bound");
        QTest::newRow("undo of the delete against the delete") << "undo" << "delete" << 100 << 400 << 8.0;
        QTest::newRow("select by media against select all") << "select by media" << "select all" << 100 << 400 << 8.0;
        QTest::newRow("select all against opening the show") << "select all" << "put in" << 500 << 2000 << 4.0;
        QTest::newRow("delete against opening the show") << "delete" << "put in" << 250 << 1000 << 4.0;
    }

    void costGrowsWithTheShow()
    {
        QFETCH(QString, edit);
        QFETCH(QString, reference);
        QFETCH(int, small);
        QFETCH(int, large);
        QFETCH(double, bound);

        // KORVALITE_WHOLE_SHOW_SIZES ("1000,2000,4000") measures other sizes
        // and prints their figures; the checks below are made on the row's own.
        QVector<int> sizes{small, large};
        const QStringList asked = qEnvironmentVariable("KORVALITE_WHOLE_SHOW_SIZES").split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (!asked.isEmpty()) {
            sizes.clear();
            for (const QString &size : asked)
                sizes << qBound(1, size.toInt(), 100000);
        }

        // KORVALITE_WHOLE_SHOW_ROUNDS sets how many rounds those figures take.
        const int rounds = asked.isEmpty() ? kRounds
                                           : qBound(1, qEnvironmentVariableIntValue("KORVALITE_WHOLE_SHOW_ROUNDS"), 99);

        // The sizes alternate, so that a stretch of load weighs on all.
        std::map<int, std::vector<double>> ratios;
        for (int i = 0; i < rounds; ++i) {
            for (int count : qAsConst(sizes)) {
                std::map<QString, double> times;
                round(count, edit, times);
                if (QTest::currentTestFailed())
                    return;
                const double ratio = times.at(edit) / std::max(times.at(reference), 1e-6);
                QStringList steps;
                for (const auto &step : times)
                    steps << QStringLiteral("%1 %2 s").arg(step.first).arg(step.second, 0, 'f', 3);
                qInfo("%d quads: %s; %s against %s %.2f", count, qPrintable(steps.join(QLatin1String(", "))),
                    qPrintable(edit), qPrintable(reference), ratio);
                ratios[count].push_back(ratio);
            }
        }
        for (int count : qAsConst(sizes))
            qInfo("median ratio at %d quads: %.2f", count, medianOf(ratios[count]));
        if (!asked.isEmpty())
            return;
        const double atSmall = medianOf(ratios[small]);
        const double atLarge = medianOf(ratios[large]);
        QVERIFY2(atSmall <= bound && atLarge <= bound,
            qPrintable(QStringLiteral("%1 costs %2 and %3 times %4 (at most %5)")
                           .arg(edit)
                           .arg(atSmall, 0, 'f', 2)
                           .arg(atLarge, 0, 'f', 2)
                           .arg(reference)
                           .arg(bound)));
        // Four times the show: a linear edit keeps its ratio, a quadratic one
        // quadruples it. The margin between is for what the reference spends
        // whatever the size (reading the file, building the panels).
        QVERIFY2(atLarge <= 2.5 * std::max(atSmall, 0.25),
            qPrintable(QStringLiteral("%1 against %2 grows from %3 at %4 quads to %5 at %6")
                           .arg(edit, reference)
                           .arg(atSmall, 0, 'f', 2)
                           .arg(small)
                           .arg(atLarge, 0, 'f', 2)
                           .arg(large)));
    }
};

KORVALITE_TEST_MAIN(TestWholeShowEdits)
#include "tst_wholeshowedits.moc"
