// Edits of a selection of the whole show on the shown main window cost about
// what opening the show costs: Edit > Paste and Edit > Duplicate Selected
// Surface of every surface with their undo and redo, and Edit > Group
// Selected Surfaces of every surface with its undo and redo, and the members
// dragged out of the group in the surface list. Each step is timed against
// opening the same show in the same round, at two sizes; a step that grows
// faster than the show shows as a ratio that climbs with the size. The load
// of the machine cancels out of each ratio, and the median of a few rounds
// drops one that a busy neighbour slowed. Each step is checked in the document
// and the history, its undo and redo against the saved project, byte for
// byte.
#include "document/document.h"
#include "surfaces/surfacegroup.h"
#include "tests/support/listrows.h"
#include "tests/support/programstyle.h"
#include "tests/support/screenshots.h"
#include "tests/support/showtiming.h"
#include "tests/support/testmain.h"
#include "tests/support/windowhelpers.h"
#include "tests/support/windowsession.h"
#include "ui/inspector/surfacedelegate.h"
#include "ui/inspector/surfacelistview.h"
#include "ui/inspector/surfacewidget.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QItemSelectionModel>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QAction>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QUndoStack>

#include <algorithm>
#include <map>

namespace {

// How many rounds each size is measured over; the median is kept.
constexpr int kRounds = 3;

QVector<int> selectedRows(const Document &document)
{
    QVector<int> rows;
    for (const QModelIndex &index : document.selectionModel()->selectedRows(0))
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

QVector<int> rowRange(int first, int count)
{
    QVector<int> rows;
    for (int i = 0; i < count; ++i)
        rows << first + i;
    return rows;
}

QStringList surfaceNames(const Document &document)
{
    QStringList names;
    for (int row = 0; row < document.rowCount(); ++row)
        names << document.surfaceAt(row)->name();
    return names;
}

} // namespace

class TestSelectionEdits : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindow> m_window;
    QTemporaryDir m_dir;
    std::map<int, QString> m_showFiles;
    int m_saves = 0;

    Document &document() const { return *m_window->document(); }
    QUndoStack *history() const { return document().undoStack(); }
    SurfaceListView *surfaceList() const { return m_window->surfaceWidget()->surfaceListView; }

    // The project as saved now.
    QByteArray saved()
    {
        const QString path = m_dir.filePath(QStringLiteral("saved%1.kor").arg(++m_saves));
        if (!document().saveProject(path))
            return QByteArray();
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The show of `count` quads, written on the first call.
    QString showFile(int count)
    {
        QString &path = m_showFiles[count];
        if (path.isEmpty()) {
            path = m_dir.filePath(QStringLiteral("show%1.kor").arg(count));
            if (!writeQuadShow(path, count))
                path.clear();
        }
        return path;
    }

    // The list row showing the document row, scrolled into view.
    QRect listRow(int documentRow)
    {
        SurfaceListView *list = surfaceList();
        QAbstractItemModel *model = list->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            if (index.data(Document::RowRole).toInt() == documentRow) {
                list->scrollTo(index);
                return list->visualRect(index);
            }
        }
        return QRect();
    }

    // A click on the name of a row of the list, with Shift extending the
    // selection to it.
    void clickRow(int documentRow, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QRect rect = listRow(documentRow);
        QVERIFY(rect.isValid());
        QTest::mouseClick(surfaceList()->viewport(), Qt::LeftButton, modifiers,
            QPoint(rect.left() + SurfaceDelegate::iconColumnWidth + 40, rect.center().y()));
    }

    // Every row selected as a user does it: a click on the first row, then
    // Ctrl+A in the list.
    void selectAll()
    {
        clickRow(0);
        surfaceList()->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(surfaceList(), Qt::Key_A, Qt::ControlModifier);
    }

    void edit(const QString &entry) { clickMenuEntry(m_window->menuBar(), QStringLiteral("&Edit"), entry); }

    // Undo or Redo in the Edit menu, whose entry names the step.
    void history(const char *tip)
    {
        for (QAction *action : m_window->findChildren<QAction *>())
            if (action->statusTip() == QLatin1String(tip) && !action->menu()) {
                edit(action->text());
                return;
            }
        QFAIL(tip);
    }

    // Undo and redo of the last step, each timed, give back the project
    // before it and after it, byte for byte.
    void undoAndRedo(const QByteArray &before, const QByteArray &after, std::map<QString, double> &times)
    {
        const int index = history()->index();
        times["undo"] = busySeconds([&] { history("Undo"); });
        QCOMPARE(history()->index(), index - 1);
        KORVALITE_COMPARE_PROJECTS(saved(), before);
        times["redo"] = busySeconds([&] { history("Redo"); });
        QCOMPARE(history()->index(), index);
        KORVALITE_COMPARE_PROJECTS(saved(), after);
    }

    // Copy and paste, or duplicate, of every surface of the show.
    void copyRound(int count, const QString &edit, std::map<QString, double> &times)
    {
        const QByteArray before = saved();
        const QStringList names = surfaceNames(document());
        selectAll();
        QCOMPARE(selectedRows(document()), rowRange(0, count));
        if (edit == QLatin1String("paste")) {
            this->edit(QStringLiteral("C&opy"));
            times[edit] = busySeconds([&] { this->edit(QStringLiteral("Paste")); });
        } else {
            times[edit] = busySeconds([&] { this->edit(QStringLiteral("&Duplicate Selected Surface")); });
        }
        // One step; the new surfaces on top of the list, in the order of
        // their sources, and the only ones selected.
        QCOMPARE(history()->count(), 1);
        QCOMPARE(history()->text(0), edit == QLatin1String("paste") ? QStringLiteral("Paste Surfaces")
                                                                     : QStringLiteral("Duplicate Surface"));
        QCOMPARE(document().rowCount(), 2 * count);
        QCOMPARE(surfaceNames(document()).mid(count), names);
        QCOMPARE(selectedRows(document()), rowRange(0, count));
        // Each new surface has a name of its own: the numbers after the show's.
        QStringList made = surfaceNames(document()).mid(0, count);
        made.sort();
        QStringList expected;
        for (int i = count + 1; i <= 2 * count; ++i)
            expected << QStringLiteral("Quad %1").arg(i);
        expected.sort();
        QCOMPARE(made, expected);
        if (count == 300)
            TestArtifacts::saveScreen(QStringLiteral("selectionedits_%1").arg(edit));
        const QByteArray after = saved();
        undoAndRedo(before, after, times);
        QCOMPARE(selectedRows(document()), rowRange(0, count));
    }

    // Every surface grouped, the group's undo and redo, then its members
    // dragged out of it in the list, above the group.
    void groupRound(int count, std::map<QString, double> &times)
    {
        const QByteArray before = saved();
        selectAll();
        times["group"] = busySeconds([&] { edit(QStringLiteral("&Group Selected Surfaces")); });
        QCOMPARE(history()->count(), 1);
        QCOMPARE(document().rowCount(), count + 1);
        QVERIFY(dynamic_cast<const SurfaceGroup *>(document().surfaceAt(0)));
        for (int row = 1; row <= count; ++row)
            QCOMPARE(document().parentRow(row), 0);
        const QByteArray grouped = saved();
        undoAndRedo(before, grouped, times);
        const auto *group = dynamic_cast<const SurfaceGroup *>(document().surfaceAt(0));
        QVERIFY(group);
        QCOMPARE(group->children().size(), count);

        // The members: the first clicked, the last Shift-clicked.
        clickRow(1);
        clickRow(count, Qt::ShiftModifier);
        QCOMPARE(selectedRows(document()), rowRange(1, count));
        // Row 0 scrolled into view first, which shows row 1 too.
        const QRect groupRow = listRow(0);
        const QRect first = listRow(1);
        QVERIFY(first.isValid() && groupRow.isValid());
        const QPoint from(first.left() + SurfaceDelegate::iconColumnWidth + 40, first.center().y());
        const QPoint above(groupRow.left() + SurfaceDelegate::iconColumnWidth + 40, groupRow.top() + 2);
        bool dropped = false;
        times["ungroup"] = busySeconds([&] { dropped = dragListRows(surfaceList(), from, above); });
        QVERIFY(dropped);
        QCOMPARE(history()->count(), 2);
        QCOMPARE(document().rowCount(), count + 1);
        QCOMPARE(document().surfaceAt(count), group);
        QVERIFY(group->children().isEmpty());
        for (int row = 0; row <= count; ++row)
            QCOMPARE(document().parentRow(row), -1);
        if (count == 300)
            TestArtifacts::saveScreen(QStringLiteral("selectionedits_ungrouped"));
        const QByteArray ungrouped = saved();
        std::map<QString, double> untimed;
        undoAndRedo(grouped, ungrouped, untimed);
    }

    // One round: the show put into an empty window as File > Open does (the
    // reference), the family's steps, the history cleared.
    void round(int count, const QString &family, std::map<QString, double> &times)
    {
        // The show of the round before taken out first, so that opening
        // costs what putting this show in costs, not the other's removal.
        const QString path = showFile(count);
        QVERIFY(!path.isEmpty());
        m_window->newFileNoConfirmation();
        QCoreApplication::processEvents();
        bool opened = false;
        times["open"] = busySeconds([&] { opened = m_window->loadFile(path); });
        QVERIFY(opened);
        QCOMPARE(document().rowCount(), count);
        history()->clear();
        if (family == QLatin1String("group"))
            groupRound(count, times);
        else
            copyRound(count, family, times);
        history()->clear();
    }

private Q_SLOTS:
    void initTestCase()
    {
        useProgramStyle();
        QSettings().clear();
        QVERIFY(m_dir.isValid());
        m_window = std::make_unique<MainWindow>();
        m_window->setGeometry(0, 0, 1280, 800);
        showAndActivate(m_window.get());
    }

    void cleanupTestCase() { m_window.reset(); }

    void costGrowsWithTheShow_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("small");
        QTest::addColumn<int>("large");
        // The most a step may cost against opening the show, at either size.
        QTest::addColumn<double>("bound");
        // Sizes where opening the show is mostly the show itself, not the
        // panels it sets up whatever the size.
        QTest::newRow("paste, its undo and redo") << "paste" << QStringList{"paste", "undo", "redo"} << 300 << 1200 << 5.0;
        QTest::newRow("duplicate, its undo and redo")
            << "duplicate" << QStringList{"duplicate", "undo", "redo"} << 300 << 1200 << 5.0;
        QTest::newRow("group, its undo and redo, ungroup")
            << "group" << QStringList{"group", "undo", "redo", "ungroup"} << 300 << 1200 << 5.0;
    }

    void costGrowsWithTheShow()
    {
        QFETCH(QString, family);
        QFETCH(QStringList, steps);
        QFETCH(int, small);
        QFETCH(int, large);
        QFETCH(double, bound);

        // KORVALITE_SELECTION_EDIT_SIZES ("100,200,400,800") measures other
        // sizes and prints their figures; the checks are made on the row's own.
        QVector<int> sizes{small, large};
        const QStringList asked = qEnvironmentVariable("KORVALITE_SELECTION_EDIT_SIZES").split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (!asked.isEmpty()) {
            sizes.clear();
            for (const QString &size : asked)
                sizes << qBound(1, size.toInt(), 100000);
        }
        // KORVALITE_SELECTION_EDIT_ROUNDS sets how many rounds those take.
        const int rounds = asked.isEmpty() ? kRounds
                                           : qBound(1, qEnvironmentVariableIntValue("KORVALITE_SELECTION_EDIT_ROUNDS"), 99);

        // Per size and step, the ratio of each round. The sizes alternate, so
        // that a stretch of load weighs on all.
        std::map<int, std::map<QString, std::vector<double>>> ratios;
        for (int i = 0; i < rounds; ++i) {
            for (int count : qAsConst(sizes)) {
                std::map<QString, double> times;
                round(count, family, times);
                if (QTest::currentTestFailed())
                    return;
                QStringList shown;
                for (const QString &step : qAsConst(steps)) {
                    const double ratio = times.at(step) / std::max(times.at(QStringLiteral("open")), 1e-6);
                    ratios[count][step].push_back(ratio);
                    shown << QStringLiteral("%1 %2 s (%3)").arg(step).arg(times.at(step), 0, 'f', 3).arg(ratio, 0, 'f', 2);
                }
                qInfo("%d quads: open %.3f s; %s", count, times.at(QStringLiteral("open")),
                    qPrintable(shown.join(QLatin1String(", "))));
            }
        }
        const auto best = [&](int count, const QString &step) {
            const std::vector<double> &values = ratios[count][step];
            return *std::min_element(values.begin(), values.end());
        };
        for (int count : qAsConst(sizes)) {
            QStringList shown;
            for (const QString &step : qAsConst(steps))
                shown << QStringLiteral("%1 %2 / %3").arg(step).arg(best(count, step), 0, 'f', 2)
                             .arg(medianOf(ratios[count][step]), 0, 'f', 2);
            qInfo("against opening the show at %d quads, best / median: %s", count,
                qPrintable(shown.join(QLatin1String(", "))));
        }
        if (!asked.isEmpty())
            return;
        // The medians: the best of each size may come from rounds that a
        // busy neighbour slowed in different steps.
        for (const QString &step : qAsConst(steps)) {
            const double atSmall = medianOf(ratios[small][step]);
            const double atLarge = medianOf(ratios[large][step]);
            QVERIFY2(atSmall <= bound && atLarge <= bound,
                qPrintable(QStringLiteral("%1 of %2 costs %3 and %4 times opening the show (at most %5)")
                               .arg(step, family)
                               .arg(atSmall, 0, 'f', 2)
                               .arg(atLarge, 0, 'f', 2)
                               .arg(bound)));
            // Four times the show: a linear step keeps its ratio, a quadratic
            // one multiplies it by four. The margin is for what opening
            // spends whatever the size (reading the file, resetting the
            // panels and the outputs), which lowers the ratio at the small
            // size most.
            QVERIFY2(atLarge <= 2.5 * std::max(atSmall, 0.1),
                qPrintable(QStringLiteral("%1 of %2 against opening the show grows from %3 at %4 quads to %5 at %6")
                               .arg(step, family)
                               .arg(atSmall, 0, 'f', 2)
                               .arg(small)
                               .arg(atLarge, 0, 'f', 2)
                               .arg(large)));
        }
    }
};

KORVALITE_TEST_MAIN(TestSelectionEdits)
#include "tst_selectionedits.moc"
