// The media of an export as they land on the card, through the real dialog:
// two cameras' takes of one name and names that the card's name rule makes
// meet each get a file of their own, the mapping names the one chosen and the
// list tells them apart; float TIFF and OpenEXR stills reach the card as
// ImageMagick shows them; a still that cannot be read or written makes the
// run fail, naming it, and a reader that gives no answer holds up neither the
// main thread nor the other media; the project saved and opened again
// exports under the same names, and a source shot again under its old path is
// encoded anew. Media are made here by ffmpeg and ImageMagick, the written
// movies compared with the sources by ffprobe and ffmpeg's decode.
#include "tests/export/minikordialogfixture.h"
#include "media/picturereaderprocess.h"
#include "tests/support/programstyle.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>

#include <cstdlib>

namespace {

// A movie of the test's own, and what ffprobe says of its video stream.
struct SourceMovie {
    QString relativePath;
    int frames;
};

const QList<SourceMovie> kMovies{
    {QStringLiteral("cam1/take.mp4"), 25},
    {QStringLiteral("cam2/take.mp4"), 35},
    {QStringLiteral("edit/clip.mov"), 15},
    {QStringLiteral("edit/clip.mp4"), 40},
    {QStringLiteral("edit/a.b.mov"), 20},
    {QStringLiteral("edit/ab.mov"), 30},
};

// The stills: ImageMagick's arguments before the file name.
struct SourceStill {
    QString relativePath;
    QStringList arguments;
};

const QStringList kFloatTiff{"-depth", "32", "-define", "quantum:format=floating-point"};

const QList<SourceStill> kStills{
    {QStringLiteral("stills/grey.tiff"),
        QStringList{"-size", "24x16", "xc:gray(60%)", "-colorspace", "Gray"} + kFloatTiff},
    {QStringLiteral("stills/colour.tiff"), QStringList{"-size", "24x16", "xc:rgb(20%,0%,80%)"} + kFloatTiff},
    {QStringLiteral("stills/gradient.tiff"),
        QStringList{"-size", "24x16", "gradient:rgb(100%,10%,0%)-rgb(0%,70%,100%)"} + kFloatTiff},
    {QStringLiteral("stills/linear.exr"), QStringList{"-size", "24x16", "xc:rgb(20%,0%,80%)"}},
    {QStringLiteral("stills/greylinear.exr"), QStringList{"-size", "24x16", "xc:gray(60%)"}},
    {QStringLiteral("stills/logo.psd"), QStringList{"-size", "24x16", "xc:orange"}},
};

bool run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    const bool done = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    if (output)
        *output = process.readAllStandardOutput();
    return done;
}

struct Stream {
    QString codec;
    int width = 0;
    int height = 0;
    QString rate;
    int frames = -1;
};

Stream probeStream(const QString &path)
{
    QByteArray out;
    run(QStringLiteral("/usr/bin/ffprobe"),
        {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
            "stream=codec_name,width,height,r_frame_rate,nb_read_frames", "-of", "default=noprint_wrappers=1", path},
        &out);
    Stream stream;
    for (const QByteArray &line : out.split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        const QString key = text.section(QLatin1Char('='), 0, 0);
        const QString value = text.section(QLatin1Char('='), 1);
        if (key == QLatin1String("codec_name"))
            stream.codec = value;
        else if (key == QLatin1String("width"))
            stream.width = value.toInt();
        else if (key == QLatin1String("height"))
            stream.height = value.toInt();
        else if (key == QLatin1String("r_frame_rate"))
            stream.rate = value;
        else if (key == QLatin1String("nb_read_frames"))
            stream.frames = value.toInt();
    }
    return stream;
}

// ImageMagick's display of a picture: its 8-bit sRGB rendering as PNG.
QImage shownByImageMagick(const QString &path)
{
    QByteArray png;
    if (!run(QStringLiteral("convert"), {path, QStringLiteral("PNG32:-")}, &png))
        return QImage();
    return QImage::fromData(png, "PNG").convertToFormat(QImage::Format_ARGB32);
}

// The largest difference of any channel of any pixel, -1 for other sizes.
int largestDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return -1;
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return largest;
}

// A movie's first frame, shrunk to 16 x 12, as ffmpeg decodes it: RGB bytes.
QByteArray firstFrame(const QString &path)
{
    QByteArray rgb;
    run(QStringLiteral("/usr/bin/ffmpeg"),
        {"-v", "error", "-nostdin", "-i", path, "-frames:v", "1", "-s", "16x12", "-pix_fmt", "rgb24", "-f", "rawvideo",
            "-"},
        &rgb);
    return rgb;
}

// The mean difference of two frames' bytes; -1 for frames of other sizes.
double meanDifference(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size() || a.isEmpty())
        return -1;
    double sum = 0;
    for (int i = 0; i < a.size(); ++i)
        sum += std::abs(int(quint8(a[i])) - int(quint8(b[i])));
    return sum / a.size();
}

// Puts a file's bytes back however the test ends.
struct RestoredFile {
    QString path;
    QByteArray bytes;
    ~RestoredFile()
    {
        if (!path.isEmpty())
            writeFile(path, bytes);
    }
};

} // namespace

class TestMiniKorCardMedia : public MiniKorDialogFixture
{
    Q_OBJECT

    QString source(const QString &relativePath) const
    {
        return m_mediaRoot->filePath(QStringLiteral("media/") + relativePath);
    }

    // The project: the movies and stills above, in that order, and a quad
    // filling the output that shows the first camera's take.
    void makeProject() override
    {
        useProgramStyle();
        m_window = std::make_unique<MainWindow>();
        m_host = std::make_unique<WindowHost>(m_window.get());
        Document *document = m_window->document();
        if (document->outputModel()->rowCount() == 0)
            document->addOutput();
        m_mediaRoot = std::make_unique<QTemporaryDir>();
        KVVisual *shown = nullptr;
        for (const SourceMovie &movie : kMovies) {
            const QString path = source(movie.relativePath);
            QDir().mkpath(QFileInfo(path).absolutePath());
            QVERIFY(run(QStringLiteral("/usr/bin/ffmpeg"),
                {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-frames:v",
                    QString::number(movie.frames), "-c:v", "mpeg4", path}));
            KVVisual *visual = document->mediaModel()->importVisual(path);
            QVERIFY(visual);
            document->mediaModel()->loadVisualSource(visual);
            QVERIFY(visual->source());
            if (!shown)
                shown = visual;
        }
        for (const SourceStill &still : kStills) {
            const QString path = source(still.relativePath);
            QDir().mkpath(QFileInfo(path).absolutePath());
            // ImageMagick ends float TIFFs with a warning of its TIFF library
            // (an unknown predictor tag) and a status of 1: the file it wrote
            // is what counts.
            run(QStringLiteral("convert"), still.arguments + QStringList{path});
            QVERIFY2(QFileInfo(path).size() > 0, qPrintable(path));
            KVVisual *visual = document->mediaModel()->importVisual(path);
            QVERIFY2(visual, qPrintable(path));
            document->mediaModel()->loadVisualSource(visual);
            QVERIFY2(visual->source(), qPrintable(path));
        }
        addFullQuad(shown);
        QCOMPARE(m_window->countQuadsOnOutput(0), 1);
    }

    QStringList rows(ExportToMiniKorDialog &dialog)
    {
        auto *list = child<QListWidget>(dialog, "sourceFilesList");
        QStringList texts;
        for (int i = 0; i < list->count(); ++i)
            texts << list->item(i)->text();
        return texts;
    }

    // One export through the dialog, its boxes (the run's end the last)
    // answered; the boxes' texts.
    QStringList exportOnce(const QString &screenshot, QStringList *listRows = nullptr, QStringList *selected = nullptr,
        int expectedBoxes = 1)
    {
        DialogResponder responder;
        for (int i = 0; i < expectedBoxes; ++i)
            responder.queue(QMessageBox::Ok);
        ExportToMiniKorDialog dialog(m_window->document(), nullptr);
        dialog.setWindowTitle(QStringLiteral("Export to MiniKor"));
        showAndActivate(&dialog);
        auto *status = child<QLabel>(dialog, "status");
        [&] { QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith(QLatin1String("Model: MK-1")), 60000); }();
        if (QTest::currentTestFailed())
            return {};
        if (listRows)
            *listRows = rows(dialog);
        if (!m_choose.isEmpty()) {
            // Chosen as the user does: a click on its row.
            auto *list = child<QListWidget>(dialog, "sourceFilesList");
            const QList<QListWidgetItem *> found = list->findItems(m_choose, Qt::MatchExactly);
            [&] { QCOMPARE(found.size(), 1); }();
            if (QTest::currentTestFailed())
                return {};
            list->scrollToItem(found.first());
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                list->visualItemRect(found.first()).center());
            [&] { QCOMPARE(list->selectedItems(), found); }();
            if (QTest::currentTestFailed())
                return {};
        }
        if (selected)
            for (QListWidgetItem *item : child<QListWidget>(dialog, "sourceFilesList")->selectedItems())
                *selected << item->text();
        clickExport(dialog);
        [&] { QTRY_COMPARE_WITH_TIMEOUT(responder.messages.size(), expectedBoxes, 120000); }();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!dialog.isExporting(), 60000); }();
        if (QTest::currentTestFailed())
            return {};
        m_lastRows = rows(dialog);
        m_lastResolution = dialog.exportResolution();
        TestArtifacts::saveScreen(screenshot);
        QStringList texts;
        for (const Dialogs::MessageRequest &request : responder.messages)
            texts << request.text;
        m_lastKind = responder.messages.isEmpty() ? Dialogs::MessageKind::Information
                                                  : responder.messages.last().kind;
        if (responder.unexpected != 0)
            texts << QStringLiteral("(unexpected box)");
        return texts;
    }

    // The mapping's <media> entry.
    QString mappedMedia() const
    {
        static const QRegularExpression media(QStringLiteral("<media>([^<]*)</media>"));
        return media.match(QString::fromUtf8(readFile(mapping(QStringLiteral("mapping.minikor"))))).captured(1);
    }

    QStringList cardFiles() const
    {
        QStringList files = QDir(mapping()).entryList(QDir::Files | QDir::Hidden);
        files.sort();
        return files;
    }

    // The row exportOnce clicks before the export (none: the dialog's choice).
    QString m_choose;
    QStringList m_lastRows;
    QSize m_lastResolution;
    Dialogs::MessageKind m_lastKind = Dialogs::MessageKind::Information;

private Q_SLOTS:

    // Every medium a file of its own, the shown take named by the mapping,
    // the movies on the card those of their sources; saved, opened again
    // and exported once more: the same names, nothing encoded again.
    void everyMediumItsOwnFile()
    {
        QStringList listed;
        QStringList selected;
        const QStringList boxes = exportOnce(QStringLiteral("export_minikor_every_medium"), &listed, &selected);
        QCOMPARE(boxes, QStringList{kSuccessEjected});
        QCOMPARE(listed,
            (QStringList{"cam1/take.mp4", "cam2/take.mp4", "clip.mov", "clip.mp4", "a.b.mov", "ab.mov", "grey.tiff",
                "colour.tiff", "gradient.tiff", "linear.exr", "greylinear.exr", "logo.psd"}));
        QCOMPARE(selected, QStringList{"cam1/take.mp4"});

        const QStringList movieNames{"take.mov", "take_2.mov", "clip.mov", "clip_2.mov", "ab.mov", "ab_2.mov"};
        const QStringList stillNames{"grey.png", "colour.png", "gradient.png", "linear.png", "greylinear.png",
            "logo.png"};
        QStringList expected = movieNames + stillNames
            + QStringList{"mapping.minikor", "notes.txt", "clip.avi", ".korvalite-sources"};
        expected.sort();
        QCOMPARE(cardFiles(), expected);
        QCOMPARE(mappedMedia(), QStringLiteral("take.mov"));

        for (int i = 0; i < kMovies.size(); ++i) {
            const Stream from = probeStream(source(kMovies[i].relativePath));
            const Stream written = probeStream(mapping(movieNames[i]));
            QCOMPARE(from.frames, kMovies[i].frames);
            const MovieStreamInfo target = ExportToMiniKorDialog::targetStreamInfo(
                {from.codec, from.width, from.height, 25.0f, from.frames}, m_lastResolution.width(),
                m_lastResolution.height());
            QCOMPARE(written.codec, QStringLiteral("h264"));
            QCOMPARE(QSize(written.width, written.height), QSize(target.width, target.height));
            QCOMPARE(written.rate, from.rate);
            QCOMPARE(written.frames, from.frames);
        }
        for (int i = 0; i < kStills.size(); ++i)
            QVERIFY2(!QImage(mapping(stillNames[i]), "PNG").isNull(), qPrintable(stillNames[i]));
        const QByteArray mappingBytes = readFile(mapping(QStringLiteral("mapping.minikor")));
        const int encodes = encoderCalls().size();
        QCOMPARE(encodes, kMovies.size());

        // Saved, opened again, exported to the same card.
        const QString project = m_mediaRoot->filePath(QStringLiteral("show.kor"));
        QVERIFY(m_window->saveFile(project));
        QVERIFY(m_window->loadFile(project));
        QStringList listedAgain;
        QStringList selectedAgain;
        QCOMPARE(exportOnce(QStringLiteral("export_minikor_every_medium_reopened"), &listedAgain, &selectedAgain),
            QStringList{kSuccessEjected});
        QCOMPARE(listedAgain, listed);
        QCOMPARE(selectedAgain, selected);
        QCOMPARE(cardFiles(), expected);
        QCOMPARE(readFile(mapping(QStringLiteral("mapping.minikor"))), mappingBytes);
        // Each movie found up to date under its name.
        QCOMPARE(encoderCalls().size(), encodes);
    }

    // The medium chosen in the list is the one the mapping names: its own
    // file on the card, never another of the same name.
    void mappingNamesChosenMedium_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("mapped");
        QTest::addColumn<int>("frames");   // the chosen movie's, by ffprobe; 0 for a still
        QTest::newRow("first camera") << "cam1/take.mp4" << "take.mov" << kMovies[0].frames;
        QTest::newRow("second camera") << "cam2/take.mp4" << "take_2.mov" << kMovies[1].frames;
        QTest::newRow("second of a base") << "clip.mp4" << "clip_2.mov" << kMovies[3].frames;
        QTest::newRow("dots dropped") << "a.b.mov" << "ab.mov" << kMovies[4].frames;
        QTest::newRow("still") << "greylinear.exr" << "greylinear.png" << 0;
    }
    void mappingNamesChosenMedium()
    {
        QFETCH(QString, row);
        QFETCH(QString, mapped);
        QFETCH(int, frames);
        m_choose = row;
        struct Reset {
            QString &choose;
            ~Reset() { choose.clear(); }
        } reset{m_choose};
        QCOMPARE(exportOnce(QStringLiteral("export_minikor_chosen_") + QFileInfo(mapped).baseName()),
            QStringList{kSuccessEjected});
        QCOMPARE(mappedMedia(), mapped);
        if (frames > 0)
            QCOMPARE(probeStream(mapping(mapped)).frames, frames);
        else
            QVERIFY(!QImage(mapping(mapped), "PNG").isNull());
    }

    // A source replaced by another clip of the same kind, size and length
    // under the same path (a take shot again): its movie on the card is
    // encoded anew from the new clip, the others are left as they are.
    void changedSourceEncodedAnew()
    {
        QCOMPARE(exportOnce(QStringLiteral("export_minikor_changed_first")), QStringList{kSuccessEjected});
        const int encodes = encoderCalls().size();
        const QString path = source(QStringLiteral("cam2/take.mp4"));
        RestoredFile restore{path, readFile(path)};
        const QByteArray before = firstFrame(path);
        QFile::remove(path);
        QVERIFY(run(QStringLiteral("/usr/bin/ffmpeg"),
            {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-frames:v",
                QString::number(kMovies[1].frames), "-c:v", "mpeg4", path}));
        const Stream replaced = probeStream(path);
        const Stream original = probeStream(mapping(QStringLiteral("take_2.mov")));
        QCOMPARE(replaced.frames, original.frames);
        const QByteArray after = firstFrame(path);
        QVERIFY(meanDifference(before, after) > 20);

        QCOMPARE(exportOnce(QStringLiteral("export_minikor_changed_again")), QStringList{kSuccessEjected});
        const QStringList calls = encoderCalls().mid(encodes);
        QCOMPARE(calls.size(), 1);
        QVERIFY2(calls.first().contains(QLatin1String("take_2")), qPrintable(calls.first()));
        const QByteArray written = firstFrame(mapping(QStringLiteral("take_2.mov")));
        const double toNew = meanDifference(written, after);
        const double toOld = meanDifference(written, before);
        QVERIFY2(toNew >= 0 && toNew < 10 && toNew < toOld / 2,
            qPrintable(QStringLiteral("the card's take_2.mov is %1 from the new clip, %2 from the old one")
                           .arg(toNew)
                           .arg(toOld)));
    }

    // Float stills on the card as ImageMagick shows the same file, to the
    // level: grey float TIFFs grey, linear OpenEXR through the sRGB transfer.
    void floatStills_data()
    {
        QTest::addColumn<QString>("still");
        QTest::addColumn<QString>("written");
        // The largest difference of a channel: ImageMagick rounds floats to
        // its own 16-bit levels first, and its displays of linear light differ
        // from each other by two levels (its PNG and its raw RGB of one file).
        QTest::addColumn<int>("tolerance");
        QTest::newRow("grey float TIFF") << "stills/grey.tiff" << "grey.png" << 1;
        QTest::newRow("colour float TIFF") << "stills/colour.tiff" << "colour.png" << 1;
        QTest::newRow("float TIFF gradient") << "stills/gradient.tiff" << "gradient.png" << 1;
        QTest::newRow("linear OpenEXR") << "stills/linear.exr" << "linear.png" << 2;
        QTest::newRow("grey linear OpenEXR") << "stills/greylinear.exr" << "greylinear.png" << 2;
    }
    void floatStills()
    {
        QFETCH(QString, still);
        QFETCH(QString, written);
        QFETCH(int, tolerance);
        QCOMPARE(exportOnce(QStringLiteral("export_minikor_float_") + QFileInfo(written).baseName()),
            QStringList{kSuccessEjected});
        const QImage oracle = shownByImageMagick(source(still));
        QVERIFY(!oracle.isNull());
        const QImage card = QImage(mapping(written), "PNG").convertToFormat(QImage::Format_ARGB32);
        const int difference = largestDifference(card, oracle);
        QVERIFY2(difference >= 0 && difference <= tolerance,
            qPrintable(QStringLiteral("%1: card %2 against ImageMagick's %3, largest difference %4")
                           .arg(still, QString::number(card.pixel(0, 0), 16), QString::number(oracle.pixel(0, 0), 16))
                           .arg(difference)));
    }

    // A still that cannot be read or whose file on the card cannot be
    // written, a movie the encoder cannot read: the run goes on with the
    // others and ends failed, naming it, and its row says so; the card stays
    // in.
    void failedMedium_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("written");
        QTest::addColumn<int>("boxes");
        QTest::newRow("damaged picture") << "damaged" << "logo.psd" << "logo.png" << 1;
        QTest::newRow("unwritable target") << "unwritable" << "grey.tiff" << "grey.png" << 1;
        // The movie's own box comes first, when its description is read.
        QTest::newRow("unreadable movie") << "movie" << "cam2/take.mp4" << "take_2.mov" << 2;
    }
    void failedMedium()
    {
        QFETCH(QString, failure);
        QFETCH(QString, label);
        QFETCH(QString, written);
        QFETCH(int, boxes);
        RestoredFile restore;
        if (failure == QLatin1String("damaged")) {
            // The height field of the Photoshop header made 0xffffffff after
            // the import, as a file changed on disk.
            const QString path = source(QStringLiteral("stills/logo.psd"));
            restore = {path, readFile(path)};
            QByteArray bytes = restore.bytes;
            QVERIFY(bytes.startsWith("8BPS"));
            bytes.replace(14, 4, QByteArray(4, '\xff'));
            writeFile(path, bytes);
        } else if (failure == QLatin1String("movie")) {
            const QString path = source(QStringLiteral("cam2/take.mp4"));
            restore = {path, readFile(path)};
            writeFile(path, QByteArray(4096, 'x'));
        } else {
            QVERIFY(QDir().mkpath(mapping(written)));
            writeFile(mapping(written + QStringLiteral("/inside")), "a folder");
        }
        const QStringList texts =
            exportOnce(QStringLiteral("export_minikor_failed_") + failure, nullptr, nullptr, boxes);
        QCOMPARE(texts.size(), boxes);
        // The box before the run names the movie as the list does.
        if (boxes == 2)
            QVERIFY2(texts.first().endsWith(label + QStringLiteral("\n\nPlease convert this file to any format that "
                                                                   "is compatible with FFMpeg Player.")),
                qPrintable(texts.first()));
        QCOMPARE(m_lastKind, Dialogs::MessageKind::Critical);
        const QString end = texts.last();
        QVERIFY2(end.startsWith(QLatin1String("Export has failed")), qPrintable(end));
        QVERIFY2(end.contains(label), qPrintable(end));
        QVERIFY(!texts.join(QString()).contains(kSuccess));
        // Only that row failed.
        QCOMPARE(m_lastRows.filter(QStringLiteral("(not exported)")), QStringList{label + " (not exported)"});
        QVERIFY(QImage(mapping(written)).isNull());
        QVERIFY(!QFileInfo(mapping(written)).isFile());
        for (const QString &other : {QStringLiteral("take.mov"), QStringLiteral("ab_2.mov"),
                 QStringLiteral("colour.png"), QStringLiteral("mapping.minikor")})
            QVERIFY2(QFileInfo(mapping(other)).isFile(), qPrintable(other));
        QVERIFY(udisksCalls().isEmpty());
    }

    // The stills are read off the main thread: while the reader of one stands
    // for seconds, gives no answer and then dies, the main thread's events run
    // on, the other media reach the card and the run ends failed, naming that
    // still.
    void stalledReader()
    {
        const int StallMs = 4000;
        const QString reader = PictureReaderProcess::readerPath();
        QVERIFY(!reader.isEmpty());
        const QString stalling = m_tools + QStringLiteral("/stalling-reader");
        writeScript(stalling,
            "case \"$4\" in *logo.psd) sleep " + QByteArray::number(StallMs / 1000) + "; kill -SEGV $$;; esac\n"
            "exec \"" + reader.toUtf8() + "\" \"$@\"\n");
        qputenv("KORVALITE_PICTURE_READER", stalling.toLocal8Bit());
        struct Unset {
            ~Unset() { qunsetenv("KORVALITE_PICTURE_READER"); }
        } unset;
        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        QTimer ticker;
        ticker.setInterval(20);
        connect(&ticker, &QTimer::timeout, &ticker,
            [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
        QElapsedTimer run;
        run.start();
        sinceTick.start();
        ticker.start();
        const QStringList boxes = exportOnce(QStringLiteral("export_minikor_stalled_reader"));
        ticker.stop();
        QVERIFY2(run.elapsed() >= StallMs, qPrintable(QString::number(run.elapsed())));
        QVERIFY2(longestGap < StallMs / 2, qPrintable(QString::number(longestGap)));
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(m_lastKind, Dialogs::MessageKind::Critical);
        QVERIFY2(boxes.first().startsWith(QLatin1String("Export has failed")), qPrintable(boxes.first()));
        QVERIFY2(boxes.first().contains(QLatin1String("logo.psd")), qPrintable(boxes.first()));
        QCOMPARE(m_lastRows.filter(QStringLiteral("(not exported)")), QStringList{"logo.psd (not exported)"});
        for (const QString &other : {QStringLiteral("take.mov"), QStringLiteral("grey.png"),
                 QStringLiteral("greylinear.png"), QStringLiteral("mapping.minikor")})
            QVERIFY2(QFileInfo(mapping(other)).isFile(), qPrintable(other));
        QVERIFY(!QFile::exists(mapping(QStringLiteral("logo.png"))));
    }
};

KORVALITE_TEST_MAIN(TestMiniKorCardMedia)
#include "tst_cardmedia.moc"
