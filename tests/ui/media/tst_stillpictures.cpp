// Still pictures of every depth as the user sees them: a picture made at test
// time (by ImageMagick, or written here where ImageMagick cannot make that
// kind) is dropped on the input view with a quad selected, as a user brings
// media in (or, for the kinds the drop does not take by their name, imported
// with Import Media... and given to the quad), and the colour the media preview, the input view, the preview and
// the output window draw is read back from their buffers and compared with
// ImageMagick's display of the same file. Grey pictures of any depth show
// grey, linear-light pictures (OpenEXR, Radiance) show through the sRGB
// transfer, and a picture keeps its true size.
#include "core/attribute.h"
#include "core/attributekeys.h"
#include "document/document.h"
#include "document/outputmodel.h"
#include "editor/graphicsscene.h"
#include "editor/graphicssceneuv.h"
#include "editor/graphicsview.h"
#include "media/bitmap/bitmaptotexture.h"
#include "media/bitmap/korbitmap.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "media/library/visualdisplayer.h"
#include "media/mediasource.h"
#include "media/visualsource.h"
#include "outputs/output.h"
#include "surfaces/quad.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/documentfixture.h"
#include "tests/support/programstyle.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"
#include "tests/support/viewpicture.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/media/mediapreviewglwidget.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QItemSelectionModel>
#include <QtCore/QMimeData>
#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtCore/QtEndian>
#include <QtGui/QImage>
#include <QtWidgets/QAction>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Bounds for a loaded machine; nothing waits this long when all is well.
const int ToolTimeoutMs = 120000;
const int DrawTimeoutMs = 60000;
// The quad that shows the picture, in normalised stage coordinates (y up).
const double QuadLeft = -0.8, QuadBottom = -0.8, QuadRight = 0.8, QuadTop = 0.8;

// ImageMagick's answer; with whatever status when only the file it writes
// counts (it warns of a TIFF tag its library does not know when it writes
// floats, and says so in its exit status).
QByteArray runTool(const QStringList &arguments, bool anyStatus = false)
{
    QProcess process;
    process.start(QStringLiteral("convert"), arguments);
    if (!process.waitForFinished(ToolTimeoutMs) || process.exitStatus() != QProcess::NormalExit
        || (process.exitCode() != 0 && !anyStatus)) {
        qWarning("convert %s failed: %s", qPrintable(arguments.join(QLatin1Char(' '))),
                 process.readAllStandardError().constData());
        return QByteArray();
    }
    return process.readAllStandardOutput();
}

// A picture as ImageMagick shows it: its size and its 8-bit RGB pixels, top
// row first. Null when ImageMagick does not read it.
// With options (such as -auto-orient), the picture as they make it.
QImage magickDisplay(const QString &path, const QStringList &options = {})
{
    const QByteArray size = runTool(QStringList{path} + options + QStringList{"-format", "%w %h", "info:"});
    const QList<QByteArray> sides = size.split(' ');
    if (sides.size() != 2)
        return QImage();
    const int width = sides.at(0).toInt(), height = sides.at(1).toInt();
    const QByteArray rgb = runTool(QStringList{path} + options + QStringList{"-depth", "8", "rgb:-"});
    if (width < 1 || height < 1 || rgb.size() != width * height * 3)
        return QImage();
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), rgb.constData() + y * width * 3, size_t(width) * 3);
    return image;
}

// A one-channel TIFF of width x height samples of one value, uncompressed,
// little-endian: sampleFormat 1 unsigned, 2 signed, 3 floating point.
// ImageMagick writes signed samples without their sign, so these are written
// here.
template <class Sample>
bool writeGreyTiff(const QString &path, int width, int height, int sampleFormat, Sample value)
{
    const int bits = int(sizeof(Sample)) * 8;
    QByteArray data;
    for (int i = 0; i < width * height; ++i) {
        char bytes[sizeof(Sample)];
        qToLittleEndian<Sample>(value, bytes);
        data.append(bytes, int(sizeof bytes));
    }
    struct Entry { quint16 tag, type; quint32 value; };
    const Entry entries[] = {{256, 3, quint32(width)}, {257, 3, quint32(height)}, {258, 3, quint32(bits)},
        {259, 3, 1}, {262, 3, 1}, {273, 4, 8}, {277, 3, 1}, {278, 3, quint32(height)},
        {279, 4, quint32(data.size())}, {339, 3, quint32(sampleFormat)}};
    QByteArray file("II*\0", 4);
    char word[4];
    qToLittleEndian<quint32>(quint32(8 + data.size()), word);
    file.append(word, 4).append(data);
    qToLittleEndian<quint16>(quint16(sizeof entries / sizeof entries[0]), word);
    file.append(word, 2);
    for (const Entry &entry : entries) {
        char field[12] = {};
        qToLittleEndian<quint16>(entry.tag, field);
        qToLittleEndian<quint16>(entry.type, field + 2);
        qToLittleEndian<quint32>(1, field + 4);
        if (entry.type == 3)
            qToLittleEndian<quint16>(quint16(entry.value), field + 8);
        else
            qToLittleEndian<quint32>(entry.value, field + 8);
        file.append(field, 12);
    }
    file.append(QByteArray(4, '\0'));
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(file) == file.size();
}

// How a row's picture is made: by ImageMagick from its arguments, or as one
// of the TIFFs written here (the kind names the sample type).
bool makePicture(const QString &path, const QString &maker, const QStringList &arguments)
{
    const int width = 64, height = 48;
    // A grey of 0.35 in signed samples, below their zero.
    const double grey = 0.35;
    if (maker == QLatin1String("int16"))
        return writeGreyTiff<qint16>(path, width, height, 2, qint16(std::lround(grey * 65535.0 - 32768.0)));
    if (maker == QLatin1String("int32"))
        return writeGreyTiff<qint32>(path, width, height, 2, qint32(std::lround(grey * 65535.0 - 32768.0) * 65536));
    if (maker == QLatin1String("uint32"))
        return writeGreyTiff<quint32>(path, width, height, 1, quint32(std::llround(0.6 * 4294967295.0)));
    if (maker == QLatin1String("double"))
        return writeGreyTiff<double>(path, width, height, 3, 0.6);
    runTool(arguments + QStringList{path}, true);
    return QFileInfo(path).size() > 0;
}

void dropOn(GraphicsView *view, const QStringList &paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    const QPoint at = view->viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &drop);
}

// What the media preview drew last: its back buffer.
QImage previewPicture(MediaPreviewGLWidget *preview)
{
    preview->updateGL();
    preview->makeCurrent();
    glFinish();
    QImage image(preview->width(), preview->height(), QImage::Format_RGBA8888);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, preview->width(), preview->height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    return image.mirrored().convertToFormat(QImage::Format_RGB32);
}

bool near(QRgb shown, QRgb expected, int tolerance)
{
    return std::abs(qRed(shown) - qRed(expected)) <= tolerance && std::abs(qGreen(shown) - qGreen(expected)) <= tolerance
        && std::abs(qBlue(shown) - qBlue(expected)) <= tolerance;
}

QString describe(QRgb colour)
{
    return QStringLiteral("%1,%2,%3").arg(qRed(colour)).arg(qGreen(colour)).arg(qBlue(colour));
}

// A JPEG of six blocks of colour, 120 x 80, made by ImageMagick at the best
// quality and without chroma subsampling (each block's inside keeps its
// colour), with an Exif block that gives its orientation put after the start
// of image: a TIFF header in the byte order asked for and a directory of the
// one field, as cameras write it. ImageMagick writes no Exif block of its own.
bool writeTurnedJpeg(const QString &path, int orientation, bool bigEndian)
{
    const QString plain = path + QStringLiteral(".plain.jpg");
    runTool({"-size", "40x40", "xc:#d02010", "xc:#10c040", "xc:#2040e0", "+append", "(", "-size", "40x40",
        "xc:#e0d020", "xc:#c020c0", "xc:#20d0d0", "+append", ")", "-append", "-quality", "100", "-sampling-factor",
        "1x1", plain});
    QFile in(plain);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray jpeg = in.readAll();
    if (!jpeg.startsWith("\xff\xd8"))
        return false;
    QByteArray tiff(bigEndian ? "MM" : "II");
    char bytes[4];
    const auto add16 = [&](quint16 value) {
        bigEndian ? qToBigEndian<quint16>(value, bytes) : qToLittleEndian<quint16>(value, bytes);
        tiff.append(bytes, 2);
    };
    const auto add32 = [&](quint32 value) {
        bigEndian ? qToBigEndian<quint32>(value, bytes) : qToLittleEndian<quint32>(value, bytes);
        tiff.append(bytes, 4);
    };
    add16(42);
    add32(8);     // the first directory
    add16(1);     // of one field: orientation, a SHORT
    add16(274);
    add16(3);
    add32(1);
    add16(quint16(orientation));
    add16(0);
    add32(0);     // no next directory
    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xff\xe1", 2);
    qToBigEndian<quint16>(quint16(body.size() + 2), bytes);
    segment.append(bytes, 2).append(body);
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(jpeg.left(2) + segment + jpeg.mid(2)) == jpeg.size() + segment.size();
}

// The largest difference of any channel between a decoded 8-bit bitmap and
// a picture of ImageMagick's; -1 when the sizes or codes differ.
int largestDifference(const KorBitmap &bitmap, const QImage &expected)
{
    if (bitmap.width != expected.width() || bitmap.height != expected.height()
        || (bitmap.format != KorBitmap::BGR888 && bitmap.format != KorBitmap::BGRA8888))
        return -1;
    const int step = KorBitmap::bytesPerPixel(bitmap.format);
    int largest = 0;
    for (int y = 0; y < bitmap.height; ++y) {
        const std::uint8_t *row = bitmap.planes[0].data + std::size_t(y) * std::size_t(bitmap.planes[0].bytesPerRow);
        for (int x = 0; x < bitmap.width; ++x) {
            const QRgb want = expected.pixel(x, y);
            largest = std::max({largest, std::abs(row[x * step + 2] - qRed(want)),
                                std::abs(row[x * step + 1] - qGreen(want)), std::abs(row[x * step] - qBlue(want))});
        }
    }
    return largest;
}

int attributeInt(KVVisual *visual, const char *key)
{
    const std::shared_ptr<MediaSource> source = visual->source();
    if (!source)
        return -1;
    auto attribute = std::dynamic_pointer_cast<AttributeT<int, NA_INT>>(source->attributeAt(key));
    return attribute ? attribute->value() : -1;
}

} // namespace

class TestStillPictures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        useProgramStyle();
        // The frame convertors the application object installs at start-up.
        installMediaServices();
        QVERIFY(m_dir.isValid());
    }

    void init() { QSettings().clear(); }

    void drawnAsImageMagickShowsIt_data();
    void drawnAsImageMagickShowsIt();

    void turnedAsItWasShot_data();
    void turnedAsItWasShot();

private:
    // The window shown with its output, a quad over most of the stage
    // selected and the picture brought in as a user brings media in: dropped
    // on the input view, or (imported) with Import Media... and given to the
    // quad. The quad shows the picture; nothing stays selected, since the
    // views mark a selected surface.
    static void showOnQuad(MainWindow &window, const QString &path, bool imported, Output **output,
                           KVVisual **shown);

    QTemporaryDir m_dir;
};

void TestStillPictures::showOnQuad(MainWindow &window, const QString &path, bool imported, Output **output,
                                   KVVisual **shown)
{
    window.setGeometry(0, 0, 1280, 800);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Document *document = window.document();
    QCOMPARE(window.outputViews().size(), size_t(1));
    *output = document->outputModel()->outputs().first();
    (*output)->setActive(true);
    QVERIFY((*output)->desktopWindow());
    QVERIFY(QTest::qWaitForWindowExposed((*output)->desktopWindow()));

    auto *quad = new Quad(QString());
    quad->setPositions(rectangle(QuadLeft, QuadBottom, QuadRight, QuadTop));
    quad->setPosition(quad->center(false));
    const int row = insertSurface(*document, quad, QStringLiteral("Picture"));
    document->selectionModel()->select(document->index(row, 0), QItemSelectionModel::ClearAndSelect);
    KVVisual *visual = nullptr;
    if (imported) {
        DialogResponder responder;
        responder.queue(QStringList{path});
        QAction *import = nullptr;
        for (QAction *action : window.findChildren<QAction *>())
            if (action->text() == QLatin1String("Import Media..."))
                import = action;
        QVERIFY(import);
        import->trigger();
        QCOMPARE(responder.unexpected, 0);
        visual = document->mediaModel()->visualByUrl(path);
        QVERIFY2(visual, "the picture was not imported");
        window.assignVisualToSelectedSurfaces(visual->id());
    } else {
        dropOn(window.uvView(), {path});
        visual = document->mediaModel()->visualByUrl(path);
        QVERIFY2(visual, "the dropped picture was not imported");
    }
    QCOMPARE(document->surfaceAt(row)->visualId(), visual->id());
    document->selectionModel()->clearSelection();
    QTRY_VERIFY_WITH_TIMEOUT(window.uvScene()->editedVisualDisplayer()->currentVisual() == visual, DrawTimeoutMs);
    *shown = visual;
}

void TestStillPictures::drawnAsImageMagickShowsIt_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("maker");       // "magick", or the sample type of a TIFF written here
    QTest::addColumn<QStringList>("arguments"); // ImageMagick's, before the file
    QTest::addColumn<QString>("oracle");      // the file ImageMagick's display of is expected
    QTest::addColumn<int>("tolerance");
    QTest::addColumn<bool>("imported");       // with Import Media..., not dropped

    const QStringList grey{"-size", "64x48", "xc:gray(60%)", "-colorspace", "Gray"};
    const QStringList colour{"-size", "64x48", "xc:rgb(20%,5%,80%)"};
    const auto row = [](const char *title, const QString &name, const QString &maker, const QStringList &arguments,
                         const QString &oracle, int tolerance) {
        // The drop takes the suffixes of the program's kinds of media; the
        // other pictures the reader reads come in through the import.
        const QString suffix = QFileInfo(name).suffix();
        const bool imported = suffix == QLatin1String("hdr") || suffix == QLatin1String("dds");
        QTest::newRow(title) << name << maker << arguments << (oracle.isEmpty() ? name : oracle) << tolerance
                             << imported;
    };
    // The drawing rounds where ImageMagick's 16-bit quantum truncates: one
    // level apart at most.
    row("8-bit grey png", "grey8.png", "magick", grey + QStringList{"-depth", "8"}, QString(), 1);
    row("16-bit grey png", "grey16.png", "magick", grey + QStringList{"-depth", "16"}, QString(), 1);
    row("32-bit float grey tiff", "greyf32.tiff", "magick",
        grey + QStringList{"-depth", "32", "-define", "quantum:format=floating-point"}, QString(), 1);
    row("16-bit signed grey tiff", "greyi16.tiff", "int16", {}, QString(), 1);
    // ImageMagick reads 32-bit signed samples as unsigned ones: the same grey
    // in 16-bit signed samples stands for its display.
    row("32-bit signed grey tiff", "greyi32.tiff", "int32", {}, "greyi16.tiff", 1);
    row("32-bit unsigned grey tiff", "greyu32.tiff", "uint32", {}, QString(), 1);
    row("64-bit float grey tiff", "greyf64.tiff", "double", {}, QString(), 1);
    // ImageMagick's sRGB transfer goes through 16-bit tables: two levels.
    row("OpenEXR half float colour", "linear.exr", "magick", colour, QString(), 2);
    row("OpenEXR colour and alpha", "linearalpha.exr", "magick",
        colour + QStringList{"-alpha", "on", "-define", "exr:color-type=RGBA"}, QString(), 2);
    row("Radiance HDR colour", "linear.hdr", "magick", colour, QString(), 2);
    // DXT1 blocks hold two colours and their blends, which decoders round
    // their own ways.
    row("DXT1 DDS of partial blocks", "odd.dds", "magick",
        {"-size", "161x101", "xc:rgb(200,40,90)", "-define", "dds:compression=dxt1"}, QString(), 4);
    row("DXT5 DDS of partial blocks", "odd5.dds", "magick",
        {"-size", "161x101", "xc:rgb(30,160,220)", "-define", "dds:compression=dxt5"}, QString(), 4);
    row("tif suffix", "colour.tif", "magick", colour, QString(), 1);
    row("webp suffix", "colour.webp", "magick", colour + QStringList{"-define", "webp:lossless=true"}, QString(), 1);
    // Bitmaps as ImageMagick writes them (the 124-byte header), which the
    // reader's second decoder reads.
    row("Windows bitmap", "colour.bmp", "magick", colour + QStringList{"-type", "TrueColor"}, QString(), 1);
    row("16-bit 565 Windows bitmap", "colour565.bmp", "magick",
        colour + QStringList{"-type", "TrueColor", "-define", "bmp:subtype=RGB565"}, QString(), 1);
}

void TestStillPictures::drawnAsImageMagickShowsIt()
{
    QFETCH(QString, name);
    QFETCH(QString, maker);
    QFETCH(QStringList, arguments);
    QFETCH(QString, oracle);
    QFETCH(int, tolerance);
    QFETCH(bool, imported);

    const QString path = m_dir.filePath(name);
    QFile::remove(path);
    QVERIFY2(makePicture(path, maker, arguments), qPrintable(path));
    const QString oraclePath = m_dir.filePath(oracle);
    if (oracle != name) {
        // The stand-in is a picture of another row, made here too when this
        // row runs alone.
        QVERIFY(makePicture(oraclePath, QStringLiteral("int16"), {}));
    }
    const QImage expectedPicture = magickDisplay(oraclePath);
    QVERIFY2(!expectedPicture.isNull(), qPrintable(oraclePath));
    const QImage ownSize = magickDisplay(path);
    QVERIFY(!ownSize.isNull());
    const QRgb expected = expectedPicture.pixel(expectedPicture.width() / 2, expectedPicture.height() / 2);

    MainWindow window;
    Output *output = nullptr;
    KVVisual *visual = nullptr;
    showOnQuad(window, path, imported, &output, &visual);
    if (QTest::currentTestFailed())
        return;
    GraphicsView *outputView = window.outputViews().front();
    QCOMPARE(attributeInt(visual, AttributeKeys::WIDTH), ownSize.width());
    QCOMPARE(attributeInt(visual, AttributeKeys::HEIGHT), ownSize.height());

    // Every view that draws the picture draws ImageMagick's colour.
    const QPointF middle = window.positionScene()->mapFromNormalized(QPointF(0.0, 0.0));
    const auto previewColour = [&] {
        const QImage shown = shownPicture(window.previewView());
        return shown.pixel(window.previewView()->mapFromScene(middle));
    };
    const auto outputColour = [&] {
        const QImage shown = shownPicture(outputView);
        return shown.pixel(shown.rect().center());
    };
    const auto inputColour = [&] {
        const QRectF stage = window.uvScene()->stageRect(true);
        const QImage shown = shownPicture(window.uvView());
        return shown.pixel(window.uvView()->mapFromScene(stage.center()));
    };
    const auto mediaPreviewColour = [&] {
        const QImage shown = previewPicture(window.mediaPreview());
        return shown.pixel(shown.rect().center());
    };
    const QString want = describe(expected);
    QTRY_VERIFY2_WITH_TIMEOUT(near(outputColour(), expected, tolerance),
                              qPrintable(QStringLiteral("output %1, ImageMagick %2").arg(describe(outputColour()), want)),
                              DrawTimeoutMs);
    QTRY_VERIFY2_WITH_TIMEOUT(near(previewColour(), expected, tolerance),
                              qPrintable(QStringLiteral("preview %1, ImageMagick %2").arg(describe(previewColour()), want)),
                              DrawTimeoutMs);
    QTRY_VERIFY2_WITH_TIMEOUT(near(inputColour(), expected, tolerance),
                              qPrintable(QStringLiteral("input view %1, ImageMagick %2").arg(describe(inputColour()), want)),
                              DrawTimeoutMs);
    QTRY_VERIFY2_WITH_TIMEOUT(near(mediaPreviewColour(), expected, tolerance),
                              qPrintable(QStringLiteral("media preview %1, ImageMagick %2")
                                             .arg(describe(mediaPreviewColour()), want)),
                              DrawTimeoutMs);
    TestArtifacts::saveScreen(QStringLiteral("still-picture-") + QFileInfo(name).completeBaseName() + QLatin1Char('-')
                              + QFileInfo(name).suffix());
    output->setActive(false);
}

// A photo is shown the way it was shot: its Exif orientation turns or
// mirrors it and gives its size, as ImageMagick's -auto-orient shows it. Its
// six blocks of colour tell all eight orientations apart.
void TestStillPictures::turnedAsItWasShot_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<bool>("imported");
    const char *const names[] = {"1 as stored", "2 mirrored left to right", "3 half turn", "4 mirrored top to bottom",
        "5 mirrored along the main diagonal", "6 quarter turn clockwise (a phone held upright)",
        "7 mirrored along the other diagonal", "8 quarter turn anticlockwise"};
    // Dropped and imported in turn.
    for (int orientation = 1; orientation <= 8; ++orientation)
        QTest::newRow(names[orientation - 1]) << orientation << false << (orientation % 2 == 0);
    QTest::newRow("6 in a big-endian Exif block") << 6 << true << false;
}

void TestStillPictures::turnedAsItWasShot()
{
    QFETCH(int, orientation);
    QFETCH(bool, bigEndian);
    QFETCH(bool, imported);
    const QString path =
        m_dir.filePath(QStringLiteral("turned%1%2.jpg").arg(orientation).arg(bigEndian ? "mm" : "ii"));
    QVERIFY(writeTurnedJpeg(path, orientation, bigEndian));
    const QImage expected = magickDisplay(path, {QStringLiteral("-auto-orient")});
    QVERIFY2(!expected.isNull(), qPrintable(path));
    QCOMPARE(expected.size(), orientation >= 5 ? QSize(80, 120) : QSize(120, 80));

    MainWindow window;
    Output *output = nullptr;
    KVVisual *visual = nullptr;
    showOnQuad(window, path, imported, &output, &visual);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(attributeInt(visual, AttributeKeys::WIDTH), expected.width());
    QCOMPARE(attributeInt(visual, AttributeKeys::HEIGHT), expected.height());
    // The decoded picture is ImageMagick's, pixel for pixel: both decode with
    // the system's libjpeg.
    auto *source = dynamic_cast<VisualSource *>(visual->source().get());
    QVERIFY(source && source->currentBitmap());
    QCOMPARE(largestDifference(*source->currentBitmap(), expected), 0);
    // The input view's stage takes the picture's shape.
    const QRectF stage = window.uvScene()->stageRect(true);
    QVERIFY2(std::abs(stage.width() / stage.height() - double(expected.width()) / expected.height()) < 1e-6,
             qPrintable(QStringLiteral("input stage %1 x %2").arg(stage.width()).arg(stage.height())));

    // The output and the preview draw every block where ImageMagick shows it:
    // the middle of each, mapped onto the quad. Inside a block the colour is
    // the block's; the sampling between texels leaves a level or two.
    GraphicsView *outputView = window.outputViews().front();
    const int tolerance = 2;
    const int columns = expected.width() / 40, rows = expected.height() / 40;
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < columns; ++i) {
            const double u = (i + 0.5) / columns, v = (j + 0.5) / rows;
            const QRgb want = expected.pixel(int(u * expected.width()), int(v * expected.height()));
            const QPointF at = window.positionScene()->mapFromNormalized(
                QPointF(QuadLeft + u * (QuadRight - QuadLeft), QuadTop - v * (QuadTop - QuadBottom)));
            const auto shownBy = [&at](GraphicsView *view) { return shownPicture(view).pixel(view->mapFromScene(at)); };
            const QString where = QStringLiteral("block %1,%2: ImageMagick %3").arg(i).arg(j).arg(describe(want));
            QTRY_VERIFY2_WITH_TIMEOUT(near(shownBy(outputView), want, tolerance),
                                      qPrintable(where + QStringLiteral(", output ") + describe(shownBy(outputView))),
                                      DrawTimeoutMs);
            QTRY_VERIFY2_WITH_TIMEOUT(
                near(shownBy(window.previewView()), want, tolerance),
                qPrintable(where + QStringLiteral(", preview ") + describe(shownBy(window.previewView()))),
                DrawTimeoutMs);
        }
    }
    TestArtifacts::saveScreen(QStringLiteral("still-picture-turned-%1%2").arg(orientation).arg(bigEndian ? "-mm" : ""));
    output->setActive(false);
}

KORVALITE_TEST_MAIN(TestStillPictures)
#include "tst_stillpictures.moc"
