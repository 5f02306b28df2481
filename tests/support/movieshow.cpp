/*
 * Runs ffmpeg as a child process to make a test movie, then builds and saves a project that shows
 * it on one quad. The second step needs the movie file from the first.
 */
#include "tests/support/movieshow.h"

#include "document/document.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "surfaces/quad.h"
#include "tests/support/documentfixture.h"

#include <QtGui/QPolygonF>
#include <QtCore/QProcess>
#include <QtCore/QStringList>

QString writeMovingBars(const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"),
        QStringList{"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-t", "120", "-c:v",
            "mpeg4", "-pix_fmt", "yuv420p", path});
    // The exit code is read only once the process has finished; a failed start or a run over two
    // minutes already counts as failure.
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        qWarning("ffmpeg failed: %s", process.readAllStandardError().constData());
        return QString();
    }
    return path;
}

bool writeMovieShow(const QString &path, const QString &movie)
{
    Document document;
    document.importVisuals({movie});
    KVVisual *visual = document.mediaModel()->visualByUrl(movie);
    if (!visual)
        return false;
    auto *quad = new Quad;
    quad->setVisualId(visual->id());
    const QPolygonF square({QPointF(0, 1), QPointF(1, 1), QPointF(1, 0), QPointF(0, 0)});
    quad->setUvs(square);
    // Corners and texture coordinates share one polygon, so corner (0, 1) shows texture point (0,
    // 1).
    quad->setPositions(square);
    quad->setPosition(quad->center(false));
    insertSurface(document, quad, QStringLiteral("Movie"));
    document.addOutput();
    return document.saveProject(path);
}
