#include "ui/mainwindow/mainwindow.h"

#include "core/dialogs.h"
#include "core/log.h"
#include "core/savechoice.h"
#include "core/savefile.h"
#include "core/settingskeys.h"
#include "document/document.h"
#include "document/outputmodel.h"
#include "editor/graphicsscene.h"
#include "editor/graphicssceneuv.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QIODevice>
#include <QtCore/QSettings>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QImageWriter>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>
#include <QtGui/QScreen>
#include <QtPrintSupport/QPrinter>
#include <QtSvg/QSvgGenerator>
#include <QtWidgets/QAction>
#include <QtWidgets/QGraphicsItem>

#include <cmath>

// Pictures of the two stages (PNG, SVG, PDF) and the output set-up: kept as
// the default of new projects, or moved between machines in a ".koros" file.

namespace {

const char kSetupFilter[] = "Korvalite Output Setup (*.koros)";

enum ExportKind { PngExport = 0, SvgExport = 1, PdfExport = 2 };

// A half goes up, as the exported rectangle is measured.
int nearest(double value)
{
    return int(std::floor(value + 0.5));
}

QString lastDirectory()
{
    QSettings settings;
    return readSetting(settings, SettingsKeys::FileDialogLastDir);
}

void storeLastDirectory(const QString &folder)
{
    QSettings settings;
    settings.setValue(QLatin1String(SettingsKeys::FileDialogLastDir.name), folder);
}

int screenResolution()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? qRound(screen->logicalDotsPerInch()) : 96;
}

} // namespace

// --- Picture export ------------------------------------------------------------------------

void MainWindow::exportAs()
{
    exportFrom(nullptr);
}

void MainWindow::exportFrom(QAction *action)
{
    qLogMsg() << "void MainWindow::exportAs()";
    activateWindow();
    setFocus(Qt::OtherFocusReason);

    const bool input = action && action == m_exportInputAction;
    GraphicsScene *scene = input ? static_cast<GraphicsScene *>(m_uvScene) : m_positionScene;
    const QString title = input ? tr("Export Input") : tr("Export Output");
    QSettings settings;
    const bool useNames = readSetting(settings, SettingsKeys::UseSurfaceNamesAtExport);
    const QString filterText = tr("PNG files (*.png);;SVG files (*.svg);;PDF files (*.pdf)");

    const SaveChoice::Answer choice = SaveChoice::getSaveFile(this, title, lastDirectory(), filterText);
    // The folder the dialog ended in, chosen or cancelled.
    if (!choice.directory.isEmpty())
        storeLastDirectory(QDir(choice.directory).absolutePath());
    if (choice.path.isEmpty() || !scene)
        return;

    // The kind follows the filter chosen, whatever the file's suffix.
    const int kind = filterText.split(QStringLiteral(";;")).indexOf(choice.selectedFilter);
    const QRectF stage = scene->outputSizeRect();
    const QRect rect(nearest(stage.x()), nearest(stage.y()), nearest(stage.width()), nearest(stage.height()));

    // The selection outlines stay out of the picture.
    const QList<QGraphicsItem *> selected = scene->selectedItems();
    scene->clearSelection();
    if (!useNames)
        scene->displayNames(false);

    QString error;
    const bool written = writeExport(scene, kind, choice.path, rect, &error);

    if (!useNames)
        scene->restoreNamesVisibility();
    for (QGraphicsItem *item : selected)
        item->setSelected(true);

    if (!written) {
        Dialogs::warning(this, title,
            tr("The file \"%1\" could not be written: %2").arg(QDir::toNativeSeparators(choice.path), error));
    }
}

bool MainWindow::writeExport(GraphicsScene *scene, int kind, const QString &path, const QRect &rect, QString *error)
{
    switch (kind) {
    case PngExport: {
        qLogMsg() << "Exporting PNG to" << path;
        // Filled transparent: what the scene does not paint is clear, not
        // whatever the memory held.
        QImage picture(rect.size(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        {
            QPainter painter(&picture);
            painter.setRenderHint(QPainter::Antialiasing, true);
            scene->render(&painter, QRectF(rect), QRectF(rect), Qt::KeepAspectRatio);
        }
        // The format follows the file's suffix.
        const QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
        return SaveFile::write(path,
            [&picture, &format, error](QIODevice *device) {
                QImageWriter writer(device, format);
                if (writer.write(picture))
                    return true;
                *error = writer.errorString();
                return false;
            },
            error);
    }
    case SvgExport:
        qLogMsg() << "Exporting SVG to" << path;
        return SaveFile::write(path,
            [scene, &rect](QIODevice *device) {
                QSvgGenerator generator;
                generator.setOutputDevice(device);
                generator.setSize(rect.size());
                generator.setViewBox(QRect(QPoint(0, 0), rect.size()));
                generator.setTitle(tr("Korvalite SVG export", "Title put in SVG file"));
                generator.setDescription(tr("Korvalite SVG export", "Description put in SVG file"));
                QPainter painter;
                if (!painter.begin(&generator))
                    return false;
                scene->render(&painter, QRectF(rect), QRectF(rect), Qt::KeepAspectRatio);
                return painter.end();
            },
            error);
    case PdfExport:
        qLogMsg() << "Exporting PDF to" << path;
        return SaveFile::write(path,
            [scene, &rect](QIODevice *device) {
                QPdfWriter writer(device);
                writer.setResolution(screenResolution());
                // The page size a printer starts with on this system.
                writer.setPageSize(QPrinter().pageLayout().pageSize());
                writer.setPageOrientation(rect.height() < rect.width() ? QPageLayout::Landscape : QPageLayout::Portrait);
                QPainter painter;
                if (!painter.begin(&writer))
                    return false;
                scene->render(&painter, QRectF(0, 0, writer.width(), writer.height()), QRectF(rect),
                    Qt::KeepAspectRatio);
                return painter.end();
            },
            error);
    default:
        return true;
    }
}

// --- Output set-up -------------------------------------------------------------------------

void MainWindow::saveOutputSetupAsDefault()
{
    qLogMsg() << "void MainWindow::saveOutputSetupAsDefault()";
    QSettings settings;
    settings.setValue(QLatin1String(SettingsKeys::OutputSetup.name), m_document->outputModel()->toVariantMap());
    settings.setValue(QLatin1String(SettingsKeys::StageRect.name), m_document->stageSize());
}

void MainWindow::resetOutputSetupToFactory()
{
    qLogMsg() << "void MainWindow::resetOutputSetupToFactory()";
    QSettings settings;
    settings.remove(QLatin1String(SettingsKeys::OutputSetup.name));
    settings.remove(QLatin1String(SettingsKeys::StageRect.name));
}

void MainWindow::importOutputSetup()
{
    qLogMsg() << "void MainWindow::importOutputSetup()";
    activateWindow();
    setFocus(Qt::OtherFocusReason);
    const QString path =
        Dialogs::getOpenFileName(this, tr("Import Outputs"), lastDirectory(), QLatin1String(kSetupFilter));
    if (path.isEmpty())
        return;
    storeLastDirectory(QFileInfo(path).absolutePath());
    OutputModel *outputs = m_document->outputModel();
    if (outputs->readSetupFile(path))
        return;
    // The project keeps an output whatever the file held.
    if (outputs->rowCount() == 0)
        m_document->addOutput();
    Dialogs::warning(this, tr("Import Outputs"),
        tr("The output set-up \"%1\" could not be read: it is missing, unreadable or not an output set-up file.")
            .arg(QDir::toNativeSeparators(path)));
}

void MainWindow::exportOutputSetup()
{
    qLogMsg() << "void MainWindow::exportOutputSetup()";
    activateWindow();
    setFocus(Qt::OtherFocusReason);
    const QString path =
        Dialogs::getSaveFileName(this, tr("Export Outputs"), lastDirectory(), QLatin1String(kSetupFilter));
    if (path.isEmpty())
        return;
    storeLastDirectory(QFileInfo(path).absolutePath());
    if (!m_document->outputModel()->writeSetupFile(path)) {
        Dialogs::warning(this, tr("Export Outputs"),
            tr("The output set-up could not be written to \"%1\"; the file is left as it was.")
                .arg(QDir::toNativeSeparators(path)));
    }
}
