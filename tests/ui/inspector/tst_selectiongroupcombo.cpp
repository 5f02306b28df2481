#include "document/document.h"
#include "surfaces/quad.h"
#include "tests/support/documentfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"
#include "ui/inspector/selectiongroupcombo.h"

#include <QtCore/QItemSelectionModel>
#include <QtWidgets/QLineEdit>

#include <memory>

namespace {

QVector<int> selectedRows(const Document &document)
{
    QVector<int> rows;
    for (const QModelIndex &index : document.selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void selectRows(Document &document, const QVector<int> &rows)
{
    QItemSelection selection;
    for (int row : rows)
        selection.select(document.index(row), document.index(row));
    document.selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

QStringList entries(const QComboBox &combo)
{
    QStringList list;
    for (int i = 0; i < combo.count(); ++i)
        list.append(combo.itemText(i));
    return list;
}

struct ComboSetup {
    std::unique_ptr<Document> document = std::make_unique<Document>();
    std::unique_ptr<SelectionGroupCombo> combo;

    ComboSetup()
    {
        for (int i = 0; i < 6; ++i)
            insertSurface(*document, new Quad, QStringLiteral("Quad %1").arg(i + 1));
        combo = std::make_unique<SelectionGroupCombo>(document.get());
        QObject::connect(document.get(), &Document::selectionGroupChanged, combo.get(),
            &SelectionGroupCombo::updateSelectionGroups);
    }
    void store(const QString &name, const QVector<int> &rows)
    {
        QList<QPersistentModelIndex> list;
        for (int row : rows)
            list.append(QPersistentModelIndex(document->index(row)));
        document->selectionGroups().insert(name, list);
    }
    void typeName(const QString &name)
    {
        combo->lineEdit()->clear();
        QTest::keyClicks(combo->lineEdit(), name);
        QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    }
};

} // namespace

class TestSelectionGroupCombo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void construction()
    {
        ComboSetup s;
        QVERIFY(s.combo->isEditable());
        QCOMPARE(s.combo->insertPolicy(), QComboBox::InsertAlphabetically);
        QCOMPARE(s.combo->minimumContentsLength(), 14);
        QCOMPARE(s.combo->toolTip(), QStringLiteral("Selection Group"));
        QCOMPARE(s.combo->statusTip(),
            QStringLiteral("Select a group of surfaces or create a group using the current selection"));
        QCOMPARE(s.combo->currentGroupRow(), -1);
    }

    void typedNameMakesGroupInAlphabeticalPlace()
    {
        ComboSetup s;
        s.store(QStringLiteral("Alpha"), {0});
        s.store(QStringLiteral("Zulu"), {5});
        s.combo->updateSelectionGroups();
        s.combo->show();
        selectRows(*s.document, {1, 3, 4});
        LogCapture log;
        s.typeName(QStringLiteral("Middle"));
        QCOMPARE(entries(*s.combo), QStringList({QStringLiteral("Alpha"), QStringLiteral("Middle"),
                                        QStringLiteral("Zulu")}));
        QVERIFY(s.document->selectionGroups().contains(QStringLiteral("Middle")));
        QVector<int> stored;
        for (const QPersistentModelIndex &index : s.document->selectionGroups().value(QStringLiteral("Middle")))
            stored.append(index.row());
        std::sort(stored.begin(), stored.end());
        QCOMPARE(stored, QVector<int>({1, 3, 4}));
        QTRY_COMPARE(s.combo->lineEdit()->selectedText(), QStringLiteral("Middle"));
        QCOMPARE(s.combo->currentGroupRow(), 1);
        QVERIFY(log.contains(QStringLiteral(
            "void SelectionGroupCombo::addSelectionGroup(const QString &, const QItemSelection &) \"Middle\"")));
        // The selection did not change.
        QCOMPARE(selectedRows(*s.document), QVector<int>({1, 3, 4}));
    }

    void typedNameWithoutSelectionMakesNothing()
    {
        ComboSetup s;
        s.combo->show();
        s.typeName(QStringLiteral("Empty"));
        QCOMPARE(s.combo->count(), 0);
        QVERIFY(s.document->selectionGroups().isEmpty());
        QCOMPARE(s.combo->currentGroupRow(), -1);
    }

    void existingNameSelectsItsRows()
    {
        ComboSetup s;
        s.store(QStringLiteral("Front"), {0, 2});
        s.combo->updateSelectionGroups();
        s.combo->show();
        selectRows(*s.document, {4, 5});
        s.typeName(QStringLiteral("Front"));
        QCOMPARE(selectedRows(*s.document), QVector<int>({0, 2}));
        // The group is not redefined by the selection it replaced.
        QCOMPARE(s.document->selectionGroups().value(QStringLiteral("Front")).size(), 2);
        QCOMPARE(s.combo->lineEdit()->text(), QStringLiteral("Front"));
    }

    void selectionShowsMatchingGroup_data()
    {
        QTest::addColumn<QVector<int>>("selection");
        QTest::addColumn<QString>("shown");
        QTest::newRow("first of two equal groups") << QVector<int>({1, 2}) << QStringLiteral("Beta");
        QTest::newRow("other rows") << QVector<int>({1}) << QString();
        QTest::newRow("emptied group while nothing selected") << QVector<int>() << QStringLiteral("Aaa");
    }
    void selectionShowsMatchingGroup()
    {
        QFETCH(QVector<int>, selection);
        QFETCH(QString, shown);
        ComboSetup s;
        s.store(QStringLiteral("Beta"), {2, 1});
        s.store(QStringLiteral("Gamma"), {1, 2});
        s.store(QStringLiteral("Aaa"), {5});
        s.combo->updateSelectionGroups();
        if (selection.isEmpty()) {
            // The only row of "Aaa" goes away: its group now selects nothing.
            selectRows(*s.document, {5});
            QVERIFY(s.document->removeSelectedSurfaces());
            s.document->selectionModel()->clearSelection();
        } else {
            selectRows(*s.document, selection);
        }
        QCOMPARE(s.combo->lineEdit()->text(), shown);
        QCOMPARE(s.combo->currentGroupRow(), shown.isEmpty() ? -1 : s.combo->findText(shown));
    }

    void removeRowKeepsSelection()
    {
        ComboSetup s;
        s.store(QStringLiteral("One"), {0});
        s.store(QStringLiteral("Two"), {1});
        s.combo->updateSelectionGroups();
        selectRows(*s.document, {1});
        s.combo->removeRow(1);
        QCOMPARE(entries(*s.combo), QStringList({QStringLiteral("One")}));
        QVERIFY(!s.document->selectionGroups().contains(QStringLiteral("Two")));
        QCOMPARE(selectedRows(*s.document), QVector<int>({1}));
    }

    void documentReplacingGroupsRefills()
    {
        ComboSetup s;
        s.store(QStringLiteral("b"), {0});
        s.store(QStringLiteral("a"), {1});
        Q_EMIT s.document->selectionGroupChanged();
        QCOMPARE(entries(*s.combo), QStringList({QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(s.combo->lineEdit()->text(), QString());
    }
};

KORVALITE_TEST_MAIN(TestSelectionGroupCombo)
#include "tst_selectiongroupcombo.moc"
