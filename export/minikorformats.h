#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVector>

class QByteArray;

// The texts the export to the MiniKor player reads and the numbers it works
// out from them. Plain functions over bytes, with no process, file or widget
// behind them, so that anything a card or a child program hands over can be
// tried against them alone.

// A movie's video stream as the probe describes it.
struct MovieStreamInfo {
    QString codec;
    int width = 0;
    int height = 0;
    float fps = 0.0f;
    int frameCount = 0;

    // Same codec, size and frame rate (exactly; a NaN never matches), frame
    // counts less than 6 apart.
    bool operator==(const MovieStreamInfo &other) const;
    bool operator!=(const MovieStreamInfo &other) const { return !(*this == other); }
    // A size and a frame rate a transcoded size can be worked out from.
    bool hasUsableStream() const;
};

// The last part of a path split at "/", empty parts dropped.
QString fileNameOf(const QString &path);
// fileNameOf split at ".", empty parts dropped, the last part dropped when
// there are several, the rest joined with nothing between:
// "my.clip.final.mov" gives "myclipfinal", "a..b.mov" gives "ab".
QString baseNameOf(const QString &path);

// A medium of an export as the card's names see it.
struct MiniKorMedium {
    QString fileName;
    bool movie = false;
};

// The file name each medium takes on the card, in the order given: a movie
// becomes baseNameOf(fileName) + ".mov", a still baseNameOf(fileName) +
// ".png" ("media" when that base is empty). A name that an earlier medium
// holds already, in any case (the card's FAT file system does not tell
// cases apart), takes "_2", "_3"... before its suffix, the first one free:
// cam1/take.mp4 and cam2/take.mp4 become "take.mov" and "take_2.mov". The
// same media in the same order always get the same names.
QStringList miniKorCardNames(const QVector<MiniKorMedium> &media);

// What the export's list shows of each path: its file name, or, for a name
// that several different paths share, as many of its folders as tell it
// from the others ("cam1/take.mp4", "cam2/take.mp4").
QStringList distinctMediaLabels(const QStringList &paths);

// The card's record of where its movies came from, so that a movie is
// taken as up to date only when it was made from the very file it stands
// for: one line per movie, its card name, a tab and the text that names its
// source. Lines without a tab, with an empty name or a name holding "/" are
// skipped; a later line of a name overrides an earlier one.
QHash<QString, QString> parseCardSources(const QByteArray &bytes);
// The lines of sources, sorted by card name; empty for none.
QByteArray formatCardSources(const QHash<QString, QString> &sources);

// The player software version: major, minor, patch and build.
struct MiniKorVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;
    int build = 0;
};

// What "app/minikor.info" says of the card's software.
struct MiniKorDeviceInfo {
    QString model;
    QString version;
    QString build;
    MiniKorVersion number;
};

// Reads the lines of an information file into info: the keys "model",
// "version" and "build" (the value is the second field of the line split at
// single spaces, empty when there is none), a later line overriding an
// earlier one; keys absent from the text leave info's values. True when a
// line's first field is "MiniKor".
bool parseMiniKorInfo(const QByteArray &bytes, MiniKorDeviceInfo *info);

// The version this program exports to.
constexpr MiniKorVersion kSupportedMiniKorVersion{0, 3, 1, 5277};

enum class MiniKorVersionCheck { Accepted, OutDated, MoreRecent };
// Out-dated below the supported version or build, more recent with a newer
// major or minor; else accepted.
MiniKorVersionCheck checkMiniKorVersion(const MiniKorVersion &card,
    const MiniKorVersion &supported = kSupportedMiniKorVersion);

// The probe's merged output (stream descriptions, then the counted frames of
// the first video stream on the last printed line) read into info; the
// result is false, with nothing changed, when it holds fewer than two lines.
// *supported is false when the codec is "none", or when the stream has no
// size or no usable frame rate: such a movie cannot be transcoded.
bool parseProbeOutput(const QByteArray &bytes, MovieStreamInfo *info, bool *supported);

// The frame number of an encoder progress chunk beginning with "frame= ",
// or -1 when the chunk is no such line.
int parseEncoderProgress(const QByteArray &bytes);

// The stream of the transcoded movie: the source fitted inside the limit
// without enlarging, narrowed until it stays within 1920 x 1080 x 25 pixels
// a second with both sides multiples of 10, both sides then made even; the
// codec becomes "h264". A source or limit without a usable size or rate
// gives a size of 0 x 0.
MovieStreamInfo miniKorTargetStreamInfo(const MovieStreamInfo &source, int limitWidth, int limitHeight);
