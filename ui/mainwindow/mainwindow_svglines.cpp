#include "ui/mainwindow/mainwindow.h"

#include "core/dialogs.h"
#include "core/settingskeys.h"
#include "document/document.h"
#include "surfaces/lines/linecontainer.h"
#include "ui/inspector/surfacewidget.h"
#include "ui/mainwindow/linegeneratordialog.h"

#include <QtCore/QFileInfo>
#include <QtCore/QSettings>

// "Import SVG Lines...": a line container holding the segments generated
// from an SVG drawing.

bool MainWindow::generateLinesFromSVG()
{
    QSettings settings;
    const QString path = Dialogs::getOpenFileName(nullptr, tr("Open image"),
        readSetting(settings, SettingsKeys::FileDialogLastDir), QStringLiteral("SVG File (*.svg)"));
    if (path.isEmpty())
        return false;
    // Stored even when the lines are then cancelled: the next dialog starts there.
    settings.setValue(QLatin1String(SettingsKeys::FileDialogLastDir.name), QFileInfo(path).absolutePath());

    LineGeneratorDialog dialog(nullptr);
    dialog.setImageFile(path);
    if (dialog.exec() != QDialog::Accepted)
        return false;

    if (!m_surfaceWidget)
        return false;
    m_surfaceWidget->addLines();
    const QModelIndexList selected = m_document->selectedSurfaceIndexes();
    if (selected.size() != 1)
        return false;
    const QModelIndex index = selected.first();
    if (!dynamic_cast<const LineContainer *>(index.data(Document::SurfacePointerRole).value<const Surface *>()))
        return false;

    const int row = index.row();
    // Style and width act on the lines a container holds, so they follow the
    // lines: before them they would find none and the lines would keep the
    // defaults.
    m_document->setLineContainerLines(row, dialog.lines);
    m_document->setLineStyle({row}, 0);
    m_document->setLineWidth({row}, 0.0);
    m_surfaceWidget->setMode(Surface::EditMode(0));
    return true;
}
