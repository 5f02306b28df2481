/*
 * Checks the one-column list a Document gives of its fixtures, fixture lines and fixture groups,
 * and the selection model that belongs to it. fill() builds a document from a string of letters,
 * so the expected rows can be read off the string. The tests map indexes both ways, insert and
 * remove surfaces while watching the proxy's row signals, and select on one side to see the result
 * on the other. Proxy rows and document rows must be kept apart: in "qfql" proxy rows 0 and 1
 * stand for document rows 1 and 3.
 */
#include "document/document.h"
#include "fixtures/fixture.h"
#include "fixtures/fixtureline.h"
#include "surfaces/quad.h"
#include "surfaces/surfacegroup.h"
#include "tests/support/documentfixture.h"
#include "tests/support/testmain.h"

#include <QtCore/QAbstractProxyModel>
#include <QtCore/QItemSelectionModel>
#include <QtCore/QStringListModel>
#include <QtTest/QSignalSpy>

#include <algorithm>

namespace {

// One surface per letter: q quad, f fixture, l fixture line, g fixture
// group, p plain group.
void fill(Document &document, const QString &kinds)
{
    // The name is the letter followed by its position, so "qfql" gives q0, f1, q2 and l3. Later
    // checks use these names to tell which surface sits in a row after others have come or gone.
    for (int i = 0; i < kinds.size(); ++i) {
        Surface *surface = nullptr;
        switch (kinds.at(i).toLatin1()) {
        case 'f':
            surface = new Fixture;
            break;
        case 'l':
            surface = new FixtureLine;
            break;
        case 'g':
            surface = new SurfaceGroup(true);
            break;
        case 'p':
            surface = new SurfaceGroup(false);
            break;
        // An unlisted letter also becomes a quad, so a typing slip in a kinds string shows up as a
        // missing proxy row.
        default:
            surface = new Quad;
            break;
        }
        insertSurface(document, surface, QStringLiteral("%1%2").arg(kinds.at(i)).arg(i));
    }
}

// Sorted because a selection model lists its indexes in the order they were selected, not in row
// order.
QVector<int> selectedRows(const QItemSelectionModel *model)
{
    QVector<int> rows;
    for (const QModelIndex &index : model->selectedIndexes())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

} // namespace

class TestFixturesProxy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs the private slots as tests and takes the slot with the suffix _data as the
    // table of its namesake. Renaming one of the pair without the other leaves the test without
    // its rows.
    void mapping_data();
    void mapping();
    void followsTheDocumentRows();
    void selectionIsTheDocuments();
    void removingASelectedFixture();
};

void TestFixturesProxy::mapping_data()
{
    QTest::addColumn<QString>("kinds");
    // The document rows the proxy rows show, in order.
    QTest::addColumn<QVector<int>>("sourceRows");

    QTest::newRow("quad, fixture, quad, fixture line") << "qfql" << QVector<int>{1, 3};
    QTest::newRow("a fixture group counts, a plain group not") << "pgq" << QVector<int>{1};
    QTest::newRow("no fixtures") << "qqp" << QVector<int>{};
    QTest::newRow("empty document") << "" << QVector<int>{};
    QTest::newRow("fixtures only") << "flf" << QVector<int>{0, 1, 2};
}

void TestFixturesProxy::mapping()
{
    QFETCH(QString, kinds);
    QFETCH(QVector<int>, sourceRows);
    Document document;
    fill(document, kinds);
    QAbstractProxyModel *proxy = qobject_cast<QAbstractProxyModel *>(document.fixturesProxy());
    QVERIFY(proxy);
    QCOMPARE(proxy->sourceModel(), &document);

    QCOMPARE(proxy->rowCount(), sourceRows.size());
    QCOMPARE(proxy->columnCount(), 1);
    // The list has no levels: any parent gives the same count.
    QCOMPARE(proxy->rowCount(document.index(0)), sourceRows.size());
    // An empty proxy has no row that could serve as a parent.
    if (!sourceRows.isEmpty())
        QCOMPARE(proxy->rowCount(proxy->index(0, 0)), sourceRows.size());

    // From proxy to document: in "qfql" proxy row 1 must lead to document row 3, and RowRole read
    // through the proxy still answers 3, the document's number.
    for (int p = 0; p < sourceRows.size(); ++p) {
        const QModelIndex index = proxy->index(p, 0);
        QCOMPARE(proxy->mapToSource(index), document.index(sourceRows.at(p)));
        QCOMPARE(index.data(Document::NameRole), document.index(sourceRows.at(p)).data(Document::NameRole));
        QCOMPARE(index.data(Document::RowRole).toInt(), sourceRows.at(p));
    }
    // The way back covers the rows without a fixture too. indexOf() gives -1 for them, and they
    // must map to an invalid index instead of to a neighbouring fixture.
    for (int r = 0; r < document.rowCount(); ++r) {
        const int p = sourceRows.indexOf(r);
        const QModelIndex mapped = proxy->mapFromSource(document.index(r));
        if (p < 0) {
            QVERIFY2(!mapped.isValid(), qPrintable(QStringLiteral("document row %1").arg(r)));
        } else {
            QCOMPARE(mapped.row(), p);
            QCOMPARE(mapped.column(), 0);
            QCOMPARE(mapped.model(), proxy);
            QVERIFY(!mapped.parent().isValid());
        }
    }

    // Past the fixtures, and indexes that are none.
    QStringListModel other(QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    // The foreign list has rows 0 to 2, so with up to two fixtures this is a valid index whose row
    // lies just past the end of the proxy.
    QCOMPARE(proxy->mapToSource(other.index(sourceRows.size(), 0)), QModelIndex());
    QCOMPARE(proxy->mapToSource(QModelIndex()), QModelIndex());
    QCOMPARE(proxy->mapFromSource(QModelIndex()), QModelIndex());
    if (sourceRows.isEmpty())
        QCOMPARE(proxy->mapToSource(other.index(0, 0)), QModelIndex());
}

void TestFixturesProxy::followsTheDocumentRows()
{
    Document document;
    fill(document, QStringLiteral("qfq"));
    QAbstractItemModel *proxy = document.fixturesProxy();
    QSignalSpy inserted(proxy, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(proxy, &QAbstractItemModel::rowsRemoved);
    // A persistent index follows its row, so it keeps pointing at f1 while rows are inserted above
    // it and becomes invalid once f1 is gone.
    const QPersistentModelIndex first = proxy->index(0, 0);

    // A fixture line above the fixture becomes proxy row 0; a quad adds none.
    insertSurface(document, new FixtureLine, QStringLiteral("line"), 0);
    insertSurface(document, new Quad, QStringLiteral("quad"), 0);
    QCOMPARE(inserted.count(), 1);
    // The arguments of rowsInserted are parent, first and last, so position 1 holds the first new
    // row.
    QCOMPARE(inserted.at(0).at(1).toInt(), 0);
    QCOMPARE(proxy->rowCount(), 2);
    QCOMPARE(first.row(), 1);
    QCOMPARE(first.data(Document::NameRole).toString(), QStringLiteral("f1"));
    QCOMPARE(proxy->index(0, 0).data(Document::NameRole).toString(), QStringLiteral("line"));

    // Removing the fixture (document row 3) removes proxy row 1.
    document.beginSurfaceRemoval(3);
    // _removeSurface() hands the surface back and the caller deletes it. The call has to stand
    // between the begin and end calls, which frame the row removal for attached models.
    delete document._removeSurface(3, false);
    document.endSurfaceRemoval();
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.at(0).at(1).toInt(), 1);
    QCOMPARE(proxy->rowCount(), 1);
    QVERIFY(!first.isValid());
}

void TestFixturesProxy::selectionIsTheDocuments()
{
    Document document;
    fill(document, QStringLiteral("qfql"));
    QItemSelectionModel *fixtures = document.fixturesSelectionModel();
    QVERIFY(fixtures);
    QCOMPARE(fixtures->objectName(), QStringLiteral("FixturesSelectionModel"));
    QCOMPARE(fixtures->model(), document.fixturesProxy());
    QCOMPARE(document.findChild<QItemSelectionModel *>(QStringLiteral("FixturesSelectionModel")), fixtures);

    // Selecting in the fixture list selects the document's row.
    fixtures->select(document.fixturesProxy()->index(1, 0), QItemSelectionModel::ClearAndSelect);
    // Proxy row 1 is l3, which is row 3 of the document.
    QCOMPARE(selectedRows(document.selectionModel()), QVector<int>{3});
    QCOMPARE(document.selectedFixtureRows(), QVector<int>{3});
    QVERIFY(!document.surfacesSelectionModel()->hasSelection());
    QVERIFY(document.selectedSurfaceRows().isEmpty());

    // And the other way round.
    document.selectionModel()->select(document.index(1), QItemSelectionModel::ClearAndSelect);
    QCOMPARE(selectedRows(fixtures), QVector<int>{0});
    QCOMPARE(document.selectedFixtureRows(), QVector<int>{1});

    // A quad is no fixture: the fixture list shows no selection.
    document.selectionModel()->select(document.index(2), QItemSelectionModel::ClearAndSelect);
    QVERIFY(!fixtures->hasSelection());
    QVERIFY(document.selectedFixtureRows().isEmpty());
    QCOMPARE(document.selectedSurfaceRows(), QVector<int>{2});
}

void TestFixturesProxy::removingASelectedFixture()
{
    Document document;
    fill(document, QStringLiteral("qfql"));
    QItemSelectionModel *fixtures = document.fixturesSelectionModel();
    fixtures->select(document.fixturesProxy()->index(0, 0), QItemSelectionModel::ClearAndSelect);

    QVERIFY(document.removeSelectedSurfaces());
    // Taking out f1 leaves q0, q2 and l3. The fixture line thus moves from document row 3 to 2 and
    // from proxy row 1 to 0.
    QCOMPARE(document.rowCount(), 3);
    QCOMPARE(document.surfaceAt(2)->name(), QStringLiteral("l3"));
    // The next fixture takes the removed one's place in the selection.
    QCOMPARE(selectedRows(fixtures), QVector<int>{0});
    QCOMPARE(document.selectedFixtureRows(), QVector<int>{2});

    document.undo();
    QCOMPARE(document.rowCount(), 4);
    QCOMPARE(document.fixturesProxy()->rowCount(), 2);
    QCOMPARE(document.fixturesProxy()->index(0, 0).data(Document::NameRole).toString(), QStringLiteral("f1"));
}

KORVALITE_TEST_MAIN(TestFixturesProxy)
#include "tst_fixturesproxy.moc"
