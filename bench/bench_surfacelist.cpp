// The surface panel against a QStandardItemModel in a QListView doing the same
// work in the same run, at 100 and 1,000 rows:
//  - a row click: the list's selection reaches the document selection and the
//    panel refills its controls (the reference: the view's selection and a
//    label showing the clicked item's text);
//  - a rename through the list (the delegate's write into the model: one undo
//    step in the document; a plain setData in the reference).
// Prints the times and the ratios; a ratio that grows with the row count means
// the list does per-row work on every step. Needs a display (xvfb-run).
#include "document/document.h"
#include "surfaces/quad.h"
#include "ui/inspector/surfacewidget.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QItemSelectionModel>
#include <QtGui/QStandardItemModel>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>

#include <cstdio>

namespace {

const int kRuns = 200;

void insert(Document &document, Surface *surface)
{
    const int row = document.rowCount();
    document.beginSurfaceInsertion(row);
    document._insertSurface(row, -1, surface);
    document.endSurfaceInsertion();
}

QPoint labelPoint(QListView *view, int row)
{
    const QRect rect = view->visualRect(view->model()->index(row, 0));
    return QPoint(rect.left() + 80, rect.center().y());
}

// Clicks alternate between the first two rows, so that every click changes
// the selection.
double clickMs(QListView *view)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kRuns; ++i) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, labelPoint(view, i % 2));
        QCoreApplication::processEvents();
    }
    return timer.nsecsElapsed() / 1e6 / kRuns;
}

double renameMs(QAbstractItemModel *model)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kRuns; ++i) {
        model->setData(model->index(1, 0), QStringLiteral("Renamed %1").arg(i), Qt::EditRole);
        QCoreApplication::processEvents();
    }
    return timer.nsecsElapsed() / 1e6 / kRuns;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    std::printf("%6s %12s %12s %8s %12s %12s %8s\n", "rows", "click ms", "ref ms", "ratio", "rename ms", "ref ms",
        "ratio");
    for (const int count : {100, 1000}) {
        Document document;
        for (int i = 0; i < count; ++i) {
            auto *quad = new Quad;
            quad->setName(QStringLiteral("Quad %1").arg(i + 1));
            insert(document, quad);
        }
        SurfaceWidget panel(&document, nullptr);
        panel.resize(300, 900);
        panel.show();
        QTest::qWaitForWindowExposed(&panel);

        QStandardItemModel reference;
        for (int i = 0; i < count; ++i)
            reference.appendRow(new QStandardItem(QStringLiteral("Quad %1").arg(i + 1)));
        QWidget referencePanel;
        auto *view = new QListView(&referencePanel);
        view->setModel(&reference);
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setGeometry(0, 0, 260, 400);
        auto *label = new QLabel(&referencePanel);
        label->setGeometry(0, 420, 260, 20);
        QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, label, [view, label] {
            const QModelIndexList selected = view->selectionModel()->selectedIndexes();
            label->setText(selected.isEmpty() ? QString() : selected.first().data().toString());
        });
        referencePanel.resize(300, 900);
        referencePanel.show();
        QTest::qWaitForWindowExposed(&referencePanel);

        const double click = clickMs(panel.surfaceListView);
        const double clickReference = clickMs(view);
        const double rename = renameMs(panel.surfaceListView->model());
        const double renameReference = renameMs(&reference);
        std::printf("%6d %12.4f %12.4f %8.2f %12.4f %12.4f %8.2f\n", count, click, clickReference,
            click / clickReference, rename, renameReference, rename / renameReference);
    }
    return 0;
}
