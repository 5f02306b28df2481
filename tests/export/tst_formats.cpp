// The texts of the MiniKor export and the numbers worked out from them: file
// and base names, the card's information file and its version decision, the
// probe's stream descriptions, the encoder's progress, the transcoded size.
#include "export/exporttominikordialog.h"
#include "export/minikorformats.h"
#include "export/minikorhost.h"
#include "tests/support/testmain.h"

#include <limits>

// Lets the enum travel through a test table: addColumn and QFETCH store values in a QVariant and
// need the type declared before they use it.
Q_DECLARE_METATYPE(MiniKorVersionCheck)

class TestMiniKorFormats : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The file name is what follows the last slash, one at the very end being ignored. The base
    // name loses the last extension and then the dots left inside: "my.clip.final.mov" becomes
    // "my.clip.final" and then "myclipfinal". A name with nothing in front of its only dot keeps
    // its word, so ".hidden" gives "hidden" and not an empty name.
    void names_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("baseName");
        QTest::newRow("card movie") << "/media/card/mapping/clip.mov" << "clip.mov" << "clip";
        QTest::newRow("dots inside dropped") << "my.clip.final.mov" << "my.clip.final.mov" << "myclipfinal";
        QTest::newRow("double dot") << "a..b.mov" << "a..b.mov" << "ab";
        QTest::newRow("two extensions") << "/x/archive.tar.gz" << "archive.tar.gz" << "archivetar";
        QTest::newRow("no extension") << "README" << "README" << "README";
        QTest::newRow("hidden") << ".hidden" << ".hidden" << "hidden";
        QTest::newRow("trailing slash") << "/media/card/clip.mov/" << "clip.mov" << "clip";
        QTest::newRow("empty") << "" << "" << "";
    }
    void names()
    {
        QFETCH(QString, path);
        QFETCH(QString, fileName);
        QFETCH(QString, baseName);
        QCOMPARE(fileNameOf(path), fileName);
        QCOMPARE(baseNameOf(path), baseName);
    }

    // Every medium a name of its own on the card, in the order of the
    // project's media; a later medium whose name is held already (in any
    // case) takes the first free suffix.
    void cardNames_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("kinds");   // m: movie, s: still
        QTest::addColumn<QStringList>("expected");
        // Movies get the suffix .mov and stills .png whatever they had before, so names can meet
        // that differed in the project.
        QTest::newRow("two cameras' takes") << QStringList{"take.mp4", "take.mp4"} << "mm"
                                            << QStringList{"take.mov", "take_2.mov"};
        QTest::newRow("same base, other suffix") << QStringList{"clip.mov", "clip.mp4"} << "mm"
                                                 << QStringList{"clip.mov", "clip_2.mov"};
        // The clash arises after the dots are dropped: "a.b" and "ab" both give "ab".
        QTest::newRow("dots dropped meet") << QStringList{"a.b.mov", "ab.mov"} << "mm"
                                           << QStringList{"ab.mov", "ab_2.mov"};
        // The first medium keeps its own spelling, and the second counts as taken although only
        // the case differs. On a file system that ignores case the two would be one file.
        QTest::newRow("case apart") << QStringList{"Clip.mov", "clip.mov"} << "mm"
                                    << QStringList{"Clip.mov", "clip_2.mov"};
        // The suffix 2 belongs to a real name by the time take.mp4 comes, so the search goes on to
        // 3.
        QTest::newRow("suffix taken by a real name")
            << QStringList{"take.mov", "take_2.mov", "take.mp4"} << "mmm"
            << QStringList{"take.mov", "take_2.mov", "take_3.mov"};
        // The other way round: take.mp4 was given take_2.mov first, so the real take_2 has to
        // yield and takes a suffix after its whole base name, "take_2_2".
        QTest::newRow("a later real name meets a suffix")
            << QStringList{"take.mov", "take.mp4", "take_2.mov"} << "mmm"
            << QStringList{"take.mov", "take_2.mov", "take_2_2.mov"};
        // Whole names are compared, suffix included: logo.mov does not clash with logo.png, while
        // the three stills do and count up to logo_3.png.
        QTest::newRow("stills and movies apart") << QStringList{"logo.bmp", "logo.mov", "logo.tiff", "logo.png"}
                                                 << "smss"
                                                 << QStringList{"logo.png", "logo.mov", "logo_2.png", "logo_3.png"};
        // Three dots leave nothing once they are dropped, and "media" stands in, so no medium gets
        // a file named by its suffix alone.
        QTest::newRow("no base name") << QStringList{"...", "x"} << "ms" << QStringList{"media.mov", "x.png"};
    }
    void cardNames()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, kinds);
        QFETCH(QStringList, expected);
        QVector<MiniKorMedium> media;
        // One letter of kinds goes with one file, so the two columns have to be equally long.
        for (int i = 0; i < files.size(); ++i)
            media.append({files.at(i), kinds.at(i) == QLatin1Char('m')});
        QCOMPARE(miniKorCardNames(media), expected);
        // The same media in the same order: the same names.
        QCOMPARE(miniKorCardNames(media), miniKorCardNames(media));
    }

    // The list's rows: a file name alone unless another path has it too,
    // then as many folders as tell them apart.
    void labels_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("names apart") << QStringList{"/show/clip.mov", "/show/logo.bmp"}
                                     << QStringList{"clip.mov", "logo.bmp"};
        // The one folder that differs is enough; logo.bmp meets no other name and stays bare.
        QTest::newRow("two cameras") << QStringList{"/show/cam1/take.mp4", "/show/cam2/take.mp4", "/show/logo.bmp"}
                                     << QStringList{"cam1/take.mp4", "cam2/take.mp4", "logo.bmp"};
        // One folder more does not separate the first two, as both lie in "day", so they take two.
        // The third differs with one and gets no more than that.
        QTest::newRow("folders meet too") << QStringList{"/a/day/take.mp4", "/b/day/take.mp4", "/c/night/take.mp4"}
                                          << QStringList{"a/day/take.mp4", "b/day/take.mp4", "night/take.mp4"};
        // No number of folders can tell equal paths apart, so both rows keep the bare name and the
        // search has to end.
        QTest::newRow("one path twice") << QStringList{"/x/take.mp4", "/x/take.mp4"}
                                        << QStringList{"take.mp4", "take.mp4"};
        // The relative path has no folder to add and stays as it is; the other one takes its
        // folder and the two differ.
        QTest::newRow("relative against deeper") << QStringList{"take.mp4", "/x/take.mp4"}
                                                 << QStringList{"take.mp4", "x/take.mp4"};
    }
    void labels()
    {
        QFETCH(QStringList, paths);
        QFETCH(QStringList, expected);
        QCOMPARE(distinctMediaLabels(paths), expected);
    }

    // The worked sizes of the player's transcoding, and sources that give no
    // size at all instead of a division by zero.
    void targetSize_data()
    {
        // A row gives the source's size and rate, the resolution to fit into and the size
        // expected, where 0x0 means that the source has no usable size.
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<float>("fps");
        QTest::addColumn<QSize>("limit");
        QTest::addColumn<QSize>("expected");
        const QSize full(1920, 1080);
        const QSize hd(1280, 720);
        QTest::newRow("full hd at 25") << 1920 << 1080 << 25.0f << full << QSize(1920, 1080);
        QTest::newRow("full hd at 25 into 720p") << 1920 << 1080 << 25.0f << hd << QSize(1280, 720);
        // At 50 frames a second full HD is over the budget of 1920 x 1080 x 25 = 51,840,000 pixels
        // a second. The expected 1280 x 720 x 50 makes 46,080,000.
        QTest::newRow("full hd at 50") << 1920 << 1080 << 50.0f << full << QSize(1280, 720);
        // 1210 x 680 x 60 = 49,368,000, again below the budget. The 720p source at 60 in the next
        // row ends at the same size, since 1280 x 720 x 60 = 55,296,000 is over it too.
        QTest::newRow("full hd at 60") << 1920 << 1080 << 60.0f << full << QSize(1210, 680);
        QTest::newRow("720p at 60") << 1280 << 720 << 60.0f << full << QSize(1210, 680);
        QTest::newRow("4k at 30") << 3840 << 2160 << 30.0f << full << QSize(1690, 950);
        // The width sets the scale: 1280 / 1920 is two thirds, and 800 becomes 533.3, which goes
        // up to the even 534.
        QTest::newRow("wide at 24 into 720p") << 1920 << 800 << 24.0f << hd << QSize(1280, 534);
        QTest::newRow("never enlarged") << 640 << 480 << 25.0f << hd << QSize(640, 480);
        // An odd side goes up by one, not down, so this is the one row whose result is larger than
        // its source.
        QTest::newRow("odd sides grow") << 1919 << 1079 << 25.0f << full << QSize(1920, 1080);
        QTest::newRow("29.97") << 1920 << 1080 << 29.97f << full << QSize(1690, 950);
        QTest::newRow("no width") << 0 << 1080 << 25.0f << full << QSize(0, 0);
        QTest::newRow("no height") << 1920 << 0 << 25.0f << full << QSize(0, 0);
        QTest::newRow("no rate") << 1920 << 1080 << 0.0f << full << QSize(0, 0);
        QTest::newRow("negative rate") << 1920 << 1080 << -25.0f << full << QSize(0, 0);
        // Comparisons with NaN are false, so a check that merely asks whether the rate is zero or
        // less would let it through.
        QTest::newRow("rate not a number") << 1920 << 1080 << std::numeric_limits<float>::quiet_NaN() << full
                                           << QSize(0, 0);
        QTest::newRow("infinite rate") << 1920 << 1080 << std::numeric_limits<float>::infinity() << full
                                       << QSize(0, 0);
        QTest::newRow("no limit") << 1920 << 1080 << 25.0f << QSize(0, 0) << QSize(0, 0);
        // Finite and positive, yet so large that no picture fits the budget; the answer is no
        // size, as for the unusable rates.
        QTest::newRow("huge rate") << 1920 << 1080 << 1e30f << full << QSize(0, 0);
    }
    void targetSize()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(float, fps);
        QFETCH(QSize, limit);
        QFETCH(QSize, expected);
        MovieStreamInfo source;
        source.codec = QStringLiteral("mpeg4");
        source.width = width;
        source.height = height;
        source.fps = fps;
        // An arbitrary count that has to come out unchanged, also for sources that give no size.
        source.frameCount = 321;
        const MovieStreamInfo target = ExportToMiniKorDialog::targetStreamInfo(source, limit.width(), limit.height());
        QCOMPARE(QSize(target.width, target.height), expected);
        QCOMPARE(target.codec, QStringLiteral("h264"));
        QCOMPARE(target.frameCount, 321);
        // The rate is compared for sources with a size alone; for the refused ones it is left
        // open, and NaN or infinity would have no place in the product below.
        if (expected.width() > 0) {
            QCOMPARE(target.fps, fps);
            QVERIFY(float(target.width) * float(target.height) * fps <= 1920.0f * 1080.0f * 25.0f
                || (target.width <= limit.width() && target.height <= limit.height()));
        }
    }

    void streamMatch_data()
    {
        QTest::addColumn<int>("frames");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<float>("fps");
        QTest::addColumn<bool>("match");
        // The base is 1000 frames of h264 at 25. Counts may differ by up to 5 in either direction,
        // so 995 and 1005 match and 1006 does not.
        QTest::newRow("same") << 1000 << "h264" << 25.0f << true;
        QTest::newRow("5 frames apart") << 1005 << "h264" << 25.0f << true;
        QTest::newRow("5 frames fewer") << 995 << "h264" << 25.0f << true;
        QTest::newRow("6 frames apart") << 1006 << "h264" << 25.0f << false;
        QTest::newRow("other codec") << 1000 << "H264" << 25.0f << false;
        // The float next above 25, so the rates have to be equal to the last bit. A fuzzy
        // comparison would take the two for the same.
        QTest::newRow("other rate") << 1000 << "h264" << 25.000002f << false;
        QTest::newRow("rate not a number") << 1000 << "h264" << std::numeric_limits<float>::quiet_NaN() << false;
    }
    void streamMatch()
    {
        QFETCH(int, frames);
        QFETCH(QString, codec);
        QFETCH(float, fps);
        QFETCH(bool, match);
        MovieStreamInfo a;
        a.codec = QStringLiteral("h264");
        a.width = 640;
        a.height = 360;
        a.fps = 25.0f;
        a.frameCount = 1000;
        MovieStreamInfo b = a;
        b.codec = codec;
        b.fps = fps;
        b.frameCount = frames;
        // Asked in both directions, since a tolerance written without an absolute value could hold
        // one way and fail the other.
        QCOMPARE(a == b, match);
        QCOMPARE(b == a, match);
    }

    void deviceInfo_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("marked");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QList<int>>("number");
        QTest::newRow("card") << QByteArray("MiniKor\nmodel MK-1\nversion 0.3.1\nbuild 5277\n") << true << "MK-1"
                              << "0.3.1" << "5277" << QList<int>{0, 3, 1, 5277};
        // The missing marker shows in the return value alone; the other lines are still read.
        QTest::newRow("no marker") << QByteArray("model MK-1\nversion 0.3.1\nbuild 5277\n") << false << "MK-1"
                                   << "0.3.1" << "5277" << QList<int>{0, 3, 1, 5277};
        // The marker is compared with its case, so "minikor" does not count, while the version
        // below it is taken all the same.
        QTest::newRow("marker in lower case") << QByteArray("minikor\nversion 0.3.2\n") << false << "old"
                                              << "0.3.2" << "1" << QList<int>{0, 3, 2, 1};
        // The value ends at the first blank: "beta 2" does not become part of the version.
        QTest::newRow("words after the value") << QByteArray("MiniKor yes\nversion 0.3.1 beta 2\n") << true << "old"
                                               << "0.3.1" << "1" << QList<int>{0, 3, 1, 1};
        // A key without a value empties the text and gives zeros, which differs from a key that is
        // absent and keeps the earlier value.
        QTest::newRow("key alone") << QByteArray("MiniKor\nversion\nbuild\n") << true << "old" << "" << ""
                                   << QList<int>{0, 0, 0, 0};
        // The version line is absent, so the earlier "0.2" stays, and its missing patch counts as
        // 0 in the number.
        QTest::newRow("later line wins") << QByteArray("MiniKor\nbuild 1\nbuild 9000\n") << true << "old" << "0.2"
                                         << "9000" << QList<int>{0, 2, 0, 9000};
        QTest::newRow("windows line ends") << QByteArray("MiniKor\r\nversion 0.3.1\r\nbuild 5277\r\n") << true
                                           << "old" << "0.3.1" << "5277" << QList<int>{0, 3, 1, 5277};
        // The texts are kept as written, while parts that are no numbers count as 0.
        QTest::newRow("not numbers") << QByteArray("MiniKor\nversion a.b.c\nbuild x\n") << true << "old"
                                     << "a.b.c" << "x" << QList<int>{0, 0, 0, 0};
        QTest::newRow("empty") << QByteArray() << false << "old" << "0.2" << "1" << QList<int>{0, 2, 0, 1};
    }
    // Keys the text lacks keep what an earlier read gave.
    void deviceInfo()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, marked);
        QFETCH(QString, model);
        QFETCH(QString, version);
        QFETCH(QString, build);
        QFETCH(QList<int>, number);
        // Filled with values no row's text gives for the model, so what was kept and what was read
        // can be told apart. The number is not set here: the parse has to work it out, from the
        // kept texts too.
        MiniKorDeviceInfo info;
        info.model = QStringLiteral("old");
        info.version = QStringLiteral("0.2");
        info.build = QStringLiteral("1");
        QCOMPARE(parseMiniKorInfo(text, &info), marked);
        QCOMPARE(info.model, model);
        QCOMPARE(info.version, version);
        QCOMPARE(info.build, build);
        // The parentheses keep the commas inside the braces from being taken for further macro
        // arguments.
        QCOMPARE((QList<int>{info.number.major, info.number.minor, info.number.patch, info.number.build}), number);
    }

    void versions_data()
    {
        QTest::addColumn<QList<int>>("card");
        QTest::addColumn<MiniKorVersionCheck>("check");
        // The lowest version accepted in this table; the rows after it move one part at a time
        // away from it or from its neighbours.
        QTest::newRow("0.3.1 build 5277") << QList<int>{0, 3, 1, 5277} << MiniKorVersionCheck::Accepted;
        QTest::newRow("0.3.9 build 6000") << QList<int>{0, 3, 9, 6000} << MiniKorVersionCheck::Accepted;
        // A patch of 0 is too low within 0.3, whatever the build.
        QTest::newRow("0.3.0 build 9000") << QList<int>{0, 3, 0, 9000} << MiniKorVersionCheck::OutDated;
        // A higher patch does not outweigh a build below the accepted ones.
        QTest::newRow("0.3.2 build 100") << QList<int>{0, 3, 2, 100} << MiniKorVersionCheck::OutDated;
        QTest::newRow("0.4.0 build 6000") << QList<int>{0, 4, 0, 6000} << MiniKorVersionCheck::MoreRecent;
        // The build is decisive here as well: 0.4.0 would be more recent, but build 100 makes it
        // out-dated.
        QTest::newRow("0.4.0 build 100") << QList<int>{0, 4, 0, 100} << MiniKorVersionCheck::OutDated;
        // The patch 0 does not count against a higher major number. In the next row, with 0.3, the
        // same 0 does.
        QTest::newRow("1.0 build 6000") << QList<int>{1, 0, 0, 6000} << MiniKorVersionCheck::MoreRecent;
        QTest::newRow("0.3 build 6000") << QList<int>{0, 3, 0, 6000} << MiniKorVersionCheck::OutDated;
    }
    void versions()
    {
        QFETCH(QList<int>, card);
        QFETCH(MiniKorVersionCheck, check);
        QCOMPARE(checkMiniKorVersion(MiniKorVersion{card[0], card[1], card[2], card[3]}), check);
    }

    void probeOutput_data()
    {
        QTest::addColumn<QByteArray>("output");
        // Ready says that the output could be read at all, supported that its stream can be
        // decoded; a row can have the first without the second.
        QTest::addColumn<bool>("ready");
        QTest::addColumn<bool>("supported");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<float>("fps");
        QTest::addColumn<int>("frames");
        // A line as the probe prints it. The rows add the frame count as a last line, ended by a
        // line break.
        const QByteArray h264 = "  Stream #0:0(und): Video: h264 (High), yuv420p, 1920x1080 [SAR 1:1 DAR 16:9], "
                                "5000 kb/s, 25 fps, 25 tbr, 12800 tbn (default)\n";
        QTest::newRow("h264") << h264 + "  Stream #0:1: Audio: aac\n50\n" << true << true << "h264"
                              << QSize(1920, 1080) << 25.0f << 50;
        QTest::newRow("29.97") << QByteArray("Stream #0:0: Video: mpeg4 (Simple Profile), yuv420p, 640x360, "
                                             "29.97 fps, 29.97 tbr\n300\n")
                               << true << true << "mpeg4" << QSize(640, 360) << 29.97f << 300;
        // Size, codec and rate come from the mpeg4 line, which stands last, while the count of 50
        // belongs to the output's last line.
        QTest::newRow("two video streams: the last line's stream, the first's count")
            << h264 + "Stream #0:1: Video: mpeg4 (Simple Profile), yuv420p, 320x240, 10 fps\n50\n" << true << true << "mpeg4"
            << QSize(320, 240) << 10.0f << 50;
        // The hexadecimal tag in brackets has digits, an x and digits again, and must not be taken
        // for the picture size; 64x48 is.
        QTest::newRow("size without rate keeps no rate")
            << QByteArray("Stream #0:0: Video: png (MPNG / 0x474E504D), rgb24, 64x48\n1\n") << true << false << "png" << QSize(64, 48)
            << 0.0f << 1;
        // Size and rate are there, yet a codec of "none" cannot be decoded. The empty last line
        // gives a count of 0.
        QTest::newRow("codec none") << QByteArray("Stream #0:0: Video: none (HEVC / 0x43564548), 64x48, 25 fps\n\n") << true << false
                                    << "none" << QSize(64, 48) << 25.0f << 0;
        QTest::newRow("no video stream") << QByteArray("Stream #0:0: Audio: mp3\nN/A\n") << true << false << ""
                                         << QSize(0, 0) << 0.0f << 0;
        // The rate is passed on as NaN and the stream refused. QCOMPARE takes two NaN floats for
        // equal, so the row can state it as expected.
        QTest::newRow("rate not a number") << QByteArray("Stream #0:0: Video: h264 (High), 64x48, nan fps\n5\n") << true
                                           << false << "h264" << QSize(64, 48)
                                           << std::numeric_limits<float>::quiet_NaN() << 5;
        // The codec is the word as printed, a comma after it included.
        QTest::newRow("codec word with its comma") << QByteArray("Stream #0:0: Video: rawvideo, 8x8, 5 fps\n3\n")
                                                  << true << true << "rawvideo," << QSize(8, 8) << 5.0f << 3;
        // Without a line break there is no line for the count, so the output is not ready and the
        // info stays untouched.
        QTest::newRow("one line") << QByteArray("Stream #0:0: Video: h264, 64x48, 25 fps") << false << false << ""
                                  << QSize(0, 0) << 0.0f << 0;
        // The length of 50 is given because the bytes hold a zero, at which a plain literal would
        // end. Neither the 7 before it nor the 9 behind it is the count expected, but 0.
        QTest::newRow("cut at a zero byte") << QByteArray("Stream #0:0: Video: h264 (Main) 64x48 25 fps\n7\0\n9\n", 50)
                                            << true << true << "h264" << QSize(64, 48) << 25.0f << 0;
    }
    void probeOutput()
    {
        QFETCH(QByteArray, output);
        QFETCH(bool, ready);
        QFETCH(bool, supported);
        QFETCH(QString, codec);
        QFETCH(QSize, size);
        QFETCH(float, fps);
        QFETCH(int, frames);
        MovieStreamInfo info;
        bool decodable = false;
        QCOMPARE(parseProbeOutput(output, &info, &decodable), ready);
        QCOMPARE(decodable, supported);
        QCOMPARE(info.codec, codec);
        QCOMPARE(QSize(info.width, info.height), size);
        QCOMPARE(info.fps, fps);
        QCOMPARE(info.frameCount, frames);
    }

    void encoderProgress_data()
    {
        QTest::addColumn<QByteArray>("chunk");
        QTest::addColumn<int>("frame");
        // The padding blanks after the sign are skipped and reading stops at the next blank, which
        // gives 42.
        QTest::newRow("frame line") << QByteArray("frame=   42 fps=0.0 q=28.0 size=0kB\r") << 42;
        QTest::newRow("five digits after the sign") << QByteArray("frame=12345 fps=25") << -1;
        // A chunk has to begin with the frame text; found further on it gives -1, the answer for a
        // chunk without progress.
        QTest::newRow("other text first") << QByteArray("Input #0, mov\nframe= 3") << -1;
        // The sign is followed by something that is no number, which reads as 0 and not as -1.
        QTest::newRow("not a number") << QByteArray("frame= x") << 0;
        QTest::newRow("alone") << QByteArray("frame=") << -1;
    }
    void encoderProgress()
    {
        QFETCH(QByteArray, chunk);
        QFETCH(int, frame);
        QCOMPARE(parseEncoderProgress(chunk), frame);
    }

    void diskOfPartition_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("disk");
        QTest::newRow("usb reader") << "/dev/sdz1" << "/dev/sdz";
        // Two kinds of names: sdz1 loses its digit, whereas here the "p2" goes and the 9 stays,
        // being part of the disk's own name. A disk without a partition comes back unchanged.
        QTest::newRow("sd slot") << "/dev/mmcblk9p2" << "/dev/mmcblk9";
        QTest::newRow("whole disk") << "/dev/sdz" << "/dev/sdz";
    }
    void diskOfPartition()
    {
        QFETCH(QString, device);
        QFETCH(QString, disk);
        QCOMPARE(MiniKorVolumes::diskOf(device), disk);
    }

    // The card's record of its movies' sources, as a damaged or foreign file
    // may hold it: what is kept is read back the same once written again,
    // and no line gives a movie without a name.
    void cardSourcesReadBack_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("kept");
        // A line holds the movie's name on the card, a tab and the text describing its source.
        QTest::newRow("two movies") << QByteArray("take.mov\t/a/take.mp4 1 2\ntake_2.mov\t/b/take.mp4 3 4\n") << 2;
        // Three lines that are dropped: one with nothing before the tab, one without a tab, and
        // one whose name contains a slash and so would point into a folder.
        QTest::newRow("no name, no tab, a folder") << QByteArray("\tx\nplain\nsub/a.mov\ty\n") << 0;
        // The lengths 10 and 4 are given for the zero bytes in the literals. Such names are odd
        // but not empty, so each of the two rows keeps one entry.
        QTest::newRow("zero bytes in a name") << QByteArray("\0\0a.mov\tx\n", 10) << 1;
        QTest::newRow("zero byte first") << QByteArray("\0\tx\n", 4) << 1;
        // Bytes that are not valid UTF-8 cannot be expected back as they were, so the test
        // compares what was read from them, not the bytes.
        QTest::newRow("not UTF-8") << QByteArray("\xff\xfe.mov\t\xcf\xcf\n") << 1;
    }

    void cardSourcesReadBack()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, kept);
        const QHash<QString, QString> sources = parseCardSources(bytes);
        QCOMPARE(sources.size(), kept);
        QVERIFY(!sources.contains(QString()));
        // Hashes are compared and not texts, because a QHash has no fixed order and the lines may
        // be written in another one.
        QCOMPARE(parseCardSources(formatCardSources(sources)), sources);
    }
};

KORVALITE_TEST_MAIN(TestMiniKorFormats)
#include "tst_formats.moc"
