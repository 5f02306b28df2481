/*
 * Wires a surface list view to a document's surfaces with dragging and dropping switched on, and
 * saves pictures of widgets as PNG files.
 */
#include "tests/ui/inspector/surfacelistfixture.h"

#include "document/document.h"

#include <QtCore/QDir>
#include <QtTest/QTest>

void setUpSurfaceList(SurfaceListView &view, Document &document)
{
    // Has to come before setSelectionModel(): setModel() gives the view a new selection model,
    // which would displace the document's.
    view.setModel(document.surfacesProxy());
    view.document = &document;
    view.setSelectionModel(document.surfacesSelectionModel());
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.setMovement(QListView::Free);
    view.setAcceptDrops(true);
    view.viewport()->setAcceptDrops(true);
    view.setDragDropMode(QAbstractItemView::InternalMove);
    view.setDefaultDropAction(Qt::MoveAction);
    view.setDragDropOverwriteMode(false);
    view.setDragEnabled(true);
    view.setDropIndicatorShown(true);
}

void saveScreenshot(QWidget *widget, const QString &name)
{
    QString folder = QString::fromLocal8Bit(qgetenv("KORVALITE_TEST_ARTIFACTS"));
    if (folder.isEmpty())
        folder = QDir::tempPath() + QStringLiteral("/korvalite-test-images");
    QDir().mkpath(folder);
    // A failed save marks the running test as failed, but returns only from here.
    QVERIFY(widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
}
