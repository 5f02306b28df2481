#pragma once

#include "export/minikorformats.h"

#include <QtCore/QObject>
#include <QtCore/QString>

class QProcess;
struct FIBITMAP;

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
};

// A still, decoded at once to learn its size; the bitmap stays for the PNG
// the export writes.
class ImageFile : public MediaFile
{
public:
    explicit ImageFile(const QString &path);
    ~ImageFile() override;
    ImageFile(const ImageFile &) = delete;
    ImageFile &operator=(const ImageFile &) = delete;

    // The bitmap as PNG through SaveFile; false, with *error (may be null)
    // saying why, when nothing was written.
    bool saveAsPng(const QString &target, QString *error) const;

    FIBITMAP *bitmap = nullptr;
    int width = 0;
    int height = 0;
    bool valid = false;
};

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
