// The export run: the mapping file and the stills written at once, then the
// movies transcoded by ffmpeg one after another, then the folder cleaned.
#include "export/exporttominikordialog.h"

#include "core/dialogs.h"
#include "core/log.h"
#include "export/mediafile.h"

#include "ui_exporttominikordialog.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>

namespace {

// ffmpeg writes beside the target under a name no project movie can have
// (the base name of a hidden file keeps its dots' contents together), and
// the file takes the target's name only once ffmpeg has succeeded.
QString temporaryMovieOf(const QString &target)
{
    const QFileInfo info(target);
    return info.absolutePath() + QStringLiteral("/.") + info.completeBaseName() + QStringLiteral(".partial.mov");
}

} // namespace

void ExportToMiniKorDialog::on_exportButton_clicked()
{
    if (exporting) {
        m_cancelling = true;
        if (transcodingProcess)
            transcodingProcess->kill();
        return;
    }
    const int k = ui->projectorComboBox->currentIndex();
    const MiniKorExportHost *host = MiniKorExportHost::current();
    if (!host || (host->countQuadsOnOutput(k) == 0 && host->countTrianglesOnOutput(k) == 0)) {
        Dialogs::information(nullptr, QString(),
            tr("There's no surface on the selected projector!\n"
               "Add at least one surface in order to export your mapping."));
        return;
    }
    exporting = true;
    if (targetFolder.isEmpty() || !QFile::exists(targetFolder)) {
        exporting = false;
        Dialogs::information(nullptr, QString(), tr("Couldn't export: target path doesn't exist!"));
        return;
    }
    nextMovieIndex = 0;
    m_cancelling = false;
    ui->exportButton->setText(tr("Cancel"));
    ui->exportButton->setEnabled(true);
    ui->closeButton->setEnabled(false);
    ui->ejectMiniKorButton->setEnabled(false);
    ui->loadingProgressBar->show();
    ui->loadingInformationLabel->show();

    const QString mappingPath = targetFolder + QStringLiteral("/mapping.minikor");
    ui->loadingInformationLabel->setText(tr("exporting projector's mapping"));

    QString media;
    const QList<QListWidgetItem *> selected = ui->sourceFilesList->selectedItems();
    if (!selected.isEmpty()) {
        const QString text = selected.first()->text();
        const bool isMovie = std::any_of(exportMovies.begin(), exportMovies.end(),
            [&text](const MovieFile *movie) { return movie->name == text; });
        media = baseNameOf(text) + (isMovie ? QStringLiteral(".mov") : QStringLiteral(".png"));
    }
    QString error;
    if (!host->exportMiniKorMapping(mappingPath, k, QSize(exportSize[0], exportSize[1]), int(exportFrequency),
            deviceVersion, media, audioOutput, &error)) {
        abortRun(tr("The mapping could not be written to\n%1\n\n%2").arg(QDir::toNativeSeparators(mappingPath), error));
        return;
    }

    for (const ImageFile *image : exportImages) {
        const QString target = targetFolder + QLatin1Char('/') + baseNameOf(image->name) + QStringLiteral(".png");
        ui->loadingInformationLabel->setText(tr("exporting ") + image->name);
        if (QFile::exists(target))
            QFile::remove(target);
        if (!image->saveAsPng(target, &error)) {
            abortRun(tr("The picture could not be written to\n%1\n\n%2").arg(QDir::toNativeSeparators(target), error));
            return;
        }
        cardImages.push_back(new ImageFile(target));
    }
    exportNextMovie();
}

void ExportToMiniKorDialog::exportNextMovie()
{
    while (nextMovieIndex < int(exportMovies.size())) {
        currentMovie = exportMovies[nextMovieIndex];
        ++nextMovieIndex;
        const QString target =
            targetFolder + QLatin1Char('/') + baseNameOf(currentMovie->name) + QStringLiteral(".mov");
        targetDescription = targetStreamInfo(currentMovie->info, exportSize[0], exportSize[1]);
        bool onTarget = false;
        if (QFile::exists(target)) {
            const auto found = std::find_if(cardMovies.begin(), cardMovies.end(),
                [&target](const MovieFile *movie) { return movie->path == target; });
            onTarget = found != cardMovies.end() && (*found)->info == targetDescription;
        }
        // Unreadable, or without a size or rate to transcode to: passed over.
        if (!currentMovie->supported || targetDescription.width <= 0 || targetDescription.height <= 0)
            continue;
        if (onTarget) {
            ui->loadingProgressBar->setRange(0, 100);
            ui->loadingProgressBar->setValue(100);
            continue;
        }
        ui->loadingProgressBar->setRange(0, std::max(0, currentMovie->info.frameCount));
        ui->loadingProgressBar->setValue(0);
        QFile::remove(target);
        const QString temporary = temporaryMovieOf(target);
        QFile::remove(temporary);
        ui->loadingInformationLabel->setText(tr("exporting ") + currentMovie->name);
        m_encodingTarget = target;
        m_encodingTemporary = temporary;
        if (!transcodeMovie(currentMovie->path, temporary, targetDescription.width, targetDescription.height)) {
            abortRun(tr("The movie could not be read:\n%1").arg(QDir::toNativeSeparators(currentMovie->path)));
        }
        return;
    }
    completeRun();
}

bool ExportToMiniKorDialog::transcodeMovie(const QString &source, const QString &target, int width, int height)
{
    const QString input = localFileAddress(source);
    if (input.isEmpty() || target.isEmpty() || !transcodingProcess)
        return false;
    transcodingProcess->setProcessChannelMode(QProcess::MergedChannels);
    transcodingProcess->start(encoderProgramPath(),
        {QStringLiteral("-protocol_whitelist"), QStringLiteral("file"), QStringLiteral("-i"), input,
            QStringLiteral("-vf"), QStringLiteral("scale=%1:%2").arg(width).arg(height), QStringLiteral("-c:v"),
            QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
            QStringLiteral("-codec:a"), QStringLiteral("aac"), QStringLiteral("-strict"), QStringLiteral("-2"),
            QStringLiteral("-threads"), QStringLiteral("0"),
            QStringLiteral("file:") + QFileInfo(target).absoluteFilePath()},
        QIODevice::ReadWrite);
    // Nobody answers ffmpeg's questions: with its input closed it never waits.
    transcodingProcess->closeWriteChannel();
    return true;
}

bool ExportToMiniKorDialog::remuxMovie(const QString &source, const QString &target)
{
    const QString input = localFileAddress(source);
    if (input.isEmpty() || target.isEmpty() || !transcodingProcess)
        return false;
    transcodingProcess->setProcessChannelMode(QProcess::MergedChannels);
    transcodingProcess->start(encoderProgramPath(),
        {QStringLiteral("-protocol_whitelist"), QStringLiteral("file"), QStringLiteral("-i"), input,
            QStringLiteral("-codec:a"), QStringLiteral("copy"), QStringLiteral("-codec:v"), QStringLiteral("copy"),
            QStringLiteral("file:") + QFileInfo(target).absoluteFilePath()},
        QIODevice::ReadWrite);
    transcodingProcess->closeWriteChannel();
    return true;
}

void ExportToMiniKorDialog::encodingStandardOutput()
{
    const int frame = parseEncoderProgress(transcodingProcess->readAll());
    if (frame >= 0)
        ui->loadingProgressBar->setValue(frame);
}

void ExportToMiniKorDialog::encodingFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    if (!exporting || m_encodingTarget.isEmpty())
        return;
    const QString target = m_encodingTarget;
    const QString temporary = m_encodingTemporary;
    if (exitStatus != QProcess::NormalExit) {
        abortRun(m_cancelling ? QString()
                              : tr("The movie encoder stopped while writing\n%1").arg(QDir::toNativeSeparators(target)));
        return;
    }
    if (exitCode != 0) {
        abortRun(tr("The movie could not be transcoded to\n%1\n\nThe encoder ended with the code %2.")
                     .arg(QDir::toNativeSeparators(target))
                     .arg(exitCode));
        return;
    }
    QFile::remove(target);
    if (!QFile::rename(temporary, target)) {
        abortRun(tr("The movie could not be written to\n%1").arg(QDir::toNativeSeparators(target)));
        return;
    }
    m_encodingTarget.clear();
    m_encodingTemporary.clear();
    exportNextMovie();
}

void ExportToMiniKorDialog::cancelTranscoding()
{
    if (transcodingProcess)
        transcodingProcess->kill();
}

void ExportToMiniKorDialog::abortRun(const QString &failure)
{
    cleanUpAfterExport();
    if (!m_encodingTarget.isEmpty()) {
        QFile::remove(m_encodingTemporary);
        QFile::remove(m_encodingTarget);
    }
    m_encodingTarget.clear();
    m_encodingTemporary.clear();
    m_cancelling = false;
    scanMappingFolder(targetFolder);
    mediaInfoLoaded = false;
    showLoading(tr("loading media information"));
    ui->ejectMiniKorButton->setEnabled(true);
    ui->exportButton->setText(tr("Export"));
    ui->exportButton->setEnabled(cardFound || folderChosen);
    if (!failure.isEmpty()) {
        qLogMsg() << "MiniKor export failed:" << failure;
        showMessage(failure, QMessageBox::Critical);
    }
}

void ExportToMiniKorDialog::completeRun()
{
    cleanUpAfterExport();
    ui->closeButton->setEnabled(true);
    ui->loadingProgressBar->hide();
    ui->loadingInformationLabel->hide();
    ui->exportButton->setText(tr("Export"));
    ui->exportButton->setEnabled(allowExportToFolder);
    if (ejectAfterExport)
        ejectSDCardAsync();
    else
        ui->ejectMiniKorButton->setEnabled(true);
    if (cardFound && ejectAfterExport)
        showMessage(tr("Export has finished successfully.\n\nThe MiniKor SD-card has been ejected.\n\n"
                       "You can now use it the MiniKor."),
            QMessageBox::Information);
    else
        showMessage(tr("Export has finished successfully."), QMessageBox::Information);
}
