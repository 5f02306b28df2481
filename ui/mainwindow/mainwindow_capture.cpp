#include "ui/mainwindow/mainwindow.h"

#include "capture/capturedialog.h"
#include "core/dialogs.h"
#include "core/log.h"
#include "core/savefile.h"
#include "core/settingskeys.h"
#include "document/document.h"
#include "document/outputmodel.h"
#include "editor/graphicsscene.h"
#include "editor/graphicsview.h"
#include "outputs/devicetree.h"
#include "outputs/output.h"

#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtGui/QImageWriter>
#include <QtGui/QPixmap>

// Tools > "Spacial Scanner...": the structured-light scanner on one of the
// projectors; its picture of the scene becomes that output's background.

namespace {

// An output whose projector is a display of its own: the main screen shows
// the scanner.
bool showsOnProjector(const Output *output)
{
    const OutputScreen *screen = output->screen();
    return output->screenType() != 0 && screen && !(screen->type() & OutputScreen::MainDisplay);
}

} // namespace

void MainWindow::captureProjectorImage()
{
    qLogMsg() << "void MainWindow::captureProjectorImage()";
    OutputModel *outputs = m_document->outputModel();
    if (outputs->rowCount() == 0) {
        Dialogs::warning(nullptr, tr("Spacial Scanner"), tr("Please connect a projector to be able to capture its image."));
        return;
    }
    bool projector = false;
    for (const Output *output : outputs->outputs())
        projector = projector || showsOnProjector(output);
    if (!projector) {
        Dialogs::warning(nullptr, tr("Spacial Scanner"), tr("You should have at least one output assigned to a projector."));
        return;
    }

    // The projectors show only the scanner's patterns meanwhile.
    const float fade = m_positionScene->fadeLevel();
    m_positionScene->setFadeLevel(0.0f);
    m_positionScene->update();
    for (GraphicsView *view : m_outputViews)
        view->setBlackout(true);

    {
        CaptureDialog dialog(outputs, nullptr);
        if (dialog.exec() == QDialog::Accepted) {
            const QImage image = dialog.projectorImage();
            const int row = dialog.outputIndex();
            outputs->setOutputBackgroundPixmap(row, QPixmap::fromImage(image));
            outputs->setOutputBackgroundPreserveRatio(row, false);

            activateWindow();
            setFocus(Qt::OtherFocusReason);
            QSettings settings;
            const QString path = Dialogs::getSaveFileName(this, tr("Save Captured Image"),
                readSetting(settings, SettingsKeys::FileDialogLastDir), tr("Images (*.png *.jpg)"));
            if (!path.isEmpty()) {
                const QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
                QString error;
                const bool saved = SaveFile::write(path,
                    [&image, &format, &error](QIODevice *device) {
                        QImageWriter writer(device, format);
                        if (writer.write(image))
                            return true;
                        error = writer.errorString();
                        return false;
                    },
                    &error);
                settings.setValue(QLatin1String(SettingsKeys::FileDialogLastDir.name),
                    QFileInfo(path).absolutePath());
                // The background file names the picture only when it is there.
                if (saved)
                    outputs->changeOutputBackground(row, path, false);
                else
                    qWarning() << "Unable to save captured image:" << path << error;
            }
        }
    }

    m_positionScene->setFadeLevel(qBound(0.0f, fade, 1.0f));
    m_positionScene->update();
    if (fade > 0.0f) {
        for (GraphicsView *view : m_outputViews)
            view->setBlackout(false);
    }
}
