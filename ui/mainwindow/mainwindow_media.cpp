// The edited media and the line animations, as the render tick and the UV
// scene need them.
#include "ui/mainwindow/mainwindow.h"

#include "core/log.h"
#include "document/document.h"
#include "editor/graphicssceneuv.h"
#include "surfaces/lines/linecontainer.h"
#include "ui/media/mediamodel.h"

#include <QtCore/QItemSelectionModel>

#include <typeinfo>

void MainWindow::editedVisualChanged(int editedVisualId)
{
    qLogMsg() << "void MainWindow::editedVisualChanged(int)" << editedVisualId;
    KVVisual *visual = editedVisualId == -1 ? nullptr : m_document->mediaModel()->visualById(editedVisualId, true);
    m_uvScene->setEditedVisual(visual, false);
    m_repaintRequested = true;
}

void MainWindow::updateEditedMedia()
{
    const QModelIndexList selected = m_document->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;
    int result = selected.first().data(Document::VisualIdRole).toInt();
    for (const QModelIndex &index : selected) {
        if (index.data(Document::VisualIdRole).toInt() != result) {
            result = -1;
            break;
        }
    }
    // The media panel follows the edited media once it is part of the window.
    m_document->setEditedVisualId(result);
}

bool MainWindow::anyLineAnimationRunning()
{
    const int rows = m_document->rowCount();
    for (int row = 0; row < rows; ++row) {
        const Surface *surface = m_document->surfaceAt(row);
        if (!surface || typeid(*surface) != typeid(LineContainer))
            continue;
        if (m_document->finalVisible(surface) && static_cast<const LineContainer *>(surface)->isAnimationRunning())
            return true;
    }
    return false;
}
