#pragma once

#include "export/minikorformats.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <atomic>

class QProcess;

// The programs the export runs: the executable's folder + "/ffmpeg" and
// "/ffprobe" when they lie there, else the ones on the search path. Every
// construction of the export dialog looks them up again.
QString encoderProgramPath();
QString probeProgramPath();
void locateMiniKorPrograms();

// A media file of an export: one of the project's, or one found on the card.
class MediaFile
{
public:
    explicit MediaFile(const QString &path) : path(path) {}
    virtual ~MediaFile();

    QString path;
    // fileNameOf(path), set by the kinds below once they know the file.
    QString name;
    // What the list shows: the name, with folders where names meet.
    QString label;
    // The file it becomes on the card (miniKorCardNames).
    QString cardName;
};

// A still of the project. Nothing is decoded while the dialog opens: the
// picture is read when it is written to the card (writePictureAsPng).
class ImageFile : public MediaFile
{
public:
    explicit ImageFile(const QString &path);
    ~ImageFile() override;
};

// Decodes the picture at source in the picture reader process (a damaged file
// costs that process and a refusal, never the program), turns its pixels into
// the 8-bit colours the views show and writes them as PNG to target through
// SaveFile. Waits as long as the reader may take (PictureReaderProcess::
// WallLimitMs): for a worker thread, never the main thread. Once stop (may be
// null) is set it gives up within about 50 ms, its reader killed, and writes
// nothing. False, with *error (may be null) saying why, when nothing was
// written.
bool writePictureAsPng(const QString &source, const QString &target, QString *error,
    const std::atomic<bool> *stop = nullptr);

// A movie, described by the probe program.
class MovieFile : public QObject, public MediaFile
{
    Q_OBJECT

public:
    explicit MovieFile(const QString &path);
    ~MovieFile() override;

    // Starts the probe. Only an existing regular file is handed to it, as a
    // "file:" address that may open files only; anything else (an address, a
    // protocol name) and a probe that cannot start make the movie ready and
    // not supported at once.
    void queryInfo();

    MovieStreamInfo info;
    QProcess *probeProcess = nullptr;
    bool infoReady = false;
    bool supported = false;

Q_SIGNALS:
    // infoReady has just become true.
    void ready();

public Q_SLOTS:
    void infoQueryingFinished(int exitCode);

private:
    void markUnsupported();
};

// The absolute "file:" address of path when it names an existing regular
// file, else an empty string: only such addresses reach the programs.
QString localFileAddress(const QString &path);
