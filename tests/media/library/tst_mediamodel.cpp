/*
 * Exercises the media list model together with its visuals: how files are opened, named, numbered,
 * saved, relinked and watched. Qt Test runs each slot as one case, and a slot whose name ends in
 * _data first fills the table that its partner then runs through row by row. Cases that need no
 * real media hand the model fake openers from Candidates, which log who is asked and return
 * PathSource objects. The last movie cases leave the default openers in place and play clips
 * written by the ffmpeg program. Each case builds its own models, but the static texture limit,
 * the camera registry and the application settings outlive a case, so order matters for those.
 */
#include "media/library/mediamodel.h"

#include "media/bitmap/korbitmap.h"
#include "media/camerasource.h"
#include "media/visualsource.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cmath>

namespace {

// A source for a path, named after its file.
class PathSource : public VisualSource
{
public:
    // The attributes are set at construction, so a width is known before a frame is produced;
    // textureLimit relies on this to have a source judged by width alone.
    PathSource(const QString &path, int visualType, int width)
        : VisualSource(QFileInfo(path).fileName().toStdString(), path.toStdString(), visualType, "TestPlayer")
    {
        widthAttribute()->setValue(width);
        heightAttribute()->setValue(100);
    }
    int outputKind() const override { return GlTextureOutput; }
    // There is never a picture to show, which is enough for cases that look only at ids, names,
    // urls and sizes.
    KorBitmap *currentBitmap() override { return nullptr; }
    KorBitmap *snapshot(int, int) override { return nullptr; }
    std::int64_t memorySize() const override { return 0; }

protected:
    void updateFrame(const boost::posix_time::ptime &) override {}
};

// Candidates that note the order they are asked in. One kind opens: images
// whose file exists or whose path lies under "/open/", movies under "/movies/";
// the built-in pictures (":4x4.png") open as the Qt image reader opens them.
struct Candidates {
    QStringList asked;
    int width = 100;

    // The returned functions keep a pointer to this object, so it has to outlive every model that
    // uses them. The cases declare Candidates before the model for that reason: locals are
    // destroyed in reverse order.
    MediaModel::Openers openers()
    {
        // Builds one opener per reader name. The name is captured by value because each opener is
        // called long after this function has returned.
        auto candidate = [this](const QString &kind) {
            return [this, kind](const QString &path) -> std::shared_ptr<MediaSource> {
                // Noted before the path is looked at, so a reader that declines is listed too. The
                // order checks depend on this.
                asked.append(kind);
                const bool image = path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)
                    || path.endsWith(QLatin1String(".GIF"));
                // A path under "/open/" counts as existing without touching the disk, while a path
                // under "/none/" fails here, so every reader asked declines it.
                const bool exists = QFileInfo::exists(path) || path.startsWith(QLatin1String("/open/"));
                if (kind == QLatin1String("FreeImage") && image && exists)
                    return openStarted(path, VisualSource::Image);
                // This reader takes a picture only when its path begins with a colon, the mark of
                // a Qt resource. For ":none.png" the existence test is false, so even this reader
                // declines.
                if (kind == QLatin1String("QImage") && image && exists && path.startsWith(QLatin1Char(':')))
                    return openStarted(path, VisualSource::Image);
                // The suffix test is case-sensitive: "/open/movies/a.mov" opens, a path ending in
                // ".MOV" does not.
                if (kind == QLatin1String("FFmpeg") && path.endsWith(QLatin1String(".mov")) && exists)
                    return openStarted(path, VisualSource::Movie);
                // An empty pointer means declined, and the model then goes on to the next reader
                // in its order.
                return std::shared_ptr<MediaSource>();
            };
        };
        MediaModel::Openers openers;
        openers.freeImage = candidate(QStringLiteral("FreeImage"));
        openers.avFoundation = candidate(QStringLiteral("AVFoundation"));
        openers.ffmpeg = candidate(QStringLiteral("FFmpeg"));
        openers.quartz = candidate(QStringLiteral("Quartz"));
        openers.qImage = candidate(QStringLiteral("QImage"));
        return openers;
    }

    // Reads the width member at the moment of opening, so a case can change it after the openers
    // were made but before it imports a file. The source is handed over already started.
    std::shared_ptr<MediaSource> openStarted(const QString &path, int type)
    {
        auto source = std::make_shared<PathSource>(path, type, width);
        source->start();
        return source;
    }
};

// The single byte is enough, because Candidates only checks that the file exists. A failed QVERIFY
// here records the failure but returns from this helper only, so the calling case carries on.
void writeFile(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
}

// One camera offered by a test service.
class TestCamera : public CameraSource
{
public:
    explicit TestCamera(const std::string &url) : CameraSource("Test Camera", url, "TestCamera")
    {
        widthAttribute()->setValue(640);
        heightAttribute()->setValue(480);
    }
    int outputKind() const override { return BitmapOutput; }
    KorBitmap *currentBitmap() override { return nullptr; }
    KorBitmap *snapshot(int, int) override { return nullptr; }
    std::int64_t memorySize() const override { return 0; }

protected:
    void updateFrame(const boost::posix_time::ptime &) override {}
};

// Offers exactly the cameras a case puts in its public list, so plugging in and unplugging is done
// by editing that list and refreshing the registry.
class TestCameraService : public CameraSourceService
{
public:
    std::vector<CameraSourceInfo> cameras;
    std::vector<CameraSourceInfo> listSources() override { return cameras; }
    // Only a url that is in the list at this moment opens, compared exactly, and each call makes a
    // new camera. An unlisted url gives an empty pointer.
    std::shared_ptr<CameraSource> openSource(const std::string &url) override
    {
        for (const CameraSourceInfo &camera : cameras) {
            if (camera.url == url)
                return std::make_shared<TestCamera>(url);
        }
        return std::shared_ptr<CameraSource>();
    }
    void releaseSource(CameraSource *) override {}
};

// Needs an ffmpeg program that can be found on the search path. Returns false if it cannot start,
// runs longer than 60 seconds or exits with a code other than 0, and logs its error output; "-y"
// lets it overwrite an existing file without asking.
bool runFfmpeg(const QStringList &arguments)
{
    QProcess process;
    process.start("ffmpeg", QStringList{"-v", "error", "-y"} + arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        qWarning("ffmpeg failed: %s", process.readAllStandardError().constData());
        return false;
    }
    return true;
}

// With the default id of -1 the record carries no id of its own, and addVisualFromRecord then
// gives the visual the next free one. Any other id is kept as stored.
VisualRecord record(int type, const QString &url, const QString &name, int id = -1)
{
    VisualRecord r;
    r.type = type;
    r.url = url;
    r.name = name;
    r.id = id;
    return r;
}

} // namespace

class TestMediaModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newModelHoldsTheFiveTestCards()
    {
        MediaModel model(nullptr, nullptr);
        QCOMPARE(model.rowCount(), 5);
        const char *const cards[] = {":4x4.png", ":5x5.png", ":8x8.png", ":9x9.png", ":16x16.png"};
        for (int row = 0; row < 5; ++row) {
            const KVVisual *visual = model.visuals().at(row);
            QCOMPARE(visual->url(), QString::fromLatin1(cards[row]));
            // Ids are the category times 65536 plus a counter that starts at 1. Test cards are
            // category 0, so theirs are plainly 1 to 5.
            QCOMPARE(visual->id(), row + 1);
        }
    }

    // A removed id is not handed out again by the same model.
    void removedIdsStayUsed()
    {
        Candidates candidates;
        MediaModel model(nullptr, nullptr);
        model.setOpeners(candidates.openers());
        KVVisual *first = model.importVisual("/open/movies/a.mov");
        QVERIFY(first);
        // Movies are category 2, so the first one gets 2 * 65536 + 1 = 131073.
        QCOMPARE(first->id(), 131073);
        model.removeVisualById(131073);
        QVERIFY(!model.visualById(131073, false));
        QCOMPARE(model.importVisual("/open/movies/b.mov")->id(), 131074);
        // Importing the same url again finds it.
        QCOMPARE(model.importVisual("/open/movies/b.mov")->id(), 131074);

        // The counter belongs to the model, not to the program: a second model starts again at
        // 131073 although the first has already used that id.
        MediaModel fresh(nullptr, nullptr);
        fresh.setOpeners(candidates.openers());
        QCOMPARE(fresh.importVisual("/open/movies/a.mov")->id(), 131073);
    }

    void sameFileNameFromThreeFolders()
    {
        Candidates candidates;
        MediaModel model(nullptr, nullptr);
        model.setOpeners(candidates.openers());
        // The visual's name is the file name until that is taken; then a number in brackets
        // follows the whole name, suffix included. The urls differ, so these are three visuals and
        // not one found again.
        QCOMPARE(model.importVisual("/open/1/a.png")->name(), QStringLiteral("a.png"));
        QCOMPARE(model.importVisual("/open/2/a.png")->name(), QStringLiteral("a.png (1)"));
        QCOMPARE(model.importVisual("/open/3/a.png")->name(), QStringLiteral("a.png (2)"));
    }

    // The candidates are asked in a fixed order. A file named as a picture
    // goes to the picture readers alone; one named as a movie (any case of
    // its suffix) to the players before the picture reader, and a GIF never
    // to the picture reader; a file of another name to all, the picture
    // reader first. AVFoundation's ".mov" test is case-sensitive.
    void candidateOrder_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("preferAVFoundation");
        QTest::addColumn<QStringList>("asked");
        QTest::newRow(".png, picture readers alone") << "/none/a.png" << true << QStringList{"FreeImage", "QImage"};
        QTest::newRow(".PSD, picture readers alone") << "/none/a.PSD" << false << QStringList{"FreeImage", "QImage"};
        QTest::newRow("no suffix, picture reader first") << "/none/a" << true
                                                         << QStringList{"FreeImage", "AVFoundation", "FFmpeg", "Quartz", "QImage"};
        QTest::newRow(".gif skips FreeImage") << "/none/a.gif" << false
                                              << QStringList{"FFmpeg", "Quartz", "QImage"};
        QTest::newRow(".GIF skips FreeImage") << "/none/a.GIF" << false
                                              << QStringList{"FFmpeg", "Quartz", "QImage"};
        // With the preference off AVFoundation is still asked for ".mov", but after FFmpeg. The
        // ".MOV" row below differs only in case and leaves AVFoundation out altogether.
        QTest::newRow(".mov, preference off") << "/none/a.mov" << false
                                              << QStringList{"FFmpeg", "AVFoundation", "Quartz", "FreeImage", "QImage"};
        QTest::newRow(".mov, preference on") << "/none/a.mov" << true
                                             << QStringList{"AVFoundation", "FFmpeg", "Quartz", "FreeImage", "QImage"};
        QTest::newRow(".MOV, preference off") << "/none/a.MOV" << false
                                              << QStringList{"FFmpeg", "Quartz", "FreeImage", "QImage"};
        // With the preference on, AVFoundation is asked first for other movie suffixes too, not
        // just for ".mov".
        QTest::newRow(".mp4, preference on") << "/none/a.mp4" << true
                                             << QStringList{"AVFoundation", "FFmpeg", "Quartz", "FreeImage", "QImage"};
        QTest::newRow(".qtz, players first") << "/none/a.qtz" << false
                                             << QStringList{"FFmpeg", "Quartz", "FreeImage", "QImage"};
        // A built-in picture goes to the Qt image reader alone: the file
        // readers cannot open the program's resources and would log a failure.
        QTest::newRow("built-in picture") << ":none.png" << true << QStringList{"QImage"};
        QTest::newRow("built-in movie") << ":none.mov" << true << QStringList{"QImage"};
    }

    void candidateOrder()
    {
        QFETCH(QString, url);
        QFETCH(bool, preferAVFoundation);
        QFETCH(QStringList, asked);
        Candidates candidates;
        MediaModel model(nullptr, nullptr);
        model.setOpeners(candidates.openers());
        LogCapture log;
        QVERIFY(!model.openMedia(url, preferAVFoundation));
        // Compared before importVisual is called below, because the list only grows and a second
        // attempt could add to it.
        QCOMPARE(candidates.asked, asked);
        QVERIFY(log.contains(QStringLiteral("\"%1\" could not be loaded").arg(url)));
        // No visual for a url that cannot be opened.
        QVERIFY(!model.importVisual(url));
        // Still only the five test cards: the failed import must not leave an offline row behind.
        QCOMPARE(model.rowCount(), 5);
    }

    // A source as wide as the limit opens; one pixel more is refused, and no
    // later candidate is asked instead.
    void textureLimit_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("opens");
        QTest::newRow("30000") << 30000 << true;
        QTest::newRow("30001") << 30001 << false;
    }

    void textureLimit()
    {
        QFETCH(int, width);
        QFETCH(bool, opens);
        // The limit is static and stays at 30000 for the cases that follow. They are unaffected,
        // since Candidates reports a width of 100 by default and the largest generated clip is 352
        // wide.
        MediaModel::maxTextureSize = 30000;
        Candidates candidates;
        candidates.width = width;
        MediaModel model(nullptr, nullptr);
        model.setOpeners(candidates.openers());
        KVVisual *visual = model.importVisual("/open/wide.png");
        QCOMPARE(visual != nullptr, opens);
        // The flag tells a refusal for size apart from a file that no reader could open; in both
        // cases importVisual returns null.
        QCOMPARE(model.textureSizeExceeded, !opens);
        // The same list is expected in both rows. At 30000 the first reader succeeds and the
        // search ends; at 30001 it also opens the file, the model refuses the result, and QImage
        // is not tried although it is next for a picture.
        QCOMPARE(candidates.asked, QStringList{"FreeImage"});
        QCOMPARE(model.rowCount(), opens ? 6 : 5);
        if (opens)
            QCOMPARE(visual->width(), width);
    }

    // A replacement that does not open changes nothing but a log line.
    void replacingAFile()
    {
        Candidates candidates;
        MediaModel model(nullptr, nullptr);
        model.setOpeners(candidates.openers());
        KVVisual *visual = model.importVisual("/open/a.png");
        QVERIFY(visual);
        QSignalSpy renamed(&model, &MediaModel::mediaRenamed);
        QSignalSpy changed(&model, &MediaModel::mediaChanged);

        // Replacing a file by itself must count as no change, so no signal may go out.
        model.replaceVisualFile(visual->id(), visual->url());
        QCOMPARE(changed.count(), 0);

        LogCapture log;
        model.replaceVisualFile(visual->id(), "/none/broken.png");
        QCOMPARE(visual->url(), QStringLiteral("/open/a.png"));
        QCOMPARE(visual->name(), QStringLiteral("a.png"));
        QVERIFY(visual->source());
        QCOMPARE(renamed.count(), 0);
        QVERIFY(log.contains(QStringLiteral("could not replace")));

        model.replaceVisualFile(visual->id(), "/open/b.png");
        // On success url, name and source have to move together. The name follows the new file
        // here because it was still the old file's name.
        QCOMPARE(visual->url(), QStringLiteral("/open/b.png"));
        QCOMPARE(visual->name(), QStringLiteral("b.png"));
        QCOMPARE(QString::fromStdString(visual->source()->urlAttribute()->value()), QStringLiteral("/open/b.png"));
        QCOMPARE(renamed.count(), 1);
        // The first argument of mediaRenamed is the old name, which lets a listener find what it
        // had stored under it.
        QCOMPARE(renamed.first().at(0).toString(), QStringLiteral("a.png"));
    }

    // A saved list loads with its ids, names and order; the model's own
    // visuals the project did not hold come after it. Files moved together
    // are asked for once. Runs first of the relinking cases: it seeds the
    // run's search folders.
    void saveLoadAndRelink()
    {
        QTemporaryDir root;
        const QString saved = root.path() + "/saved";
        for (const char *name : {"x.png", "y.png", "z.png"})
            writeFile(saved + "/media/" + name);
        Candidates candidates;
        MediaModel model(nullptr, nullptr);
        model.setOpeners(candidates.openers());
        // Drops the test cards as well, so the saved list holds just the three pictures and the
        // row numbers below start at 0 with x.png.
        model.clear(true);
        QList<int> ids;
        QStringList names;
        for (const char *name : {"x.png", "y.png", "z.png"}) {
            KVVisual *visual = model.importVisual(saved + "/media/" + name);
            QVERIFY(visual);
            ids.append(visual->id());
            names.append(visual->name());
        }
        // A name given by hand must survive saving, so one visual gets a name that cannot be
        // derived from its file.
        KVVisual *renamed = model.visualById(ids.at(1), false);
        renamed->setName("Second");
        names[1] = "Second";
        const QVariantMap map = model.saveVisuals(QDir(saved));

        MediaModel loaded(nullptr, nullptr);
        loaded.setOpeners(candidates.openers());
        QVERIFY(loaded.loadVisuals(QDir(saved), QDir(saved), map));
        // Three loaded visuals plus the five test cards of the new model. The cards were not in
        // the saved list, so they move behind it and the first of them is at row 3.
        QCOMPARE(loaded.rowCount(), 8);
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(loaded.visuals().at(row)->id(), ids.at(row));
            QCOMPARE(loaded.visuals().at(row)->name(), names.at(row));
            QVERIFY(loaded.visuals().at(row)->source());
        }
        QCOMPARE(loaded.visuals().at(3)->url(), QStringLiteral(":4x4.png"));

        // Moved elsewhere, into another folder layout: the first file is asked
        // for, the two others are found beside it.
        const QString moved = root.path() + "/moved";
        // Also creates the "moved" folder itself, which must exist before the rename below can put
        // the media folder into it.
        QDir().mkpath(moved + "/show");
        QDir().rename(saved + "/media", moved + "/elsewhere");
        DialogResponder responder;
        // Answers are queued before loading because the questions come up inside loadVisuals:
        // first Yes to the missing file message, then the file picked in the dialog.
        responder.queue(QMessageBox::Yes);
        responder.queue(QStringList{moved + "/elsewhere/x.png"});
        MediaModel relinked(nullptr, nullptr);
        relinked.setOpeners(candidates.openers());
        // The first folder is where the project is now, the second where it was when saved. The
        // pictures are at neither place, since the media folder was renamed as well as moved.
        relinked.loadVisuals(QDir(moved + "/show"), QDir(saved), map);
        // One message and one file dialog for three missing files: once x.png is located, y.png
        // and z.png have to be found in the same folder without asking.
        QCOMPARE(responder.messages.size(), 1);
        QCOMPARE(responder.messages.first().title, QStringLiteral("Media file missing"));
        QCOMPARE(responder.fileRequests.size(), 1);
        QCOMPARE(responder.fileRequests.first().caption, QStringLiteral("Locate Media File \"x.png\""));
        QCOMPARE(responder.unexpected, 0);
        for (int row = 0; row < 3; ++row) {
            QVERIFY(relinked.visuals().at(row)->source());
            QVERIFY(relinked.visuals().at(row)->url().startsWith(moved + "/elsewhere/"));
        }
        // The folder of the picked file is remembered in the application settings, which outlive
        // the model.
        QCOMPARE(QSettings().value("filedialog/lastdir").toString(), moved + "/elsewhere");
    }

    // No to All stops the questions of one list of an older project; the
    // next list asks again.
    void noToAllLastsOneLegacyList()
    {
        QTemporaryDir root;
        DialogResponder responder;
        // The first answer covers both missing pictures and the second goes to the movie, so two
        // messages for three files show that the answer ended with its list.
        responder.queue(QMessageBox::NoToAll);
        responder.queue(QMessageBox::No);
        Candidates candidates;
        MediaModel model(nullptr, nullptr);
        model.setOpeners(candidates.openers());
        QVariantMap medias;
        medias.insert("images", QStringList{root.path() + "/gone/1.png", root.path() + "/gone/2.png"});
        medias.insert("movies", QStringList{root.path() + "/gone/3.mov"});
        // Loading counts as successful even though every file was refused. The refused files leave
        // no rows, so an active media number then leads to no visual.
        QVERIFY(model.loadMediaLists(QDir(root.path()), QDir(root.path()), medias));
        QCOMPARE(responder.messages.size(), 2);
        QVERIFY(responder.messages.at(1).text.contains("3.mov"));
        QCOMPARE(responder.unexpected, 0);
        QCOMPARE(model.rowCount(), 5);
        QVERIFY(!model.activeVisualFromLegacyMedias(QVariantMap{{"activemedia", 3}}, "x"));
    }

    // Live inputs appear by themselves: at construction and at the timer's
    // refresh of the camera registry.
    void liveInputsAreListed()
    {
        // Static because the registry is given its address and is not told to drop it when this
        // case ends; a local object would leave it with a dangling pointer.
        static TestCameraService service;
        service.cameras = {{"Desk", "/camera/test/desk"}};
        CameraSourceServiceRegistry::instance()->addService(&service);
        // The registry has to know the camera before the model is built, since the constructor
        // lists what the registry holds at that time.
        CameraSourceServiceRegistry::instance()->refreshSources();
        MediaModel model(nullptr, nullptr);
        KVVisual *desk = model.visualByUrl("/camera/test/desk");
        QVERIFY(desk);
        // Live inputs are category 5, and 5 * 65536 + 1 = 327681.
        QCOMPARE(desk->id(), 327681);
        QCOMPARE(desk->category(), int(KVVisual::LiveInput));
        QVERIFY(desk->source());

        service.cameras.push_back({"Door", "/camera/test/door"});
        QSignalSpy added(&model, &MediaModel::mediaAdded);
        // Calls the timer's slot directly, so the case does not wait for the timer. Exactly one
        // mediaAdded means that Desk, already listed, is not added a second time.
        model.onUpdateDevicesTimer();
        QCOMPARE(added.count(), 1);
        QVERIFY(model.visualByUrl("/camera/test/door"));
        // A camera that goes stays listed.
        service.cameras.clear();
        model.onUpdateDevicesTimer();
        QVERIFY(model.visualByUrl("/camera/test/door"));
        // Leaves the registry refreshed from an empty service, because clearKeepsTestCardsOnly
        // later expects a new model to have exactly five rows.
        CameraSourceServiceRegistry::instance()->refreshSources();
    }

    // The record's type and the visual's category are separate number ranges: a movie is type 0
    // but category 2. For type 1 the url decides as well, a resource path giving category 0 and a
    // file path category 1. A record without a type falls back to category 1.
    void categories_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("category");
        QTest::newRow("movie") << 0 << "/m.mov" << 2;
        QTest::newRow("resource image is a test card") << 1 << ":4x4.png" << 0;
        QTest::newRow("file image") << 1 << "/a.png" << 1;
        QTest::newRow("live input") << 2 << "/camera/0" << 5;
        QTest::newRow("Syphon") << 3 << "/syphon/app/x" << 3;
        QTest::newRow("Quartz") << 4 << "/c.qtz" << 4;
        QTest::newRow("no type") << 5 << "" << 1;
    }

    void categories()
    {
        QFETCH(int, type);
        QFETCH(QString, url);
        QFETCH(int, category);
        QCOMPARE(KVVisual(record(type, url, "v")).category(), category);
    }

    void idsAreNeverHandedOutTwice()
    {
        MediaModel model(nullptr, nullptr);
        const int start = model.rowCount();
        KVVisual *image = model.addVisualFromRecord(record(1, "/gone/a.png", "a.png"));
        QCOMPARE(image->id(), 65537);
        KVVisual *movie = model.addVisualFromRecord(record(0, "/gone/m.mov", "m.mov"));
        QCOMPARE(movie->id(), 131073);
        // Stored ids are kept; the counter steps over ids in the list.
        model.addVisualFromRecord(record(1, "/gone/b.png", "b.png", 65538));
        // The counter stands at 65538 after the first picture, but the stored record already holds
        // that id, so it is stepped over.
        QCOMPARE(model.nextVisualId(1), 65539);
        QSignalSpy removing(&model, &MediaModel::mediaAboutToBeRemoved);
        model.removeVisual(image);
        QCOMPARE(removing.size(), 1);
        // Removing 65537 does not bring it back. Asking for an id also uses it up, though no
        // visual was made with 65539, so the next is 65540.
        QCOMPARE(model.nextVisualId(1), 65540);
        // Three records were added and one was removed.
        QCOMPARE(model.rowCount(), start + 2);
        QVERIFY(model.visualById(131073, false) == movie);
        QVERIFY(model.visualByUrl("/gone/m.mov") == movie);
        QVERIFY(model.visualByName("m.mov") == movie);
    }

    // Two records of one id (a hand-edited project): the first in the list is
    // the one found, the second once the first is gone, none once both are;
    // the id is not handed out while either holds it.
    void sameIdTwiceFindsTheFirstInTheList()
    {
        MediaModel model(nullptr, nullptr);
        KVVisual *first = model.addVisualFromRecord(record(1, "/gone/a.png", "a.png", 65540));
        KVVisual *second = model.addVisualFromRecord(record(1, "/gone/b.png", "b.png", 65540));
        KVVisual *other = model.addVisualFromRecord(record(1, "/gone/c.png", "c.png", 65541));
        QVERIFY(model.visualById(65540, false) == first);
        QVERIFY(model.visualById(65541, false) == other);
        QVERIFY(!model.visualById(65542, false));
        model.removeVisual(first);
        QVERIFY(model.visualById(65540, false) == second);
        // Stored ids do not push the counter forward: it still starts at 65537 and merely skips
        // what is taken. After 65539 come 65540, still held by the second visual, and 65541, held
        // by the other, so the next free id is 65542.
        QCOMPARE(model.nextVisualId(1), 65537);
        QCOMPARE(model.nextVisualId(1), 65538);
        QCOMPARE(model.nextVisualId(1), 65539);
        QCOMPARE(model.nextVisualId(1), 65542);
        model.removeVisual(second);
        QVERIFY(!model.visualById(65540, false));
        QVERIFY(model.visualById(65541, false) == other);
    }

    void uniqueNames()
    {
        MediaModel model(nullptr, nullptr);
        KVVisual *first = model.addVisualFromRecord(record(0, "/1/clip.mov", "clip.mov"));
        // The visual passed in is left out of the comparison, so it may keep its own name. With a
        // null pointer every visual counts and the same name is taken.
        QCOMPARE(model.uniqueName("clip.mov", first), QString("clip.mov"));
        QCOMPARE(model.uniqueName("clip.mov", nullptr), QString("clip.mov (1)"));
        model.addVisualFromRecord(record(0, "/2/clip.mov", "clip.mov (1)"));
        QCOMPARE(model.uniqueName("clip.mov", nullptr), QString("clip.mov (2)"));
        model.addVisualFromRecord(record(2, "/camera/2", "Camera 2"));
        // A number at the end of a taken name is dropped before the bracketed one is added, giving
        // "Camera (1)" and not "Camera 2 (1)".
        QCOMPARE(model.uniqueName("Camera 2", nullptr), QString("Camera (1)"));
        // Slashes are removed from a name even when nothing else uses it.
        QCOMPARE(model.uniqueName("a/b", nullptr), QString("ab"));
    }

    void clearKeepsTestCardsOnly()
    {
        // The model starts with the built-in test cards.
        MediaModel model(nullptr, nullptr);
        QCOMPARE(model.rowCount(), 5);
        model.addVisualFromRecord(record(1, "/gone/a.png", "a.png"));
        model.addVisualFromRecord(record(2, "/camera/0", "Camera"));
        // The flag says whether the test cards go too: false returns the list to its five cards,
        // true empties it.
        model.clear(false);
        QCOMPARE(model.rowCount(), 5);
        for (const char *card : {":4x4.png", ":5x5.png", ":8x8.png", ":9x9.png", ":16x16.png"})
            QCOMPARE(model.visualByUrl(card)->category(), int(KVVisual::TestCard));
        QVERIFY(!model.visualByUrl("/gone/a.png"));
        model.clear(true);
        QCOMPARE(model.rowCount(), 0);
    }

    void storedValues()
    {
        // This visual has no source, so it shows what one answers while offline: it counts as
        // playing, has full audio level and a width of 0.
        KVVisual visual(record(0, "/m.mov", "m"));
        QVERIFY(visual.isPlaying());
        QCOMPARE(visual.audioLevel(), 1.0);
        visual.setInputValue("SPEED", 2.0);
        // Without a source the value is only kept in storage. It is readable from storedValues,
        // while sourceAttribute, which asks the source, gives an invalid value.
        QCOMPARE(visual.storedValues().value("SPEED"), QVariant(2.0));
        QVERIFY(!visual.sourceAttribute("SPEED").isValid());
        QCOMPARE(visual.width(), 0);
        QVERIFY(MediaModel::isSourceSetupKey("KEEP_RUNNING"));
        QVERIFY(!MediaModel::isSourceSetupKey("SPEED"));
    }

    // A movie on show whose file is copied over in place (truncated and
    // written anew, the inode kept): the visual keeps its place, its users
    // and its playing, and shows the new movie; a file that is no movie any
    // more leaves it without a source, offline as a missing file is.
    // What the media list draws comes from the model's rows: the id, the
    // category, whether the media is online, its users and its length; a
    // change of users or of the source is told on the row itself.
    void rowsServeWhatTheListShows()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString clip = folder.filePath("clip.mov");
        QVERIFY(runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-t", "2", "-c:v", "mpeg4", clip}));

        // No fake openers are set here, so the clip is opened by a real reader and has a real
        // length.
        MediaModel model(nullptr, nullptr);
        KVVisual *movie = model.importVisual(clip);
        QVERIFY(movie && movie->source());
        KVVisual *missing = model.addVisualFromRecord(record(1, folder.filePath("gone.png"), "gone.png"));
        // Plain indexes stay correct only while no rows are added, removed or moved, so they are
        // taken after both visuals are in the list.
        const QModelIndex movieRow = model.index(model.visuals().indexOf(movie));
        const QModelIndex missingRow = model.index(model.visuals().indexOf(missing));

        QCOMPARE(movieRow.data(Qt::DisplayRole).toString(), QStringLiteral("clip.mov"));
        QCOMPARE(movieRow.data(MediaModel::IdRole).toInt(), movie->id());
        QCOMPARE(movieRow.data(MediaModel::CategoryRole).toInt(), int(KVVisual::Movie));
        QVERIFY(movieRow.data(MediaModel::OnlineRole).toBool());
        QCOMPARE(movieRow.data(MediaModel::UserCountRole).toInt(), 0);
        // The clip is 2 seconds long; the tolerance allows for a length that the container rounds
        // to its own time units.
        QVERIFY(std::abs(movieRow.data(MediaModel::DurationRole).toDouble() - 2.0) < 0.1);

        QCOMPARE(missingRow.data(MediaModel::CategoryRole).toInt(), int(KVVisual::Image));
        QVERIFY(!missingRow.data(MediaModel::OnlineRole).toBool());
        QCOMPARE(missingRow.data(MediaModel::DurationRole).toDouble(), 0.0);

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // Starting is counted: two starts make two users, and it takes two stops to get back to 0.
        movie->start();
        movie->start();
        QCOMPARE(movieRow.data(MediaModel::UserCountRole).toInt(), 2);
        QVERIFY(!changed.isEmpty());
        for (const QList<QVariant> &notice : changed) {
            // Top left and bottom right are the same index, so each notice covers this one row and
            // a view does not redraw the others.
            QCOMPARE(notice.at(0).toModelIndex(), movieRow);
            QCOMPARE(notice.at(1).toModelIndex(), movieRow);
        }
        changed.clear();
        movie->stop();
        movie->stop();
        QCOMPARE(movieRow.data(MediaModel::UserCountRole).toInt(), 0);
        QVERIFY(!changed.isEmpty());

        // The source going leaves the row offline, and says so.
        changed.clear();
        movie->setSource(std::shared_ptr<MediaSource>(), true);
        QVERIFY(!movieRow.data(MediaModel::OnlineRole).toBool());
        QVERIFY(!changed.isEmpty());
        QCOMPARE(changed.last().at(0).toModelIndex(), movieRow);
    }

    // The file under a running movie is overwritten, once with a movie of another size and length
    // and once with bytes that are no movie.
    void movieFileChangedWhilePlaying_data()
    {
        QTest::addColumn<bool>("movie");
        QTest::newRow("another movie") << true;
        QTest::newRow("no movie") << false;
    }

    void movieFileChangedWhilePlaying()
    {
        QFETCH(bool, movie);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath("show.mov");
        QVERIFY(runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "20", "-c:v", "mpeg4", path}));
        // Filler for the row without a movie; the other row replaces it with the bytes of a real
        // clip.
        QByteArray newBytes(65536, 'k');
        if (movie) {
            const QString other = folder.filePath("other.mov");
            QVERIFY(runFfmpeg({"-f", "lavfi", "-i", "smptebars=size=352x288:rate=30", "-t", "5", "-c:v", "mpeg4",
                               other}));
            QFile file(other);
            QVERIFY(file.open(QIODevice::ReadOnly));
            newBytes = file.readAll();
        }

        // Declared before the model, so it captures from the import onwards and is still there
        // when the model is destroyed.
        LogCapture log;
        MediaModel model(nullptr, nullptr);
        KVVisual *visual = model.importVisual(path);
        QVERIFY(visual && visual->source());
        const int rows = model.rowCount();
        visual->start();
        visual->playRequest();
        // Stands in for the program's regular drawing clock. It returns true so that it can head
        // the conditions below: QTRY_VERIFY evaluates its condition again on each try, which
        // drives the source forward while the event loop runs in between.
        const auto tick = [visual] {
            visual->trigger(boost::posix_time::microsec_clock::local_time());
            return true;
        };
        // A picture of the movie on show.
        const auto picture = [visual] {
            auto *source = dynamic_cast<VisualSource *>(visual->source().get());
            return source ? source->currentBitmap() : nullptr;
        };
        // The first movie must really be on show before its file is overwritten, or the case would
        // only test an ordinary opening.
        QTRY_VERIFY_WITH_TIMEOUT(tick() && picture() && visual->width() == 320, 30000);
        QVERIFY(visual->isOnline());

        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(newBytes), qint64(newBytes.size()));
        }

        if (movie) {
            // The new clip differs from the first in both measures, 352 against 320 wide and 5
            // against 20 seconds long, so neither check can pass on the old source.
            QTRY_VERIFY_WITH_TIMEOUT(tick() && visual->source() && visual->width() == 352 && visual->isOnline(), 60000);
            QVERIFY(std::abs(visual->duration() - 5.0) < 0.1);
            QVERIFY(visual->isRunning());
            // A separate wait, since the size can be known before the first frame of the new movie
            // has been decoded.
            QTRY_VERIFY_WITH_TIMEOUT(tick() && picture() && picture()->width == 352, 30000);
            QVERIFY(log.contains(QStringLiteral("opened again")));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(tick() && !visual->source(), 60000);
            QVERIFY(!visual->isOnline());
            QVERIFY(log.contains(QStringLiteral("offline")));
        }
        // Opened again (or given up) once.
        QCOMPARE(log.texts().filter(QStringLiteral("changed on disk; it is opened again")).size(), 1);
        QCOMPARE(model.rowCount(), rows);
        QCOMPARE(model.visualByUrl(path), visual);
        visual->pauseRequest();
        // Matches the one start above, so the visual has no users left when the model goes.
        visual->stop();
    }

    void recordMapForm()
    {
        VisualRecord r = record(4, "/c.qtz", "c", 262145);
        r.attributes.insert("WIDTH", 640);
        const QVariantMap map = KVVisual::saveRecord(r);
        // In the map the type is stored as a word and not as its number, here "Quartz" for 4.
        QCOMPARE(map.value("type"), QVariant("Quartz"));
        VisualRecord read;
        KVVisual::loadRecord(read, map);
        QCOMPARE(read.type, 4);
        QCOMPARE(read.id, 262145);
        QCOMPARE(read.attributes, r.attributes);
        // The word is matched with its case, so "quartz" is not recognized and gives 5, no type.
        // The record is used a second time on purpose: its id goes from 262145 back to -1 when the
        // map has none.
        KVVisual::loadRecord(read, QVariantMap{{"type", "quartz"}});
        QCOMPARE(read.type, 5);
        QCOMPARE(read.id, -1);
    }
};

// The class with Q_OBJECT is declared in this source file and not in a header, so its moc file has
// to be included below it; Qt Test finds the slots through the data in there.
KORVALITE_TEST_MAIN(TestMediaModel)
#include "tst_mediamodel.moc"
