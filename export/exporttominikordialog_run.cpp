// The export run: the mapping file written at once, the stills on a thread of
// their own, then the movies transcoded by ffmpeg one after another, then the
// folder cleaned and the run's end told: success only when every medium
// reached the card.
#include "export/exporttominikordialog.h"

#include "core/dialogs.h"
#include "core/log.h"
#include "core/savefile.h"
#include "export/mediafile.h"

#include "ui_exporttominikordialog.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMetaObject>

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

// The card's record of the movies' sources, beside them.
const char kCardSources[] = "/.korvalite-sources";
// A record larger than this is no record of ours: it is not read.
constexpr qint64 kMaxCardSourcesBytes = 1 << 20;

// What names a movie's source in the card's record: its absolute path, size
// and modification time, so that another file under that name, or the same
// file changed, is encoded anew.
QString sourceIdentity(const QString &path)
{
    const QFileInfo info(path);
    return info.absoluteFilePath() + QLatin1Char('\t') + QString::number(info.size()) + QLatin1Char('\t')
        + QString::number(info.lastModified().toMSecsSinceEpoch());
}

} // namespace

void ExportToMiniKorDialog::readCardSources(const QString &folder)
{
    m_cardSources.clear();
    QFile file(folder + QLatin1String(kCardSources));
    const QFileInfo info(file.fileName());
    if (!info.isFile())
        return;
    if (info.size() > kMaxCardSourcesBytes || !file.open(QIODevice::ReadOnly)) {
        qLogMsg() << "MiniKor export: the card's record of sources is not read:" << file.fileName();
        return;
    }
    m_cardSources = parseCardSources(file.read(kMaxCardSourcesBytes));
}

void ExportToMiniKorDialog::writeCardSources()
{
    if (targetFolder.isEmpty() || !QFileInfo(targetFolder).isDir())
        return;
    // Only the movies that are on the card under an export movie's name.
    QHash<QString, QString> kept;
    for (const MovieFile *movie : exportMovies) {
        const auto found = m_cardSources.constFind(movie->cardName);
        if (found != m_cardSources.constEnd() && QFileInfo(targetFolder + QLatin1Char('/') + movie->cardName).isFile())
            kept.insert(movie->cardName, found.value());
    }
    m_cardSources = kept;
    const QString path = targetFolder + QLatin1String(kCardSources);
    if (kept.isEmpty()) {
        QFile::remove(path);
        return;
    }
    const QByteArray bytes = formatCardSources(kept);
    QString error;
    // Without it the movies are only encoded again next time.
    if (!SaveFile::write(path, [&bytes](QIODevice *device) { return device->write(bytes) == bytes.size(); }, &error))
        qLogMsg() << "MiniKor export: the card's record of sources could not be written:" << path << error;
}

void ExportToMiniKorDialog::on_exportButton_clicked()
{
    if (exporting) {
        m_cancelling = true;
        m_stopStills = true;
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
    currentMovie = nullptr;
    m_cancelling = false;
    m_failedMedia.clear();
    for (int i = 0; i < int(exportMedia.size()); ++i) {
        if (QListWidgetItem *item = ui->sourceFilesList->item(i)) {
            item->setText(exportMedia[i]->label);
            item->setToolTip(QString());
        }
    }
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
        const int row = ui->sourceFilesList->row(selected.first());
        if (row >= 0 && row < int(exportMedia.size()))
            media = exportMedia[row]->cardName;
    }
    QString error;
    if (!host->exportMiniKorMapping(mappingPath, k, QSize(exportSize[0], exportSize[1]), int(exportFrequency),
            deviceVersion, media, audioOutput, &error)) {
        abortRun(tr("The mapping could not be written to\n%1\n\n%2").arg(QDir::toNativeSeparators(mappingPath), error));
        return;
    }
    startWritingStills();
}

void ExportToMiniKorDialog::startWritingStills()
{
    struct Still {
        QString source;
        QString target;
        QString label;
    };
    std::vector<Still> stills;
    for (const ImageFile *image : exportImages)
        stills.push_back({image->path, targetFolder + QLatin1Char('/') + image->cardName, image->label});
    stopWritingStills();
    m_stopStills = false;
    // Decoding waits on the picture reader and encoding a large PNG takes a
    // while: neither may hold up the main thread, which draws the show.
    m_stillWriter = std::thread([this, stills] {
        QVector<QPair<int, QString>> failures;
        try {
            for (int i = 0; i < int(stills.size()) && !m_stopStills; ++i) {
                const Still &still = stills[std::size_t(i)];
                const QString label = still.label;
                QMetaObject::invokeMethod(this, [this, label] {
                    ui->loadingInformationLabel->setText(tr("exporting ") + label);
                }, Qt::QueuedConnection);
                // An old file of that name never stands for a still that
                // could not be written.
                QFile::remove(still.target);
                QString error;
                // A stop (a cancel, the dialog closing) gives up the still
                // under way at once: the run it belonged to reports nothing
                // more of it.
                if (!writePictureAsPng(still.source, still.target, &error, &m_stopStills) && !m_stopStills)
                    failures.append({i, error});
            }
        } catch (const std::exception &e) {
            qLogMsg() << "MiniKor export: writing the stills failed:" << e.what();
            failures.append({-1, QString::fromUtf8(e.what())});
        } catch (...) {
            qLogMsg() << "MiniKor export: writing the stills failed";
            failures.append({-1, QStringLiteral("an unknown error")});
        }
        QMetaObject::invokeMethod(this, [this, failures] { stillsWritten(failures); }, Qt::QueuedConnection);
    });
}

void ExportToMiniKorDialog::stopWritingStills()
{
    m_stopStills = true;
    if (m_stillWriter.joinable())
        m_stillWriter.join();
}

void ExportToMiniKorDialog::stillsWritten(const QVector<QPair<int, QString>> &failures)
{
    // The thread's last act was to post this call: it ends at once.
    if (m_stillWriter.joinable())
        m_stillWriter.join();
    if (!exporting)
        return;
    for (const QPair<int, QString> &failure : failures) {
        const int index = failure.first;
        markFailed(index >= 0 && index < int(exportImages.size()) ? exportImages[std::size_t(index)] : nullptr,
            failure.second);
    }
    if (m_cancelling) {
        abortRun(QString());
        return;
    }
    exportNextMovie();
}

void ExportToMiniKorDialog::markFailed(const MediaFile *media, const QString &reason)
{
    const auto found = std::find(exportMedia.begin(), exportMedia.end(), media);
    if (found == exportMedia.end()) {
        m_failedMedia.append(reason);
        return;
    }
    const int row = int(found - exportMedia.begin());
    m_failedMedia.append(media->label + QStringLiteral(": ") + reason);
    if (QListWidgetItem *item = ui->sourceFilesList->item(row)) {
        item->setText(media->label + tr(" (not exported)"));
        item->setToolTip(reason);
    }
}

void ExportToMiniKorDialog::exportNextMovie()
{
    while (nextMovieIndex < int(exportMovies.size())) {
        currentMovie = exportMovies[nextMovieIndex];
        ++nextMovieIndex;
        const QString target = targetFolder + QLatin1Char('/') + currentMovie->cardName;
        targetDescription = targetStreamInfo(currentMovie->info, exportSize[0], exportSize[1]);
        bool onTarget = false;
        if (QFile::exists(target)) {
            const auto found = std::find_if(cardMovies.begin(), cardMovies.end(),
                [&target](const MovieFile *movie) { return movie->path == target; });
            // The same stream made from the very same file: another file, or a
            // movie that took this name from one removed from the project,
            // is encoded anew.
            onTarget = found != cardMovies.end() && (*found)->info == targetDescription
                && m_cardSources.value(currentMovie->cardName) == sourceIdentity(currentMovie->path);
        }
        // Unreadable, or without a size or rate to transcode to: the others
        // go on, and the run says this one is missing.
        if (!currentMovie->supported || targetDescription.width <= 0 || targetDescription.height <= 0) {
            markFailed(currentMovie, tr("the movie encoder cannot read this movie"));
            continue;
        }
        if (onTarget) {
            ui->loadingProgressBar->setRange(0, 100);
            ui->loadingProgressBar->setValue(100);
            continue;
        }
        ui->loadingProgressBar->setRange(0, std::max(0, currentMovie->info.frameCount));
        ui->loadingProgressBar->setValue(0);
        QFile::remove(target);
        m_cardSources.remove(currentMovie->cardName);
        const QString temporary = temporaryMovieOf(target);
        QFile::remove(temporary);
        ui->loadingInformationLabel->setText(tr("exporting ") + currentMovie->label);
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
    if (currentMovie)
        m_cardSources.insert(currentMovie->cardName, sourceIdentity(currentMovie->path));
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
    QStringList earlier = m_failedMedia;
    if (!failure.isEmpty() && currentMovie && !m_encodingTarget.isEmpty())
        markFailed(currentMovie, failure);
    currentMovie = nullptr;
    cleanUpAfterExport();
    writeCardSources();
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
        QString text = failure;
        if (!earlier.isEmpty())
            text += tr("\n\nNot written to the MiniKor SD-card either:\n\n") + earlier.join(QLatin1Char('\n'));
        showMessage(text, QMessageBox::Critical);
    }
}

void ExportToMiniKorDialog::completeRun()
{
    currentMovie = nullptr;
    cleanUpAfterExport();
    writeCardSources();
    ui->closeButton->setEnabled(true);
    ui->loadingProgressBar->hide();
    ui->loadingInformationLabel->hide();
    ui->exportButton->setText(tr("Export"));
    ui->exportButton->setEnabled(allowExportToFolder);
    if (!m_failedMedia.isEmpty()) {
        // The card lacks what failed: it stays in for another try.
        ui->ejectMiniKorButton->setEnabled(true);
        qLogMsg() << "MiniKor export incomplete:" << m_failedMedia;
        showMessage(tr("Export has failed: the following media could not be written to the MiniKor SD-card:\n\n")
                + m_failedMedia.join(QLatin1Char('\n')),
            QMessageBox::Critical);
        return;
    }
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
