#include "core/variantstream.h"
#include "document/document.h"
#include "surfaces/quad.h"
#include "surfaces/surfacegroup.h"
#include "tests/support/documentfixture.h"
#include "tests/support/testmain.h"

#include <QtCore/QDataStream>
#include <QtCore/QItemSelectionModel>
#include <QtWidgets/QUndoStack>

namespace {

QStringList names(const Document &document)
{
    QStringList list;
    for (const Surface *surface : document.surfaces())
        list.append(surface->name());
    return list;
}

void select(Document &document, const QVector<int> &rows)
{
    QItemSelection selection;
    for (int row : rows)
        selection.select(document.index(row), document.index(row));
    document.selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

QVector<int> selectedRows(const Document &document)
{
    QVector<int> rows;
    for (const QModelIndex &index : document.selectionModel()->selectedIndexes())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

QVariantList entries(const QByteArray &bytes)
{
    QDataStream in(bytes);
    QVariant value;
    return VariantStream::readVariant(in, &value) ? value.toList() : QVariantList();
}

// "G" holding "A" and "B", then "Q" at the top level.
void fillGroup(Document &document)
{
    insertSurface(document, new SurfaceGroup(false), QStringLiteral("G"));
    for (int row : {1, 2}) {
        document.beginSurfaceInsertion(row);
        document._insertSurface(row, 0, new Quad(row == 1 ? QStringLiteral("A") : QStringLiteral("B")));
        document.endSurfaceInsertion();
    }
    insertSurface(document, new Quad(QStringLiteral("Q")));
}

} // namespace

class TestClipboard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nothingSelectedCopiesNothing()
    {
        Document document;
        fillGroup(document);
        QVERIFY(document.copySurfaces().isEmpty());
    }

    void pasteTwiceGivesFreshNames()
    {
        Document document;
        insertSurface(document, new Quad(QStringLiteral("A")));
        select(document, {0});
        const QByteArray bytes = document.copySurfaces();
        QCOMPARE(entries(bytes).size(), 1);

        document.pasteSurfaces(bytes);
        document.pasteSurfaces(bytes);
        const QStringList now = names(document);
        QCOMPARE(now.size(), 3);
        QCOMPARE(QSet<QString>(now.begin(), now.end()).size(), 3);
        QVERIFY(now.contains(QStringLiteral("A")));
        QCOMPARE(document.undoStack()->count(), 2);
        QCOMPARE(selectedRows(document), QVector<int>{0});
        document.undo();
        QCOMPARE(document.rowCount(), 2);
    }

    void copiedGroupBringsItsMembersOnce()
    {
        Document document;
        fillGroup(document);
        select(document, {0, 1});
        const QVariantList copied = entries(document.copySurfaces());
        QCOMPARE(copied.size(), 3);
        QVERIFY(!copied.at(0).toMap().contains(QStringLiteral("parentInternalIdx")));
        QCOMPARE(copied.at(1).toMap().value(QStringLiteral("parentInternalIdx")).toInt(), 0);
        QCOMPARE(copied.at(2).toMap().value(QStringLiteral("parentInternalIdx")).toInt(), 0);

        // Pasted with surfaces of two levels selected: at the top, grouped again.
        document.pasteSurfaces(document.copySurfaces());
        QCOMPARE(document.rowCount(), 7);
        QVERIFY(dynamic_cast<SurfaceGroup *>(document.surfaceAt(0)));
        QCOMPARE(document.parentRow(0), -1);
        QCOMPARE(document.parentRow(1), 0);
        QCOMPARE(document.parentRow(2), 0);
        QCOMPARE(document.groupMemberRows(0), QVector<int>({1, 2}));
        QCOMPARE(selectedRows(document), QVector<int>({0, 1, 2}));
        QCOMPARE(document.undoStack()->count(), 1);
        document.undo();
        QCOMPARE(names(document), QStringList({"G", "A", "B", "Q"}));
    }

    void damagedBytesPasteNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("garbage") << QByteArray::fromHex("00000009ffffffff00");
        QByteArray unknown;
        {
            QDataStream out(&unknown, QIODevice::WriteOnly);
            QVariantMap map;
            map.insert(QStringLiteral("type"), QStringLiteral("NoSuchKind"));
            out << QVariant(QVariantList{map});
        }
        QTest::newRow("unknown kind") << unknown;
    }
    void damagedBytesPasteNothing()
    {
        QFETCH(QByteArray, bytes);
        Document document;
        fillGroup(document);
        document.pasteSurfaces(bytes);
        QCOMPARE(document.rowCount(), 4);
        QCOMPARE(document.undoStack()->count(), 0);
    }

    void duplicateGoesToTheTopMoved()
    {
        Document document;
        fillGroup(document);
        const QPolygonF before = static_cast<Quad *>(document.surfaceAt(3))->positions();
        select(document, {3});
        document.duplicateSurface();
        QCOMPARE(document.rowCount(), 5);
        QCOMPARE(document.parentRow(0), -1);
        QVERIFY(document.surfaceAt(0)->name() != QLatin1String("Q"));
        const QPolygonF after = static_cast<Quad *>(document.surfaceAt(0))->positions();
        QCOMPARE(after.size(), before.size());
        for (int i = 0; i < before.size(); ++i) {
            QVERIFY(qAbs(after.at(i).x() - (before.at(i).x() + 0.05)) < 1e-9);
            QVERIFY(qAbs(after.at(i).y() - (before.at(i).y() - 0.05)) < 1e-9);
        }
        QCOMPARE(selectedRows(document), QVector<int>{0});
        QCOMPARE(document.undoStack()->count(), 1);
    }

    void duplicatedGroupAndMemberOnce()
    {
        Document document;
        fillGroup(document);
        select(document, {0, 1});
        document.duplicateSurface();
        QCOMPARE(document.rowCount(), 7);
        QVERIFY(dynamic_cast<SurfaceGroup *>(document.surfaceAt(0)));
        QCOMPARE(document.groupMemberRows(0).size(), 2);
        QCOMPARE(selectedRows(document), QVector<int>({0, 1, 2}));
        document.undo();
        QCOMPARE(names(document), QStringList({"G", "A", "B", "Q"}));
    }
};

KORVALITE_TEST_MAIN(TestClipboard)
#include "tst_clipboard.moc"
