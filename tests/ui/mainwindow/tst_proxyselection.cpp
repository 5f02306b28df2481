/*
 * Maps rows and selections between a six-row source model and the filtering or sorting proxies
 * stacked on it, and checks that both ends agree. The same surface sits at different row numbers
 * in each model, so rows are looked up and compared by their text. One test drives
 * QProxyIndexMapper alone. The others mostly lay a QProxyItemSelectionModel over a plain selection
 * model of the source, change one side and read the result on the other. Each test builds its own
 * models, so no state passes between them.
 */
#include "document/qproxyindexmapper.h"
#include "document/qproxyitemselectionmodel.h"

#include "tests/support/testmain.h"

#include <QtCore/QSortFilterProxyModel>
#include <QtGui/QStandardItemModel>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QListView>

#include <memory>

namespace {

// QVERIFY returns from this helper only: when the image can't be written the test is marked as
// failed, but the caller still runs its remaining steps.
void saveScreenshot(QWidget *widget, const QString &name)
{
    QString folder = QString::fromLocal8Bit(qgetenv("KORVALITE_TEST_ARTIFACTS"));
    // An unset variable and an empty one both end up in the temporary folder.
    if (folder.isEmpty())
        folder = QDir::tempPath() + QStringLiteral("/korvalite-test-images");
    // QPixmap::save() creates no folders, so the path has to exist first; mkpath() also succeeds
    // when it already does.
    QDir().mkpath(folder);
    QVERIFY(widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
}

// Six surfaces; those named "hidden …" are what the filter proxies leave out.
std::unique_ptr<QStandardItemModel> surfaceModel()
{
    auto model = std::make_unique<QStandardItemModel>();
    const QStringList names{QStringLiteral("quad 1"), QStringLiteral("hidden 2"), QStringLiteral("circle 3"),
        QStringLiteral("mesh 4"), QStringLiteral("hidden 5"), QStringLiteral("triangle 6")};
    // appendRow() hands each item to the model, which deletes it.
    for (const QString &name : names)
        model->appendRow(new QStandardItem(name));
    return model;
}

// The parent owns the proxy. With a null parent the caller has to delete it, as
// destroyedProxyMapsToNothing does.
QSortFilterProxyModel *filterProxy(QAbstractItemModel *source, QObject *parent)
{
    auto *proxy = new QSortFilterProxyModel(parent);
    proxy->setSourceModel(source);
    // The negative lookahead rejects names that begin with "hidden": rows 1 and 4 of the source
    // drop out and four remain, so "circle 3" moves from row 2 to row 1.
    proxy->setFilterRegularExpression(QRegularExpression(QStringLiteral("^(?!hidden)")));
    return proxy;
}

// Same ownership as filterProxy, but every row stays and only the order changes. Over the plain
// source the rows read triangle 6, quad 1, mesh 4, hidden 5, hidden 2, circle 3, so a mapping that
// merely copied row numbers would land on the wrong surface.
QSortFilterProxyModel *reverseProxy(QAbstractItemModel *source, QObject *parent)
{
    auto *proxy = new QSortFilterProxyModel(parent);
    proxy->setSourceModel(source);
    proxy->sort(0, Qt::DescendingOrder);
    return proxy;
}

QStringList selectedNames(const QItemSelectionModel &selection)
{
    QStringList names;
    for (const QModelIndex &index : selection.selectedIndexes())
        names.append(index.data().toString());
    // The order of selectedIndexes() follows how the ranges were built, so the names are sorted to
    // compare as a set.
    names.sort();
    return names;
}

QModelIndex find(QAbstractItemModel *model, const QString &name)
{
    // The search starts at the first row and stops at one hit, which is enough because the names
    // are unique.
    const QModelIndexList found = model->match(model->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly);
    // value(0) gives an invalid index when nothing matched; the tests use that as the expected
    // result for a filtered row.
    return found.value(0);
}

} // namespace

class TestProxySelection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every arrangement of proxies maps each row of the view model onto the
    // same surface in the linked model, or onto nothing where the linked side
    // filters it out.
    void mapperFollowsTheChains_data()
    {
        // The text picks the branch in the test below. A label that no branch names falls into the
        // last one, the shared proxy, so a new row here needs a branch of its own.
        QTest::addColumn<QString>("arrangement");
        QTest::newRow("same model") << QStringLiteral("same");
        QTest::newRow("view is a proxy over the linked model") << QStringLiteral("view over linked");
        QTest::newRow("two proxies over the linked model") << QStringLiteral("view over two");
        QTest::newRow("linked is a proxy over the view model") << QStringLiteral("linked over view");
        QTest::newRow("proxies side by side on one source") << QStringLiteral("side by side");
        QTest::newRow("chains meeting at a shared proxy") << QStringLiteral("shared proxy");
    }

    void mapperFollowsTheChains()
    {
        QFETCH(QString, arrangement);
        // Parent of every proxy made below, so they are deleted together when the test ends, also
        // when a check returns early.
        QObject owner;
        auto source = surfaceModel();
        QAbstractItemModel *view = nullptr;
        QAbstractItemModel *linked = nullptr;
        if (arrangement == QLatin1String("same")) {
            view = linked = source.get();
        } else if (arrangement == QLatin1String("view over linked")) {
            view = filterProxy(source.get(), &owner);
            linked = source.get();
        } else if (arrangement == QLatin1String("view over two")) {
            // The filter is the inner proxy and the sort the outer one, so an index has to pass
            // through two models to reach the source.
            view = reverseProxy(filterProxy(source.get(), &owner), &owner);
            linked = source.get();
        } else if (arrangement == QLatin1String("linked over view")) {
            view = source.get();
            // Here the linked model is on top, so mapping to it climbs the chain instead of
            // descending.
            linked = reverseProxy(filterProxy(source.get(), &owner), &owner);
        } else if (arrangement == QLatin1String("side by side")) {
            // Neither model lies under the other: an index goes down to the source and up the
            // other side. The view shows six rows and the linked side four, so the two hidden ones
            // map to nothing.
            view = reverseProxy(source.get(), &owner);
            linked = filterProxy(source.get(), &owner);
        } else {
            // The chains already meet at this proxy, above the source.
            QSortFilterProxyModel *shared = reverseProxy(source.get(), &owner);
            view = filterProxy(shared, &owner);
            linked = reverseProxy(shared, &owner);
        }
        QProxyIndexMapper mapper(view, linked);

        // Counts the rows that have a counterpart, since the loop would also pass if no row were
        // ever found.
        int mapped = 0;
        for (int row = 0; row < view->rowCount(); ++row) {
            const QModelIndex viewIndex = view->index(row, 0);
            const QString name = viewIndex.data().toString();
            // The expected index comes from a search by name, independent of the mapper under
            // test.
            const QModelIndex expected = find(linked, name);
            const QModelIndex linkedIndex = mapper.mapToLinked(viewIndex);
            // Also covers filtered rows, where both indexes have to be invalid.
            QCOMPARE(linkedIndex, expected);
            if (expected.isValid()) {
                ++mapped;
                QCOMPARE(mapper.mapFromLinked(linkedIndex), viewIndex);
            }
        }
        // Four surfaces aren't hidden and appear in every arrangement; "same model" reaches six.
        QVERIFY(mapped >= 4);

        // Whole selections travel the same way, both directions.
        QItemSelection all(view->index(0, 0), view->index(view->rowCount() - 1, 0));
        // One unbroken range in the view can become several in the linked model once the order
        // differs, so the names are compared and not the ranges.
        QItemSelection toLinked = mapper.mapSelectionToLinked(all);
        QStringList names;
        for (const QModelIndex &index : toLinked.indexes())
            names.append(index.data().toString());
        names.sort();
        QStringList expectedNames;
        // Built from the linked side: a name counts only if the view has it too. With the proxies
        // side by side that gives circle 3, mesh 4, quad 1 and triangle 6.
        for (int row = 0; row < linked->rowCount(); ++row) {
            const QString name = linked->index(row, 0).data().toString();
            if (find(view, name).isValid())
                expectedNames.append(name);
        }
        expectedNames.sort();
        QCOMPARE(names, expectedNames);
        QVERIFY(mapper.mapSelectionToLinked(QItemSelection()).isEmpty());
    }

    void clickingTheViewSelectsTheLinkedRow()
    {
        auto source = surfaceModel();
        QItemSelectionModel documentSelection(source.get());
        QObject owner;
        QSortFilterProxyModel *proxy = filterProxy(source.get(), &owner);
        QProxyItemSelectionModel selection(proxy, &documentSelection);

        // Declared last so that it is destroyed first, before the selection model and the proxy it
        // uses.
        QListView list;
        list.setModel(proxy);
        // Has to follow setModel(), which installs a selection model of its own, and needs a
        // selection model made for the same model as the list.
        list.setSelectionModel(&selection);
        // The default mode holds a single row, so a control-click couldn't add a second one.
        list.setSelectionMode(QAbstractItemView::ExtendedSelection);
        list.resize(200, 200);
        list.show();
        // The clicks below aim at row rectangles, which need a shown and laid out list.
        QVERIFY(QTest::qWaitForWindowExposed(&list));

        const QModelIndex circle = find(proxy, QStringLiteral("circle 3"));
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(circle).center());
        QCOMPARE(selectedNames(documentSelection), QStringList{QStringLiteral("circle 3")});
        QCOMPARE(selectedNames(selection), QStringList{QStringLiteral("circle 3")});

        // Control-click toggles on the document's side once; the view copies it.
        const QModelIndex mesh = find(proxy, QStringLiteral("mesh 4"));
        // Created after the first click, so that it counts the signals of the control-click alone.
        QSignalSpy viewChanged(&selection, &QItemSelectionModel::selectionChanged);
        QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ControlModifier, list.visualRect(mesh).center());
        QCOMPARE(selectedNames(documentSelection), (QStringList{QStringLiteral("circle 3"), QStringLiteral("mesh 4")}));
        QCOMPARE(selectedNames(selection), (QStringList{QStringLiteral("circle 3"), QStringLiteral("mesh 4")}));
        // A second signal would mean that one click changed the view's selection twice.
        QCOMPARE(viewChanged.count(), 1);
        saveScreenshot(&list, QStringLiteral("proxyselection-list"));
        QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ControlModifier, list.visualRect(circle).center());
        QCOMPARE(selectedNames(documentSelection), QStringList{QStringLiteral("mesh 4")});
        QCOMPARE(selectedNames(selection), QStringList{QStringLiteral("mesh 4")});

        // The current index is the view's own.
        const QModelIndex documentCurrent = documentSelection.currentIndex();
        // NoUpdate moves the current index without touching the selection, so only the current
        // index could leak to the document.
        selection.setCurrentIndex(find(proxy, QStringLiteral("quad 1")), QItemSelectionModel::NoUpdate);
        QCOMPARE(documentSelection.currentIndex(), documentCurrent);
    }

    void toggleAppliesOnce_data()
    {
        QTest::addColumn<bool>("selectedBefore");
        QTest::newRow("selected row") << true;
        QTest::newRow("unselected row") << false;
    }

    void toggleAppliesOnce()
    {
        QFETCH(bool, selectedBefore);
        auto source = surfaceModel();
        QItemSelectionModel documentSelection(source.get());
        QObject owner;
        QSortFilterProxyModel *proxy = reverseProxy(filterProxy(source.get(), &owner), &owner);
        QProxyItemSelectionModel selection(proxy, &documentSelection);
        const QModelIndex documentRow = find(source.get(), QStringLiteral("triangle 6"));
        // Set on the document once the two are connected, so the next check also shows that the
        // view follows a later change.
        if (selectedBefore)
            documentSelection.select(documentRow, QItemSelectionModel::Select);
        QCOMPARE(selection.isSelected(find(proxy, QStringLiteral("triangle 6"))), selectedBefore);

        QSignalSpy documentChanged(&documentSelection, &QItemSelectionModel::selectionChanged);
        selection.select(find(proxy, QStringLiteral("triangle 6")),
            QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
        // The count is needed beside the states: toggling twice would turn a selected row off and
        // on again.
        QCOMPARE(documentChanged.count(), 1);
        QCOMPARE(documentSelection.isSelected(documentRow), !selectedBefore);
        QCOMPARE(selection.isSelected(find(proxy, QStringLiteral("triangle 6"))), !selectedBefore);
    }

    void rowHiddenByTheFilterLeavesTheViewEmpty()
    {
        auto source = surfaceModel();
        QItemSelectionModel documentSelection(source.get());
        QObject owner;
        QSortFilterProxyModel *proxy = filterProxy(source.get(), &owner);
        QProxyItemSelectionModel selection(proxy, &documentSelection);
        selection.select(find(proxy, QStringLiteral("quad 1")), QItemSelectionModel::ClearAndSelect);
        QCOMPARE(selectedNames(selection), QStringList{QStringLiteral("quad 1")});

        // Replaces "quad 1" by a row the proxy doesn't have, so the view has to drop its old
        // selection without getting a new one.
        documentSelection.select(find(source.get(), QStringLiteral("hidden 2")), QItemSelectionModel::ClearAndSelect);
        QCOMPARE(selectedNames(documentSelection), QStringList{QStringLiteral("hidden 2")});
        QVERIFY(!selection.hasSelection());

        // An empty selection with a clearing command clears the document's too.
        selection.select(QItemSelection(), QItemSelectionModel::Clear);
        QVERIFY(!documentSelection.hasSelection());
    }

    void destroyedProxyMapsToNothing()
    {
        auto source = surfaceModel();
        QItemSelectionModel documentSelection(source.get());
        // No parent, because the test deletes this proxy itself, halfway through.
        auto *inner = filterProxy(source.get(), nullptr);
        QObject owner;
        QSortFilterProxyModel *outer = reverseProxy(inner, &owner);
        QProxyItemSelectionModel selection(outer, &documentSelection);
        QProxyIndexMapper mapper(outer, source.get());
        selection.select(find(outer, QStringLiteral("mesh 4")), QItemSelectionModel::ClearAndSelect);
        QCOMPARE(selectedNames(documentSelection), QStringList{QStringLiteral("mesh 4")});

        // Cuts the chain in the middle: the outer proxy and the source both live on, but no path
        // joins them any more.
        delete inner;
        QVERIFY(mapper.mapSelectionToLinked(QItemSelection(outer->index(0, 0), outer->index(0, 0))).isEmpty());
        QVERIFY(!mapper.mapToLinked(outer->index(0, 0)).isValid());
        QVERIFY(mapper.mapSelectionFromLinked(documentSelection.selection()).isEmpty());

        // A clearing select on the view clears the document; a change on the
        // document leaves the view empty.
        selection.select(outer->index(0, 0), QItemSelectionModel::ClearAndSelect);
        QVERIFY(!documentSelection.hasSelection());
        // The source still has this row, so the document can select it; the view can't show it
        // without the inner proxy.
        documentSelection.select(find(source.get(), QStringLiteral("quad 1")), QItemSelectionModel::Select);
        QVERIFY(!selection.hasSelection());
    }
};

KORVALITE_TEST_MAIN(TestProxySelection)
#include "tst_proxyselection.moc"
