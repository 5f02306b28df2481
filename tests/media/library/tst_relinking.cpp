// Opening a show in the main window whose media folder has moved: the user
// locates one file when asked, the others are found where the same move put
// them, a file never stands in for two different missing ones, and what one
// show's load learnt never places another show's files.
#include "document/document.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "surfaces/surface.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/testmain.h"
#include "tests/support/windowsession.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>

namespace {

// A one-second movie of an ffmpeg test pattern, written at test time.
bool writeClip(const QString &path, const QString &pattern)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QProcess process;
    process.start(QStringLiteral("ffmpeg"),
        QStringList{"-v", "error", "-y", "-f", "lavfi", "-i", pattern + QStringLiteral("=size=64x48:rate=25"), "-t",
            "1", "-c:v", "mpeg4", "-pix_fmt", "yuv420p", path});
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        qWarning("ffmpeg failed: %s", process.readAllStandardError().constData());
        return false;
    }
    return true;
}

// The file each surface's media plays, top to bottom.
QStringList surfaceFiles(Document &document)
{
    QStringList files;
    for (int row = 0; row < document.rowCount(); ++row) {
        const KVVisual *visual = document.mediaModel()->visualById(document.surfaceAt(row)->visualId(), false);
        files << (visual ? QFileInfo(visual->url()).absoluteFilePath() : QString());
    }
    return files;
}

// A show saved at `project` with one quad per clip, each showing its clip.
void makeShow(MainWindow &window, const QString &project, const QStringList &clips)
{
    WindowSession session(window);
    Document &document = *window.document();
    for (const QString &clip : clips) {
        KVVisual *visual = document.mediaModel()->importVisual(clip);
        QVERIFY2(visual, qPrintable(clip));
        session.click("addQuadToolButton");
        document.setVisualId({document.rowCount() - 1}, visual->id());
    }
    QVERIFY(window.saveFile(project));
}

} // namespace

class TestRelinking : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString &relative) const { return QDir::cleanPath(m_dir.filePath(relative)); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(writeClip(path("show/media/cam1/take.mp4"), QStringLiteral("testsrc")));
        QVERIFY(writeClip(path("show/media/cam2/take.mp4"), QStringLiteral("smptebars")));
        QVERIFY(writeClip(path("other/media/take.mp4"), QStringLiteral("rgbtestsrc")));
    }

    void init() { QSettings().clear(); }

    void movedFoldersKeepTheirClipsApart()
    {
        {
            MainWindow window;
            makeShow(window, path("show/show.kor"),
                {path("show/media/cam1/take.mp4"), path("show/media/cam2/take.mp4")});
        }
        {
            MainWindow window;
            makeShow(window, path("other/other.kor"), {path("other/media/take.mp4")});
        }
        QVERIFY(QDir().rename(path("show/media"), path("moved")));
        QVERIFY(QDir().mkpath(path("lost")));
        QVERIFY(QDir().rename(path("other/media"), path("lost/media")));

        MainWindow window;
        WindowSession session(window);
        session.show();
        DialogResponder responder;
        responder.queue(QMessageBox::Yes);
        responder.queue(QStringList{path("moved/cam1/take.mp4")});
        QVERIFY(window.loadFile(path("show/show.kor")));
        QCOMPARE(responder.messages.size(), 1);
        QCOMPARE(responder.messages.first().title, QStringLiteral("Media file missing"));
        QCOMPARE(responder.unexpected, 0);
        QCOMPARE(surfaceFiles(session.document()),
            QStringList({path("moved/cam1/take.mp4"), path("moved/cam2/take.mp4")}));
        session.picture(QStringLiteral("relinking_show"));

        // Saved so, it opens without a question.
        QVERIFY(window.saveFile(path("show/show.kor")));
        QVERIFY(window.loadFile(path("show/show.kor")));
        QCOMPARE(responder.messages.size(), 1);
        QCOMPARE(surfaceFiles(session.document()),
            QStringList({path("moved/cam1/take.mp4"), path("moved/cam2/take.mp4")}));

        // Another show of the same run whose own take.mp4 is missing is asked
        // about; answered No, it stays missing.
        responder.queue(QMessageBox::No);
        QVERIFY(window.loadFile(path("other/other.kor")));
        QCOMPARE(responder.messages.size(), 2);
        QCOMPARE(responder.unexpected, 0);
        QCOMPARE(surfaceFiles(session.document()), QStringList({path("other/media/take.mp4")}));
    }
};

KORVALITE_TEST_MAIN(TestRelinking)

#include "tst_relinking.moc"
