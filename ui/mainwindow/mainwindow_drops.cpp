#include "ui/mainwindow/mainwindow.h"

#include "document/document.h"
#include "media/mediasuffixes.h"
#include "outputs/conversions.h"

#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDragMoveEvent>
#include <QtGui/QDropEvent>

// Files dragged from the desktop onto the window (outside the views, which
// take drops of their own): pictures, movies and compositions become media,
// OBJ models mesh files of the document, each with a 3D surface on it.

namespace {

// The local path of a dropped URL, resolved as the desktop hands it over.
QString droppedPath(const QUrl &url)
{
    return resolveDroppedFileUrl(url).toLocalFile();
}

bool isMediaPath(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString suffix = MediaSuffixes::of(path);
    return MediaSuffixes::images().contains(suffix) || MediaSuffixes::movies().contains(suffix)
        || MediaSuffixes::quartzCompositions().contains(suffix);
}

bool isModelPath(const QString &path)
{
    return !path.isEmpty() && MediaSuffixes::of(path) == QLatin1String("obj");
}

// One media or model file among the URLs is enough to take the drag.
bool acceptsDrag(const QMimeData *mime)
{
    for (const QUrl &url : mime->urls()) {
        const QString path = droppedPath(url);
        if (isMediaPath(path) || isModelPath(path))
            return true;
    }
    return false;
}

} // namespace

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (!event->mimeData() || !event->mimeData()->hasUrls()) {
        QMainWindow::dragEnterEvent(event);
        return;
    }
    if (acceptsDrag(event->mimeData()))
        event->acceptProposedAction();
}

void MainWindow::dragMoveEvent(QDragMoveEvent *event)
{
    if (!event->mimeData() || !event->mimeData()->hasUrls()) {
        QMainWindow::dragMoveEvent(event);
        return;
    }
    if (acceptsDrag(event->mimeData()))
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    if (!event->mimeData() || !event->mimeData()->hasUrls()) {
        QMainWindow::dropEvent(event);
        return;
    }
    // In the order of the drag.
    QStringList media;
    for (const QUrl &url : event->mimeData()->urls()) {
        const QString path = droppedPath(url);
        if (isMediaPath(path))
            media << path;
    }
    if (!media.isEmpty()) {
        event->acceptProposedAction();
        importMedias(media);
    }
    // Then the models, in one step of the document.
    if (m_document->dropMeshModels(event->mimeData()))
        event->acceptProposedAction();
}
