/*
 * Checks how two selection models treat a select call: the current index must follow the first
 * range selected, and a locked model must keep its selection through selects, clears and resets. A
 * last test checks that a document's own selection model has this lock and that the document's
 * lock setter reaches it. The tests share one eight-row string list, refilled before each run, and
 * build their own selection on top of it.
 */
#include "document/document.h"
#include "document/selectionmodel.h"

#include "tests/support/testmain.h"

#include <QtCore/QStringListModel>
#include <QtTest/QSignalSpy>

class TestSelectionModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QStringList rows;
        for (int i = 0; i < 8; ++i)
            rows << QString::number(i);
        m_model.setStringList(rows);
    }

    void currentFollowsFirstRange()
    {
        SynchedSelectionModel selection(&m_model);
        QSignalSpy changed(&selection, &QItemSelectionModel::selectionChanged);
        QItemSelection rows;
        // Row 5 goes in before row 2, so the first range is not the lowest row: a model that
        // followed the smallest index would end on 2 and fail.
        rows.select(m_model.index(5), m_model.index(5));
        rows.select(m_model.index(2), m_model.index(2));
        selection.select(rows, QItemSelectionModel::ClearAndSelect);
        QCOMPARE(selection.currentIndex(), m_model.index(5));
        QCOMPARE(selection.selectedIndexes().size(), 2);
        // Following the selection changes no selection.
        QCOMPARE(changed.count(), 1);

        // Deselect leaves the current index where it was.
        selection.select(m_model.index(5), QItemSelectionModel::Deselect);
        QCOMPARE(selection.currentIndex(), m_model.index(5));
        QCOMPARE(selection.selectedIndexes(), QModelIndexList{m_model.index(2)});

        selection.select(m_model.index(7), QItemSelectionModel::Select);
        QCOMPARE(selection.currentIndex(), m_model.index(7));

        // An empty ClearAndSelect has no first range to follow, so the current index becomes
        // invalid instead of staying on row 7.
        selection.select(QItemSelection(), QItemSelectionModel::ClearAndSelect);
        QVERIFY(selection.selectedIndexes().isEmpty());
        QVERIFY(!selection.currentIndex().isValid());
    }

    void lockHoldsSelection_data()
    {
        QTest::addColumn<int>("action");
        QTest::newRow("select index") << 0;
        QTest::newRow("select range") << 1;
        QTest::newRow("clear") << 2;
        QTest::newRow("reset") << 3;
        QTest::newRow("clear selection") << 4;
    }

    void lockHoldsSelection()
    {
        QFETCH(int, action);
        SelectionModel selection(&m_model);
        selection.select(m_model.index(3), QItemSelectionModel::ClearAndSelect);
        // Row 3 is selected before the lock, so an action that slips through shows up as a changed
        // list below: action 1 would give rows 0 to 6.
        selection.setLocked(true);
        switch (action) {
        case 0:
            selection.select(m_model.index(1), QItemSelectionModel::ClearAndSelect);
            break;
        case 1:
            selection.select(QItemSelection(m_model.index(0), m_model.index(6)), QItemSelectionModel::Select);
            break;
        case 2:
            selection.clear();
            break;
        case 3:
            selection.reset();
            break;
        case 4:
            selection.select(QItemSelection(), QItemSelectionModel::Clear);
            break;
        }
        QCOMPARE(selection.selectedIndexes(), QModelIndexList{m_model.index(3)});
        // After unlocking, a normal select must work again, for the selection and for the current
        // index.
        selection.setLocked(false);
        selection.select(m_model.index(1), QItemSelectionModel::ClearAndSelect);
        QCOMPARE(selection.selectedIndexes(), QModelIndexList{m_model.index(1)});
        QCOMPARE(selection.currentIndex(), m_model.index(1));
    }

    void documentUsesIt()
    {
        Document document;
        auto *selection = qobject_cast<SelectionModel *>(document.selectionModel());
        QVERIFY(selection);
        QCOMPARE(selection->objectName(), QStringLiteral("DocumentSelectionModel"));
        QVERIFY(!document.isSelectionLocked());
        document.setSelectionLocked(true);
        QVERIFY(selection->isLocked());
        QVERIFY(document.isSelectionLocked());
    }

private:
    QStringListModel m_model;
};

KORVALITE_TEST_MAIN(TestSelectionModel)
#include "tst_selectionmodel.moc"
