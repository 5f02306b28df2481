#pragma once

#include "export/minikorformats.h"
#include "export/minikorhost.h"

#include <QtCore/QHash>
#include <QtCore/QPair>
#include <QtCore/QProcess>
#include <QtCore/QStringList>
#include <QtCore/QVector>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMessageBox>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class Document;
class ImageFile;
class MediaFile;
class MovieFile;
class Output;

namespace Ui {
class ExportToMiniKorDialog;
}

// Exports one output's quads and triangles, its media and the mapping file
// onto the SD card of the MiniKor player (or into a folder laid out like one,
// when the settings allow it): watches the mounted volumes for the card,
// checks and updates its software, lists what the card holds already,
// writes the stills on a thread of its own (each decoded by the picture
// reader process), transcodes the movies with ffmpeg one after another and
// ejects the card. Runs modally on the main thread; the child programs and
// the stills' thread report through the event loop.
class ExportToMiniKorDialog : public QDialog
{
    Q_OBJECT

public:
    ExportToMiniKorDialog(Document *document, QWidget *parent);
    ~ExportToMiniKorDialog() override;

    // The stream of a movie transcoded for the player within the limit.
    static MovieStreamInfo targetStreamInfo(const MovieStreamInfo &source, int limitWidth, int limitHeight);
    // A box without title, parent or buttons of its own.
    static void showMessage(const QString &text, QMessageBox::Icon icon);

    // Handlers of the form's widgets, connected when the form is built.
    void on_exportButton_clicked();
    void on_ejectMiniKorButton_clicked();
    void on_closeButton_clicked();
    void on_customWidthSpinBox_valueChanged(int arg1);
    void on_customHeightSpinBox_valueChanged(int arg1);
    void on_customFreqSpinBox_valueChanged(int arg1);
    void on_projectorComboBox_currentIndexChanged(int index);
    void on_aspectRatioButton_toggled(bool checked);
    void on_resolutionComboBox_currentIndexChanged(int index);
    void on_audioComboBox_activated(int index);
    void on_updateButton_clicked();

    // Read by the tests and by the window.
    const QSize exportResolution() const { return QSize(exportSize[0], exportSize[1]); }
    float frequency() const { return exportFrequency; }
    bool isExporting() const { return exporting; }
    const QString &targetPath() const { return targetFolder; }

public Q_SLOTS:
    void initAfterDialogShown();
    void setProjectorIndex(int index);
    void setResolutionIndex(int index);
    void updateCustomResolution();
    void enableCustomResolution(bool enable);
    void encodingStandardOutput();
    void encodingFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void uploadUpdateFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void cancelTranscoding();
    void ejectSDCardAsync();

protected:
    void showEvent(QShowEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    void tick();
    bool readDeviceInfo(const QString &folder);
    void updateDeviceText();
    // Takes the version decision for the card's (or folder's) software.
    void decideVersion();
    void scanMappingFolder(const QString &folder);
    void cleanUpAfterExport();
    void releaseCardFiles();
    // The stills' thread: each still decoded and written as PNG, then
    // stillsWritten on the main thread.
    void startWritingStills();
    // failures: the index in exportImages (-1: none) and why.
    void stillsWritten(const QVector<QPair<int, QString>> &failures);
    void stopWritingStills();
    // The list's row of a medium says it was not exported, and why; the run's
    // end reports it.
    void markFailed(const MediaFile *media, const QString &reason);
    void exportNextMovie();
    // The card's record of the movies' sources: read with the card's
    // inventory, written at the end of every run.
    void readCardSources(const QString &folder);
    void writeCardSources();
    bool transcodeMovie(const QString &source, const QString &target, int width, int height);
    bool remuxMovie(const QString &source, const QString &target);
    void completeRun();
    // Ends a run early: the folder cleaned and listed again, the unfinished
    // movie removed; a failure text (empty after a cancel) goes into a
    // critical box.
    void abortRun(const QString &failure);
    void startNextEjectCommand();
    void chooseExportFolder();
    void showLoading(const QString &text);

    std::unique_ptr<Ui::ExportToMiniKorDialog> ui;
    Document *document = nullptr;
    bool initialised = false;
    int timerId = 0;
    bool cardFound = false;
    bool ejectAfterExport = false;
    bool mediaInfoLoaded = false;
    bool exporting = false;
    bool allowExportToFolder = false;
    bool folderChosen = false;
    bool versionOk = false;
    int exportSize[2] = {-1, -1};
    float exportFrequency = 60.0f;
    MiniKorVolume cardVolume;
    MiniKorVolume bootVolume;
    QString deviceModel;
    QString deviceVersion;
    QString deviceBuild;
    MiniKorVersion deviceVersionNumber;
    MiniKorVersion supportedVersion = kSupportedMiniKorVersion;
    QProcess *transcodingProcess = nullptr;
    QProcess *ejectProcess = nullptr;
    QProcess *updateProcess = nullptr;
    QString targetFolder;
    QString cardRootPath;
    QString chosenFolder;
    std::vector<MediaFile *> exportMedia;
    std::vector<MovieFile *> exportMovies;
    std::vector<ImageFile *> exportImages;
    std::vector<MovieFile *> cardMovies;
    // Card name of each movie on the card -> the source it was made from
    // (sourceIdentity), as the card's record says.
    QHash<QString, QString> m_cardSources;
    // The stills found on the card when it was listed.
    QStringList cardImages;
    std::vector<MovieFile *> unsupportedMovies;
    std::vector<MovieFile *> probedMovies;
    std::vector<MovieFile *> staleCardMovies;
    int nextMovieIndex = 0;
    MovieFile *currentMovie = nullptr;
    MovieStreamInfo targetDescription;
    Output *selectedOutput = nullptr;
    bool keepAspectRatio = true;
    float aspectRatio = 0.0f;
    bool firstTick = true;
    int audioOutput = 0;

    // A tick is running (its message boxes run a nested event loop): no
    // other tick starts meanwhile.
    bool m_inTick = false;
    bool m_shown = false;
    // The export button asked the encoder to stop.
    bool m_cancelling = false;
    // The movie being encoded: the file it becomes and the one ffmpeg
    // writes meanwhile; both empty while no encode runs.
    QString m_encodingTarget;
    QString m_encodingTemporary;
    // The folder an update is unpacked into while unzip runs.
    QString m_updateFolder;
    // The stills' thread, and its request to stop after the still it is at.
    std::thread m_stillWriter;
    std::atomic<bool> m_stopStills{false};
    // "label: reason" of each medium this run could not write.
    QStringList m_failedMedia;
    // What the eject still has to run: udisksctl argument lists.
    QList<QStringList> m_ejectCommands;
};
