// The card watch: finding the player's SD card among the mounted volumes,
// reading and judging its software, updating it, ejecting it, or taking a
// folder laid out like a card in its place; and the card's inventory.
#include "export/exporttominikordialog.h"

#include "core/dialogs.h"
#include "core/log.h"
#include "export/mediafile.h"

#include "ui_exporttominikordialog.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>

#include <algorithm>

// Polls the mounted volumes on a timer and turns what it finds into the state the export run works
// from: cardFound, versionOk, targetFolder and the lists of media on the card. A volume that newly
// appears, or a folder picked by hand, goes through the same steps: readDeviceInfo, decideVersion,
// then scanMappingFolder. A scan leaves mediaInfoLoaded false, and later ticks count the probed
// movies until all are ready and the export button can open. Ejecting and updating run as external
// processes, so the interface is not held up. A finished update clears cardFound, which makes the
// next tick read the card afresh.
void ExportToMiniKorDialog::timerEvent(QTimerEvent *event)
{
    Q_UNUSED(event)
    // A tick's message box runs its own event loop: a tick starting from
    // there would read and report the same card again.
    if (m_inTick)
        return;
    m_inTick = true;
    tick();
    m_inTick = false;
}

// Works by comparing this moment's volumes with cardFound from the tick before: found but no
// longer seen means removal, seen but not yet found means arrival. In between, a tick only follows
// the loading of movie information.
void ExportToMiniKorDialog::tick()
{
    bool bootSeen = false;
    bool cardSeen = false;
    MiniKorVolume seenCard;
    const QList<MiniKorVolume> volumes = MiniKorVolumes::mounted();
    // Names are matched without regard to case, and the last match wins if several volumes share a
    // name. The card goes into a local first, because cardVolume may change only on arrival, while
    // bootVolume is refreshed at each sighting.
    for (const MiniKorVolume &volume : volumes) {
        if (volume.name.compare(QLatin1String("boot"), Qt::CaseInsensitive) == 0) {
            bootSeen = true;
            bootVolume = volume;
        }
        if (volume.name.compare(QLatin1String("minikor"), Qt::CaseInsensitive) == 0) {
            cardSeen = true;
            seenCard = volume;
        }
    }

    // Also entered on the very first tick, when no card was ever found, so that the prompt and
    // buttons get their starting state.
    if (firstTick || (cardFound && !cardSeen)) {
        if (cardFound)
            releaseCardFiles();
        ui->status->setText(tr("Insert a MiniKor SD-card"));
        ui->exportButton->setEnabled(folderChosen && versionOk && mediaInfoLoaded && !exporting);
        ui->ejectMiniKorButton->setVisible(cardFound || allowExportToFolder);
        firstTick = false;
        cardFound = false;
    }

    // Left alone during a run, since the run uses the same progress bar and buttons. Once
    // everything is ready the block is skipped until a new scan resets mediaInfoLoaded.
    if (!mediaInfoLoaded && !exporting) {
        const int total = int(probedMovies.size());
        const int ready = int(std::count_if(
            probedMovies.begin(), probedMovies.end(), [](const MovieFile *movie) { return movie->infoReady; }));
        // With no movies to probe, 0 == 0 counts as loaded at once.
        mediaInfoLoaded = ready == total;
        ui->loadingProgressBar->setVisible(!mediaInfoLoaded);
        // A range of 0 to 0 makes Qt show a busy bar, used until the first movie is ready. With 2
        // of 5 ready the range is 0 to 5 and the value 2.
        ui->loadingProgressBar->setRange(0, ready > 0 ? total : 0);
        ui->loadingProgressBar->setValue(ready);
        ui->loadingInformationLabel->setVisible(!mediaInfoLoaded);
        ui->exportButton->setEnabled((cardFound || folderChosen) && versionOk && mediaInfoLoaded);
        ui->exportButton->setText(tr("Export"));
        ui->closeButton->setEnabled(true);
        ui->ejectMiniKorButton->setEnabled(mediaInfoLoaded);
        // A list that is already filled means the user has been told, so a later scan does not
        // repeat the message.
        if (mediaInfoLoaded && unsupportedMovies.empty()) {
            for (MovieFile *movie : exportMovies)
                if (!movie->supported)
                    unsupportedMovies.push_back(movie);
            const int n = int(unsupportedMovies.size());
            if (n > 0) {
                QString text = n == 1 ? tr("The following movie won't be exported because its format is not "
                                           "supported by FFMpeg Encoder:")
                                      : tr("The following movies won't be exported because their format is not "
                                           "supported by FFMpeg Encoder:");
                text += QLatin1Char('\n');
                for (const MovieFile *movie : unsupportedMovies)
                    text += QLatin1Char('\n') + movie->label;
                text += QStringLiteral("\n\n");
                text += n == 1 ? tr("Please convert this file to any format that is compatible with FFMpeg Player.")
                               : tr("Please convert those files to any format that is compatible with FFMpeg "
                                    "Player.");
                showMessage(text, QMessageBox::Critical);
            }
        }
    }

    if (!cardFound && cardSeen) {
        cardVolume = seenCard;
        // Set before any box opens: a tick of the box's loop would otherwise
        // take the same card for a new one.
        cardFound = true;
        // The boot volume must be seen in this same tick and be FAT: "vfat" gives true, "ext4" or
        // no boot volume gives false. completeRun reads this flag to decide whether to eject.
        ejectAfterExport = bootSeen && (bootVolume.fileSystemType == QLatin1String("msdos")
                                           || bootVolume.fileSystemType == QLatin1String("vfat"));
        ui->ejectMiniKorButton->setVisible(true);
        if (readDeviceInfo(cardVolume.rootPath + QStringLiteral("/app"))) {
            // Set before the version is judged: an out-dated card enables the update button, whose
            // handler does nothing while cardRootPath is empty.
            cardRootPath = cardVolume.rootPath;
            updateDeviceText();
            targetFolder = cardRootPath + QStringLiteral("/mapping");
            decideVersion();
            if (versionOk && cardFound) {
                scanMappingFolder(targetFolder);
                showLoading(tr("loading media information"));
                mediaInfoLoaded = false;
            }
        } else {
            versionOk = false;
            Dialogs::information(nullptr, QString(),
                tr("Your MiniKor version is out-dated and therefore not supported by this version of Korvalite.\n\n"
                   "Please flash the MiniKor SD-card with the latest image."));
        }
    }
}

// Returns false when minikor.info is absent, cannot be opened, or is not accepted by
// parseMiniKorInfo.
bool ExportToMiniKorDialog::readDeviceInfo(const QString &folder)
{
    QFile file(folder + QStringLiteral("/minikor.info"));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return false;
    // Seeded with the present values, so a field the parser leaves alone keeps what was there. The
    // four members are written back even when the result is false.
    MiniKorDeviceInfo info{deviceModel, deviceVersion, deviceBuild, deviceVersionNumber};
    const bool marked = parseMiniKorInfo(file.readAll(), &info);
    deviceModel = info.model;
    deviceVersion = info.version;
    deviceBuild = info.build;
    deviceVersionNumber = info.number;
    return marked;
}

void ExportToMiniKorDialog::updateDeviceText()
{
    // Capacity is in decimal megabytes: 8000000000 bytes are shown as 8000 MB.
    ui->status->setText(tr("Model: ") + deviceModel + QLatin1Char('\n') + tr("Version: ") + deviceVersion
        + QLatin1Char('\n') + tr("Build: ") + deviceBuild + QLatin1Char('\n') + tr("Capacity: ")
        + QString::number(cardVolume.bytesTotal / 1000000) + tr(" MB"));
}

// Sets versionOk before opening a box. When called from chooseExportFolder, m_inTick is not set,
// so ticks can run behind the box and must already see the verdict.
void ExportToMiniKorDialog::decideVersion()
{
    switch (checkMiniKorVersion(deviceVersionNumber, supportedVersion)) {
    case MiniKorVersionCheck::OutDated:
        versionOk = false;
        ui->updateButton->setEnabled(true);
        showMessage(tr("MiniKor's version is out-dated.\n\nPlease update MiniKor before being able to export."),
            QMessageBox::Warning);
        break;
    case MiniKorVersionCheck::MoreRecent:
        versionOk = false;
        showMessage(tr("MiniKor's version is more recent than Korvalite's.\n\n"
                       "Please update Korvalite to the latest version to export to this MiniKor."),
            QMessageBox::Warning);
        break;
    case MiniKorVersionCheck::Accepted:
        versionOk = true;
        break;
    }
}

// One button with two roles: a present card is ejected, and only without one does it offer the
// choice of a folder.
void ExportToMiniKorDialog::on_ejectMiniKorButton_clicked()
{
    if (cardFound)
        ejectSDCardAsync();
    else if (allowExportToFolder)
        chooseExportFolder();
}

void ExportToMiniKorDialog::chooseExportFolder()
{
    // value(0) yields a null string if no home location is known, where indexing would be out of
    // range.
    const QStringList homes = QStandardPaths::standardLocations(QStandardPaths::HomeLocation);
    const QString folder = Dialogs::getExistingDirectory(this, tr("Open Directory"), homes.value(0));
    // Cancelled: nothing was chosen.
    if (folder.isEmpty())
        return;
    if (!readDeviceInfo(folder + QStringLiteral("/app")))
        return;
    // Reached only once minikor.info was accepted, so a rejected folder leaves the earlier paths
    // and folderChosen as they were.
    chosenFolder = folder;
    cardRootPath = folder;
    targetFolder = folder + QStringLiteral("/mapping");
    folderChosen = true;
    ui->ejectMiniKorButton->setVisible(cardFound);
    ui->status->setText(tr("Path: ") + folder + QLatin1Char('\n') + tr("Model: ") + deviceModel + QLatin1Char('\n')
        + tr("Version: ") + deviceVersion + QLatin1Char('\n') + tr("Build: ") + deviceBuild);
    // The folder's software is judged as a card's would be.
    decideVersion();
    if (versionOk) {
        scanMappingFolder(targetFolder);
        showLoading(tr("loading media information"));
        mediaInfoLoaded = false;
    } else {
        ui->exportButton->setEnabled(false);
    }
}

void ExportToMiniKorDialog::ejectSDCardAsync()
{
    if (!cardFound || !ejectProcess || cardVolume.device.isEmpty())
        return;
    // Every mounted partition of the card's disk is unmounted, then the disk
    // is powered off; only the card seen, never a path kept from before.
    const QString disk = MiniKorVolumes::diskOf(cardVolume.device);
    QStringList partitions;
    for (const MiniKorVolume &volume : MiniKorVolumes::mounted())
        if (!volume.device.isEmpty() && MiniKorVolumes::diskOf(volume.device) == disk
            && !partitions.contains(volume.device))
            partitions.append(volume.device);
    // The card's own partition is unmounted even if it is missing from this fresh list.
    if (!partitions.contains(cardVolume.device))
        partitions.prepend(cardVolume.device);
    // Drops whatever an earlier eject left queued. For a disk /dev/sdb with sdb1 and sdb2 mounted,
    // the new queue is: unmount sdb1, unmount sdb2, power-off sdb.
    m_ejectCommands.clear();
    for (const QString &partition : partitions)
        m_ejectCommands.append({QStringLiteral("unmount"), QStringLiteral("-b"), partition});
    m_ejectCommands.append({QStringLiteral("power-off"), QStringLiteral("-b"), disk});
    // A QProcess runs one program at a time, so nothing is started here while a command is still
    // running.
    if (ejectProcess->state() == QProcess::NotRunning)
        startNextEjectCommand();
}

// Takes a single command off the queue per call and returns without waiting for it to end.
void ExportToMiniKorDialog::startNextEjectCommand()
{
    if (m_ejectCommands.isEmpty() || !ejectProcess)
        return;
    const QStringList arguments = m_ejectCommands.takeFirst();
    ejectProcess->setProcessChannelMode(QProcess::MergedChannels);
    ejectProcess->start(QStringLiteral("udisksctl"), arguments, QIODevice::ReadWrite);
    ejectProcess->closeWriteChannel();
}

void ExportToMiniKorDialog::on_updateButton_clicked()
{
    if (cardRootPath.isEmpty() || !updateProcess || updateProcess->state() != QProcess::NotRunning)
        return;
    // A non-empty m_updateFolder marks an update under way; uploadUpdateFinished ignores a finish
    // without it. The folder lies on the card itself, so the new software can later be moved into
    // place by renaming, without copying.
    m_updateFolder = cardRootPath + QStringLiteral("/update");
    // Leftovers of an earlier extraction would make unzip ask about overwriting, and could pass
    // for new software.
    QDir(m_updateFolder).removeRecursively();
    QDir().mkpath(m_updateFolder);
    updateProcess->setProcessChannelMode(QProcess::MergedChannels);
    updateProcess->start(QStringLiteral("unzip"), {miniKorUpdateArchive(), QStringLiteral("-d"), m_updateFolder},
        QIODevice::ReadWrite);
    // unzip asks before it overwrites: nobody answers, so it is told no more.
    updateProcess->closeWriteChannel();
    ui->loadingProgressBar->setRange(0, 0);
    ui->loadingProgressBar->setValue(0);
    showLoading(tr("updating MiniKor"));
}

void ExportToMiniKorDialog::uploadUpdateFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    if (m_updateFolder.isEmpty())
        return;
    // Copied and cleared before any message box, so that a second finish arriving meanwhile is
    // ignored.
    const QString updateFolder = m_updateFolder;
    m_updateFolder.clear();
    const QString app = cardRootPath + QStringLiteral("/app");
    const QString newApp = updateFolder + QStringLiteral("/app");
    const QString oldApp = cardRootPath + QStringLiteral("/app.previous");
    // The software on the card is replaced only by a complete extraction,
    // and put back when the new one cannot take its place.
    bool updated = false;
    // Exit code 0 alone counts: unzip's code 1, given for mere warnings, is a failure here too.
    // The archive must also have produced an app folder.
    if (exitStatus == QProcess::NormalExit && exitCode == 0 && QFileInfo(newApp).isDir()) {
        // QDir::rename does not replace an existing target, so an old backup has to go first.
        QDir(oldApp).removeRecursively();
        // A card without an app folder has nothing to set aside and goes straight to the second
        // rename.
        if (!QFileInfo::exists(app) || QDir().rename(app, oldApp)) {
            if (QDir().rename(newApp, app)) {
                updated = true;
                QDir(oldApp).removeRecursively();
            } else {
                QDir().rename(oldApp, app);
            }
        }
    }
    QDir(updateFolder).removeRecursively();
    ui->loadingProgressBar->hide();
    ui->loadingInformationLabel->hide();
    if (!updated) {
        qLogMsg() << "MiniKor update failed: exit code" << exitCode << "archive" << miniKorUpdateArchive();
        showMessage(tr("MiniKor could not be updated: the update archive could not be extracted onto the "
                       "SD-card.\n\nThe MiniKor software on the SD-card was left unchanged."),
            QMessageBox::Critical);
        return;
    }
    QString version = tr("MiniKor was successfully updated to version ") + QString::number(supportedVersion.major)
        + QLatin1Char('.') + QString::number(supportedVersion.minor);
    // The patch number appears only when it is not zero: 1.2.0 build 34 reads "1.2 build 34", and
    // 1.2.3 reads "1.2.3 build 34".
    if (supportedVersion.patch != 0)
        version += QLatin1Char('.') + QString::number(supportedVersion.patch);
    version += tr(" build ") + QString::number(supportedVersion.build);
    showMessage(version, QMessageBox::NoIcon);
    ui->updateButton->setEnabled(false);
    // Makes the next tick treat the mounted card as newly inserted: its information is read again,
    // its version judged and its mapping folder scanned.
    cardFound = false;
}

// --- The card's inventory ---------------------------------------------------------------

void ExportToMiniKorDialog::scanMappingFolder(const QString &folder)
{
    QDir dir(folder);
    if (!dir.isReadable() || !dir.exists())
        return;
    readCardSources(folder);
    dir.setNameFilters({QStringLiteral("*.mov"), QStringLiteral("*.m4v"), QStringLiteral("*.mp4")});
    // QDir's name filters ignore case but the comparison below does not: CLIP.MOV is listed, yet
    // does not match an export movie named clip.mov and so is stale. Hidden files are not listed,
    // which leaves out the encoder's dot-named temporaries.
    for (const QString &entry : dir.entryList()) {
        auto *movie = new MovieFile(dir.absolutePath() + QLatin1Char('/') + entry);
        // Only a movie under the very name an export movie takes may be
        // up to date; any other is stale.
        const bool matches = std::any_of(exportMovies.begin(), exportMovies.end(),
            [&entry](const MovieFile *exported) { return exported->cardName == entry; });
        if (matches) {
            cardMovies.push_back(movie);
            // The same object sits in both lists: cardMovies owns it, probedMovies lets tick wait
            // for its infoReady. Stale movies are not probed, so they never delay loading.
            probedMovies.push_back(movie);
            movie->queryInfo();
        } else {
            staleCardMovies.push_back(movie);
        }
    }
    dir.setNameFilters({QStringLiteral("*.jpg"), QStringLiteral("*.png")});
    for (const QString &entry : dir.entryList())
        cardImages.append(dir.absolutePath() + QLatin1Char('/') + entry);
}

// Called at the end of a completed run and of an aborted one. It deletes real files from the card,
// then the objects that described them, so the lists are empty until another scan.
void ExportToMiniKorDialog::cleanUpAfterExport()
{
    exporting = false;
    for (const QString &path : qAsConst(cardImages)) {
        const QString entry = fileNameOf(path);
        // Compared by bare name: with only a.png exported, b.jpg found by the scan is removed and
        // a.png stays.
        const bool keep = std::any_of(exportImages.begin(), exportImages.end(),
            [&entry](const ImageFile *exported) { return exported->cardName == entry; });
        if (!keep)
            QFile::remove(path);
    }
    for (MovieFile *movie : staleCardMovies) {
        QFile::remove(movie->path);
        delete movie;
    }
    staleCardMovies.clear();
    releaseCardFiles();
}

// Frees the objects and forgets the paths; the files on the card are not touched.
void ExportToMiniKorDialog::releaseCardFiles()
{
    for (MovieFile *movie : cardMovies) {
        const auto it = std::find(probedMovies.begin(), probedMovies.end(), movie);
        // Taken out before the delete, because tick reads infoReady through every pointer in
        // probedMovies.
        if (it != probedMovies.end())
            probedMovies.erase(it);
        delete movie;
    }
    cardMovies.clear();
    cardImages.clear();
}
