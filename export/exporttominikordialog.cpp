/*
 * Fills the MiniKor export form from a Document and keeps the chosen projector, size, frequency,
 * aspect ratio lock and audio output. The constructor connects the widgets, the first showEvent
 * collects the media and starts querying the movies, and initAfterDialogShown, queued from there,
 * selects projector 0, creates the three child processes and starts the timer. exportSize and
 * exportFrequency are the shared state: presets write them through setResolutionIndex, the spin
 * boxes through their own handlers. Signals are blocked while that state is copied back into the
 * spin boxes, so the two paths do not trigger each other.
 */
#include "export/exporttominikordialog.h"

#include "core/dialogs.h"
#include "core/log.h"
#include "core/settingskeys.h"
#include "document/document.h"
#include "document/outputmodel.h"
#include "export/mediafile.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "outputs/devicetree.h"
#include "outputs/output.h"

#include "ui_exporttominikordialog.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMap>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimer>
#include <QtGui/QIcon>
#include <QtGui/QPixmap>

#include <algorithm>
#include <cmath>

ExportToMiniKorDialog::ExportToMiniKorDialog(Document *document, QWidget *parent)
    : QDialog(parent), ui(new Ui::ExportToMiniKorDialog), document(document)
{
    QSettings settings;
    allowExportToFolder = readSetting(settings, SettingsKeys::AllowMiniKorExportToFolder);
    locateMiniKorPrograms();

    ui->setupUi(this);
    resize(346, 816);
    QIcon ejectIcon(QStringLiteral(":/eject.png"));
    ejectIcon.addFile(QStringLiteral(":/ejectDis.png"), QSize(), QIcon::Disabled);
    ui->ejectMiniKorButton->setIcon(ejectIcon);
    // One checkable button carries both pictures: the open lock while unchecked, the closed one
    // (QIcon::On) while checked.
    QIcon lockIcon(QStringLiteral(":/presetUnlock.png"));
    lockIcon.addFile(QStringLiteral(":/presetLock.png"), QSize(), QIcon::Normal, QIcon::On);
    ui->aspectRatioButton->setIcon(lockIcon);

    // The handlers are plain methods, not slots, so Qt's connection by name in setupUi does not
    // find them and each needs its connect here. Declared as slots, those whose names match a
    // widget and signal would be connected twice and run twice per event.
    connect(ui->exportButton, &QPushButton::clicked, this, [this] { on_exportButton_clicked(); });
    connect(ui->ejectMiniKorButton, &QToolButton::clicked, this, [this] { on_ejectMiniKorButton_clicked(); });
    connect(ui->closeButton, &QPushButton::clicked, this, [this] { on_closeButton_clicked(); });
    connect(ui->updateButton, &QPushButton::clicked, this, [this] { on_updateButton_clicked(); });
    connect(ui->customWidthSpinBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
        &ExportToMiniKorDialog::on_customWidthSpinBox_valueChanged);
    connect(ui->customHeightSpinBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
        &ExportToMiniKorDialog::on_customHeightSpinBox_valueChanged);
    connect(ui->customFreqSpinBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
        &ExportToMiniKorDialog::on_customFreqSpinBox_valueChanged);
    connect(ui->projectorComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &ExportToMiniKorDialog::on_projectorComboBox_currentIndexChanged);
    connect(ui->aspectRatioButton, &QToolButton::toggled, this, &ExportToMiniKorDialog::on_aspectRatioButton_toggled);
    connect(ui->resolutionComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &ExportToMiniKorDialog::on_resolutionComboBox_currentIndexChanged);
    // activated is emitted for a user's choice only, so the setCurrentIndex call in showEvent does
    // not come back through this handler.
    connect(ui->audioComboBox, QOverload<int>::of(&QComboBox::activated), this,
        &ExportToMiniKorDialog::on_audioComboBox_activated);
}

ExportToMiniKorDialog::~ExportToMiniKorDialog()
{
    // The stills' thread gives up the still under way (its picture reader is
    // killed) and ends; what it posts meanwhile dies with this object.
    stopWritingStills();
    // Deleting a process stops its program; what it reports on the way out
    // must not reach a dialog that is going.
    for (QProcess *process : {transcodingProcess, ejectProcess, updateProcess}) {
        // The processes are still null if the dialog goes before initAfterDialogShown has run.
        // Deleting one here also removes it from the dialog's children, so QObject does not delete
        // it a second time.
        if (process) {
            process->disconnect(this);
            delete process;
        }
    }
    // exportMedia owns the project's media. exportMovies and exportImages hold the same pointers
    // and must not be deleted as well.
    for (MediaFile *media : exportMedia)
        delete media;
    for (MovieFile *movie : cardMovies)
        delete movie;
    for (MovieFile *movie : staleCardMovies)
        delete movie;
}

MovieStreamInfo ExportToMiniKorDialog::targetStreamInfo(
    const MovieStreamInfo &source, int limitWidth, int limitHeight)
{
    return miniKorTargetStreamInfo(source, limitWidth, limitHeight);
}

void ExportToMiniKorDialog::showMessage(const QString &text, QMessageBox::Icon icon)
{
    switch (icon) {
    case QMessageBox::Warning:
        Dialogs::warning(nullptr, QString(), text);
        break;
    case QMessageBox::Critical:
        Dialogs::critical(nullptr, QString(), text);
        break;
    default:
        Dialogs::information(nullptr, QString(), text);
        break;
    }
}

// --- Showing and the choice of output ------------------------------------------------

void ExportToMiniKorDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Qt sends a show event each time the dialog is shown again; a second pass would duplicate the
    // combo entries, the list rows and the media objects.
    if (m_shown)
        return;
    m_shown = true;

    OutputModel *outputs = document ? document->outputModel() : nullptr;
    // Adding the first name moves the combo from index -1 to 0 and emits currentIndexChanged; the
    // handler ignores it because initialised is still false.
    if (outputs)
        for (const Output *output : outputs->outputs())
            ui->projectorComboBox->addItem(output->name());

    if (document) {
        for (KVVisual *visual : document->mediaModel()->visuals()) {
            if (!visual || !visual->source() || visual->category() == KVVisual::TestCard)
                continue;
            // Type 1 becomes an ImageFile and type 0 a MovieFile; visuals of other types are left
            // out. Each object goes into its typed list and into exportMedia, whose order is also
            // the row order of sourceFilesList.
            if (visual->type() == 1) {
                auto *image = new ImageFile(visual->url());
                exportImages.push_back(image);
                exportMedia.push_back(image);
            } else if (visual->type() == 0) {
                auto *movie = new MovieFile(visual->url());
                exportMovies.push_back(movie);
                exportMedia.push_back(movie);
            }
        }
    }
    for (MovieFile *movie : exportMovies) {
        probedMovies.push_back(movie);
        movie->queryInfo();
    }
    // Each medium its own name on the card, and a row that tells it from
    // others of the same name.
    QVector<MiniKorMedium> named;
    QStringList paths;
    for (const MediaFile *media : exportMedia) {
        named.append({media->name, dynamic_cast<const MovieFile *>(media) != nullptr});
        paths.append(media->path);
    }
    const QStringList cardNames = miniKorCardNames(named);
    const QStringList labels = distinctMediaLabels(paths);
    // Names and labels are matched to media by index, so both lists need one entry per medium in
    // the order of exportMedia.
    for (int i = 0; i < int(exportMedia.size()); ++i) {
        exportMedia[i]->cardName = cardNames.at(i);
        exportMedia[i]->label = labels.at(i);
        ui->sourceFilesList->addItem(labels.at(i));
    }

    ui->status->setText(QString());
    ui->updateButton->setEnabled(false);
    ui->exportButton->setText(tr("Export"));
    ui->exportButton->setEnabled(false);
    // A range of 0 to 0 makes the progress bar show a busy animation instead of a percentage.
    ui->loadingProgressBar->setRange(0, 0);
    ui->loadingProgressBar->setValue(0);
    ui->loadingProgressBar->show();
    ui->loadingInformationLabel->setText(tr("loading media information"));
    ui->loadingInformationLabel->show();
    ui->ejectMiniKorButton->setEnabled(false);
    ui->ejectMiniKorButton->hide();
    ui->logo->setPixmap(QPixmap(QStringLiteral(":micro-sd-card-kor.png")));
    ui->audioComboBox->setCurrentIndex(audioOutput);

    adjustSize();
    // The zero delay runs the rest from the event loop, after this event has been handled, so the
    // message boxes of initAfterDialogShown do not open in the middle of showing the dialog.
    QTimer::singleShot(0, this, &ExportToMiniKorDialog::initAfterDialogShown);
}

void ExportToMiniKorDialog::initAfterDialogShown()
{
    // exportSize starts as -1 x -1, and selecting the projector fills it through preset 0, so the
    // ratio can only be taken afterwards. A ratio of 0 means there is none to keep.
    setProjectorIndex(0);
    aspectRatio = exportSize[1] != 0 ? float(exportSize[0]) / float(exportSize[1]) : 0.0f;
    ui->aspectRatioButton->setChecked(keepAspectRatio);
    if (exportMedia.empty())
        showMessage(tr("No MiniKor-compatible media was found in the current project.\n\n"
                       "MiniKor will display its default testcard on all surfaces."),
            QMessageBox::Warning);

    transcodingProcess = new QProcess(this);
    ejectProcess = new QProcess(this);
    updateProcess = new QProcess(this);
    connect(transcodingProcess, &QProcess::readyReadStandardOutput, this,
        &ExportToMiniKorDialog::encodingStandardOutput);
    connect(transcodingProcess, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
        &ExportToMiniKorDialog::encodingFinished);
    // A program that cannot start never finishes: the run ends here instead.
    connect(transcodingProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Other errors, such as a crash, are left to finished, which still follows them; handling
        // them here too would end the run twice. A non-empty m_encodingTarget means that an encode
        // is under way.
        if (error == QProcess::FailedToStart && exporting && !m_encodingTarget.isEmpty())
            abortRun(tr("The movie encoder could not be started:\n%1").arg(encoderProgramPath()));
    });
    connect(updateProcess, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
        &ExportToMiniKorDialog::uploadUpdateFinished);
    connect(updateProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A failed start is sent through the same handler as a normal end, with exit code -1 and
        // CrashExit, because finished will not come.
        if (error == QProcess::FailedToStart)
            uploadUpdateFinished(-1, QProcess::CrashExit);
    });
    // The end of one eject command starts the next, whatever its exit code. If a command cannot
    // start, no finished signal comes, so the handler below drops the rest of the queue.
    connect(ejectProcess, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
        [this](int, QProcess::ExitStatus) { startNextEjectCommand(); });
    connect(ejectProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            qLogMsg() << "Cannot eject the MiniKor SD-card:" << ejectProcess->errorString();
            m_ejectCommands.clear();
        }
    });

    timerId = startTimer(500, Qt::CoarseTimer);
    // Set last, so that changes of the projector combo made during setup do not run
    // setProjectorIndex again.
    initialised = true;
}

// Switches to the output at index: describes its surfaces, goes back to preset 0, warns about what
// cannot be exported and preselects the medium used by most of its surfaces.
void ExportToMiniKorDialog::setProjectorIndex(int index)
{
    OutputModel *outputs = document ? document->outputModel() : nullptr;
    selectedOutput = outputs ? outputs->output(index) : nullptr;
    // When the call comes from the combo's own signal the index is already current, so Qt emits
    // nothing and there is no recursion.
    ui->projectorComboBox->setCurrentIndex(index);

    const MiniKorExportHost *host = MiniKorExportHost::current();
    const int q = host ? host->countQuadsOnOutput(index) : 0;
    const int t = host ? host->countTrianglesOnOutput(index) : 0;
    QString summary;
    // Without a host both counts are 0, which reads as an output with no surface. Two quads and
    // one triangle give "2 quads, 1 triangle".
    if (q + t == 0) {
        summary = tr("no surface");
    } else {
        if (q > 0)
            summary += QString::number(q) + (q == 1 ? tr(" quad") : tr(" quads"));
        if (q > 0 && t > 0)
            summary += QStringLiteral(", ");
        if (t > 0)
            summary += QString::number(t) + (t == 1 ? tr(" triangle") : tr(" triangles"));
    }
    ui->surfacesLabel->setText(summary);

    ui->resolutionComboBox->setCurrentIndex(0);
    // Called directly because setCurrentIndex emits nothing when the combo already stands at 0,
    // while the size still has to follow the new projector. If the signal did fire, the preset is
    // merely applied twice with the same result.
    setResolutionIndex(0);

    if (q + t == 0) {
        showMessage(tr("The selected projector doesn't have any MiniKor-compatible surface.\n\n"
                       "Create at least one surface in order to be able to export to MiniKor."),
            QMessageBox::Critical);
    } else if (host && q + t != host->countSurfacesOnOutput(index)) {
        // Some surfaces are neither quads nor triangles: with 2 quads and 1 triangle among 5
        // surfaces, two stay behind.
        showMessage(tr("Selected projector's surfaces are not all MiniKor-compatible.\n\n"
                       "Only quads and triangles will be exported to MiniKor."),
            QMessageBox::Warning);
    }

    if (exportMedia.empty() || !document || !host)
        return;
    // Counts the compatible surfaces of this output per media url; the names of media outside
    // exportMedia are gathered for the warning below.
    QMap<QString, int> counts;
    QStringList notExported;
    const int rows = document->rowCount();
    for (int i = 0; i < rows; ++i) {
        if (!host->isSurfaceOnOutput(i, index) || !host->isMiniKorCompatibleSurface(i))
            continue;
        const KVVisual *visual = document->visual(i);
        // A surface whose media is gone names nothing to export.
        if (!visual)
            continue;
        const bool exported = std::any_of(exportMedia.begin(), exportMedia.end(),
            [visual](const MediaFile *media) { return media->path == visual->url(); });
        if (exported)
            ++counts[visual->url()];
        else
            notExported.append(visual->name());
    }
    if (counts.size() >= 2)
        showMessage(tr("Selected projector's surfaces are assigned to several differents medias.\n\n"
                       "Since MiniKor can display a single media at a time,\n"
                       "the most used media has been selected as default media on all surfaces."),
            QMessageBox::Warning);
    if (!notExported.isEmpty()) {
        QString text = tr("The following medias used on the selected projector's surfaces won't be exported to "
                          "MiniKor:\n");
        for (const QString &name : notExported)
            text += QLatin1Char('\n') + name;
        showMessage(text, QMessageBox::Warning);
    }
    QString chosen;
    int best = 0;
    // Only a strictly higher count replaces the best, and QMap iterates in key order, so a tie
    // goes to the url that sorts first: with a.mov and b.mov on two surfaces each, a.mov is
    // chosen.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > best) {
            best = it.value();
            chosen = it.key();
        }
    }
    // Row 0 stays selected when no path matches, for example when no surface uses an exported
    // medium.
    int row = 0;
    for (int i = 0; i < int(exportMedia.size()); ++i) {
        if (exportMedia[i]->path == chosen) {
            row = i;
            break;
        }
    }
    ui->sourceFilesList->clearSelection();
    if (QListWidgetItem *item = ui->sourceFilesList->item(row)) {
        item->setSelected(true);
        ui->sourceFilesList->setCurrentItem(item);
    }
}

// Presets 1 and 2 are 1280 x 720 at 50 and 60, and 3 and 4 are 1920 x 1080 at 50 and 60. Presets 0
// and 5 both start from the projector's own size and rate, but only 5 lets the user edit them. Any
// other index, such as -1 for an empty combo, leaves the values alone and disables the custom
// fields.
void ExportToMiniKorDialog::setResolutionIndex(int index)
{
    switch (index) {
    case 1:
    case 2:
        exportSize[0] = 1280;
        exportSize[1] = 720;
        exportFrequency = index == 1 ? 50.0f : 60.0f;
        keepAspectRatio = false;
        break;
    case 3:
    case 4:
        exportSize[0] = 1920;
        exportSize[1] = 1080;
        exportFrequency = index == 3 ? 50.0f : 60.0f;
        keepAspectRatio = false;
        break;
    case 0:
    case 5: {
        keepAspectRatio = true;
        OutputModel *outputs = document ? document->outputModel() : nullptr;
        const Output *output = outputs ? outputs->output(ui->projectorComboBox->currentIndex()) : nullptr;
        const MiniKorExportHost *host = MiniKorExportHost::current();
        QSizeF size;
        if (output)
            size = QSizeF(output->scaledWidth(), output->scaledHeight());
        if (host)
            size = host->mapSizeFromNormalized(size);
        const double w = size.width();
        const double h = size.height();
        // Once either side reaches the limit, the whole size becomes 1920 x 1080 whatever its
        // shape, as with 2560 x 1440. A size of 1280 x 800 passes and is rounded to the nearest
        // integer below.
        if (w + 0.5 > 1920 || h + 0.5 > 1080) {
            exportSize[0] = 1920;
            exportSize[1] = 1080;
        } else {
            // The lower bound of 0 catches negative sizes. A default QSizeF is -1 x -1, so with
            // neither output nor host the result is 0 x 0.
            exportSize[0] = std::max(0, int(w + 0.5));
            exportSize[1] = std::max(0, int(h + 0.5));
        }
        int rate = 0;
        if (selectedOutput && selectedOutput->screen()) {
            const double refresh = selectedOutput->screen()->refreshRate();
            // The checks come before the cast because converting NaN, infinity or a huge double to
            // int is undefined. Such rates count as 0 and fall back to 60. The cast truncates, so
            // 59.94 gives 59, and 144 is capped at 60 below.
            rate = std::isfinite(refresh) && refresh > 0 && refresh < 1e6 ? int(refresh) : 0;
        }
        if (rate == 0)
            rate = 60;
        exportFrequency = float(std::min(rate, 60));
        break;
    }
    default:
        break;
    }
    if (index >= 0 && index <= 5)
        updateCustomResolution();
    enableCustomResolution(index == 5);
}

void ExportToMiniKorDialog::updateCustomResolution()
{
    // Unblocked, setting the width would run its handler, which under a locked ratio would
    // overwrite exportSize[1] from the old ratio before the height box had received its value.
    const QSignalBlocker width(ui->customWidthSpinBox);
    const QSignalBlocker height(ui->customHeightSpinBox);
    const QSignalBlocker freq(ui->customFreqSpinBox);
    ui->customWidthSpinBox->setValue(exportSize[0]);
    ui->customHeightSpinBox->setValue(exportSize[1]);
    ui->customFreqSpinBox->setValue(int(exportFrequency));
}

void ExportToMiniKorDialog::enableCustomResolution(bool enable)
{
    ui->customWidthSpinBox->setEnabled(enable);
    ui->customHeightSpinBox->setEnabled(enable);
    ui->customFreqSpinBox->setEnabled(enable);
    ui->aspectRatioButton->setEnabled(enable);
}

void ExportToMiniKorDialog::on_customWidthSpinBox_valueChanged(int arg1)
{
    if (arg1 > 1920) {
        // This signal is deliberately left unblocked: setting 1920 runs the handler again, and
        // that inner call stores the width and adjusts the height.
        ui->customWidthSpinBox->setValue(1920);
        return;
    }
    exportSize[0] = arg1;
    if (keepAspectRatio && aspectRatio != 0.0f) {
        // The division truncates: at 16:9 a width of 1000 gives 562.5 and so 562. With the
        // height's signal unblocked, its handler would compute the width back from 562 and turn
        // 1000 into 999.
        exportSize[1] = int(float(arg1) / aspectRatio);
        const QSignalBlocker blocker(ui->customHeightSpinBox);
        ui->customHeightSpinBox->setValue(exportSize[1]);
    }
}

void ExportToMiniKorDialog::on_customHeightSpinBox_valueChanged(int arg1)
{
    if (arg1 > 1080) {
        // As with the width, the nested call made with 1080 does the storing.
        ui->customHeightSpinBox->setValue(1080);
        return;
    }
    exportSize[1] = arg1;
    if (keepAspectRatio && aspectRatio != 0.0f) {
        // The inverse of the width handler, truncating too: at 16:9 a height of 600 gives a width
        // of 1066.
        exportSize[0] = int(float(arg1) * aspectRatio);
        const QSignalBlocker blocker(ui->customWidthSpinBox);
        ui->customWidthSpinBox->setValue(exportSize[0]);
    }
}

void ExportToMiniKorDialog::on_customFreqSpinBox_valueChanged(int arg1)
{
    if (arg1 > 60) {
        // Setting 60 emits valueChanged again, and that call stores the frequency.
        ui->customFreqSpinBox->setValue(60);
        return;
    }
    exportFrequency = float(arg1);
}

void ExportToMiniKorDialog::on_projectorComboBox_currentIndexChanged(int index)
{
    // The combo already emits while showEvent fills it; until initAfterDialogShown has finished,
    // those signals must not open message boxes or change the selection.
    if (initialised)
        setProjectorIndex(index);
}

void ExportToMiniKorDialog::on_aspectRatioButton_toggled(bool checked)
{
    // The ratio is taken from the size at the moment of locking: locked at 1280 x 720, later edits
    // of either side keep 16:9. Unlocking leaves aspectRatio as it is, and the spin box handlers
    // then ignore it.
    keepAspectRatio = checked;
    // Locked on a height of 0 there is no ratio to keep: the sides then
    // follow nothing until a height is set and the lock taken again.
    if (checked)
        aspectRatio = exportSize[1] > 0 ? float(exportSize[0]) / float(exportSize[1]) : 0.0f;
}

void ExportToMiniKorDialog::on_resolutionComboBox_currentIndexChanged(int index)
{
    setResolutionIndex(index);
}

void ExportToMiniKorDialog::on_audioComboBox_activated(int index)
{
    audioOutput = index;
}

void ExportToMiniKorDialog::on_closeButton_clicked()
{
    close();
}

void ExportToMiniKorDialog::showLoading(const QString &text)
{
    // Changes only the text and visibility; the bar keeps whatever range and value it had.
    ui->loadingInformationLabel->setText(text);
    ui->loadingInformationLabel->show();
    ui->loadingProgressBar->show();
}
