/*
 * Runs the still-image sources, FreeImageSource and QImageSource, against small pictures written
 * into a temporary directory, and checks pixel codes, bytes, attributes and life cycle. A source
 * is built on a path, started, acquired by its users, asked for its bitmap or texture, then
 * released or stopped. The handler installed before the first test counts the hand-overs instead
 * of drawing, and its counts go back to zero before each test run. One group of tests takes
 * ImageMagick's convert program as its reference, so that program must be on the search path.
 */
#include "core/attributecontainer.h"
#include "core/attributekeys.h"
#include "core/installable.h"
#include "media/bitmap/bitmaptotexture.h"
#include "media/bitmap/korbitmap.h"
#include "media/imagesources.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QDataStream>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using boost::posix_time::ptime;

namespace {

// A convertor that counts what the hand-over asks of it instead of touching GL.
struct UploadCounts
{
    int convertors = 0;
    int inits = 0;
    int uploads = 0;
};

// Holds a pointer into the handler's counts, not counts of its own, so the totals stay readable
// whatever becomes of the convertor. The handler therefore has to outlive its convertors.
class CountingConvertor : public BitmapToTextureConvertor
{
public:
    explicit CountingConvertor(UploadCounts *counts) : m_counts(counts) {}

    // Makes a texture that carries just the picture's size and the name 42, by which
    // stillImageUploadsOnce knows that it came from here. Counted apart from upload, since a still
    // image is expected to pass through init alone.
    bool init(const KorBitmap &bitmap) override
    {
        ++m_counts->inits;
        // A new object for each init, so a second hand-over shows as a different pointer even when
        // size and name are the same.
        m_texture = std::make_shared<Texture>();
        m_texture->name = 42;
        m_texture->width = unsigned(bitmap.width);
        m_texture->height = unsigned(bitmap.height);
        return true;
    }
    bool upload(const KorBitmap &) override
    {
        ++m_counts->uploads;
        return true;
    }
    // Null until init has run.
    std::shared_ptr<Texture> texture() override { return m_texture; }

private:
    UploadCounts *m_counts;
    std::shared_ptr<Texture> m_texture;
};

class CountingHandler : public BitmapToTextureHandler
{
public:
    bool supportsPlanarYuv() override { return false; }
    using BitmapToTextureHandler::createConvertor;
    // The using declaration above keeps any other base overloads of createConvertor visible, which
    // this override would otherwise hide. The argument is ignored: one kind of convertor serves
    // all requests.
    BitmapToTextureConvertor *createConvertor(int) override
    {
        ++counts.convertors;
        return new CountingConvertor(&counts);
    }
    // Contains the codes that freeImagePixelCodes expects (10, 11, 12, 14 and 15) and the 7 of the
    // plain 24-bit picture, so this list gives no reason to replace them.
    std::vector<int> acceptedPixelFormats() override { return {6, 7, 8, 9, 10, 11, 12, 14, 15}; }

    UploadCounts counts;
};

// The key must name an attribute held as a string: for any other type the cast gives null, and the
// result is used at once.
std::string stringValue(AttributeContainer &container, const char *key)
{
    return std::dynamic_pointer_cast<AttributeT<std::string, NA_STRING>>(container.attributeAt(key))->value();
}

int intValue(AttributeContainer &container, const char *key)
{
    return std::dynamic_pointer_cast<AttributeT<int, NA_INT>>(container.attributeAt(key))->value();
}

// Steps by the plane's bytesPerRow, since a row may be padded: two 24-bit pixels use 6 bytes, but
// the next row may start later. The bytes are copied, so the result stays valid after the bitmap
// is gone. The count must not exceed one row.
QByteArray rowBytes(const KorBitmap &bitmap, int row, int count)
{
    return QByteArray(reinterpret_cast<const char *>(bitmap.planes[0].data + row * bitmap.planes[0].bytesPerRow),
                      count);
}

// A portable float map: "PF" colour or "Pf" grey, little-endian floats, rows
// stored bottom row first.
void writePfm(const QString &path, bool colour, const std::vector<float> &bottomUp, int width, int height)
{
    // Closed, and so flushed, when the function returns, which lets the caller open the path
    // straight away. A failed QVERIFY here leaves this helper only; the calling test runs on,
    // already marked as failed.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // For a 2 x 2 colour map the header is "PF", "2 2" and "-1.0" on three lines, and 12 floats or
    // 48 bytes follow. The minus sign of the scale is what marks the floats as little-endian.
    file.write(QStringLiteral("%1\n%2 %3\n-1.0\n").arg(colour ? "PF" : "Pf").arg(width).arg(height).toLatin1());
    file.write(reinterpret_cast<const char *>(bottomUp.data()), qint64(bottomUp.size() * sizeof(float)));
}

// ImageMagick's display of a picture: its 8-bit RGB pixels, top row first;
// null when it does not read the file.
QImage magickDisplay(const QString &file)
{
    // Two runs are needed because the raw "rgb:" output has no header: the first asks for the
    // sides only, the second for the pixels.
    QProcess size;
    size.start(QStringLiteral("convert"), {QStringLiteral("-ping"), file, QStringLiteral("-format"),
        QStringLiteral("%w %h"), QStringLiteral("info:")});
    // False also when the program cannot be started or takes longer than two minutes, so both
    // cases end in a null image.
    if (!size.waitForFinished(120000) || size.exitCode() != 0)
        return QImage();
    const QList<QByteArray> sides = size.readAllStandardOutput().split(' ');
    QProcess pixels;
    pixels.start(QStringLiteral("convert"), {file, QStringLiteral("-depth"), QStringLiteral("8"), QStringLiteral("rgb:-")});
    if (sides.size() != 2 || !pixels.waitForFinished(120000) || pixels.exitCode() != 0)
        return QImage();
    const int width = sides.at(0).toInt(), height = sides.at(1).toInt();
    const QByteArray rgb = pixels.readAllStandardOutput();
    // The byte count has to fit the sides exactly, or the copy below would read past the data: 161
    // x 101 pixels need 48783 bytes.
    if (width < 1 || height < 1 || rgb.size() != width * height * 3)
        return QImage();
    QImage image(width, height, QImage::Format_RGB888);
    // Copied row by row because QImage pads scan lines to 4 bytes while the raw data is packed:
    // 161 pixels take 483 bytes in the data but 484 in the image.
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), rgb.constData() + y * width * 3, std::size_t(width) * 3);
    return image;
}

// ImageMagick warns of a TIFF tag its library does not know when it writes
// floats, and says so in its exit status: the file is what counts.
bool makeWithImageMagick(const QStringList &arguments, const QString &file)
{
    // The file name goes last, where convert expects its output, and its extension picks the
    // format written. A crash, a timeout or an empty file counts as failure; a non-zero exit code
    // alone does not.
    QProcess convert;
    convert.start(QStringLiteral("convert"), arguments + QStringList{file});
    return convert.waitForFinished(120000) && convert.exitStatus() == QProcess::NormalExit && QFileInfo(file).size() > 0;
}

} // namespace

// Qt Test runs the slots in the order of their declaration. A slot ending in _data fills the rows
// for the slot of the same name, initTestCase runs once at the start, and init runs before each
// row.
class TestImages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void freeImage24BitPngTopRowFirst();
    void freeImagePixelCodes_data();
    void freeImagePixelCodes();
    void freeImageReplacementFormats_data();
    void freeImageReplacementFormats();
    void freeImageShowsWhatImageMagickShows_data();
    void freeImageShowsWhatImageMagickShows();
    void freeImageRefusesMissingEmptyAndUnknownFiles_data();
    void freeImageRefusesMissingEmptyAndUnknownFiles();
    void qImageSourceOpensAsArgb32();
    void qImageSourceOpensResources();
    void qImageSourceTellsOpaquePictures_data();
    void qImageSourceTellsOpaquePictures();
    void corruptFile();
    void stillImageUploadsOnce_data();
    void stillImageUploadsOnce();
    void closeWhileActiveDropsTheFrame_data();
    void closeWhileActiveDropsTheFrame();
    void snapshots_data();
    void snapshots();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Red, green / blue, (10, 20, 30): known colours, row 0 at the top.
    QString write2x2(const QString &name, QImage::Format format);

    // Shared by all tests and removed with the test object. Rows that reuse a name, such as
    // "still.png", overwrite the earlier file.
    QTemporaryDir m_dir;
    CountingHandler m_handler;
};

void TestImages::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The handler is installed by address. As a member of the test object it lives through all the
    // tests that reach it.
    CFInstallable<BitmapToTextureHandler>::install(&m_handler);
}

void TestImages::init()
{
    // Qt Test calls this before each data row too, so a test can compare exact counts whatever ran
    // earlier.
    m_handler.counts = UploadCounts();
}

// Draws in 32 bits first and converts afterwards, so grey, palette and 16-bit files all derive
// from the same four colours. Returns an empty string when the file cannot be saved.
QString TestImages::write2x2(const QString &name, QImage::Format format)
{
    QImage image(2, 2, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgb(255, 0, 0));
    image.setPixel(1, 0, qRgb(0, 255, 0));
    image.setPixel(0, 1, qRgb(0, 0, 255));
    image.setPixel(1, 1, qRgb(10, 20, 30));
    const QString file = path(name);
    if (!image.convertToFormat(format).save(file, "PNG"))
        return QString();
    return file;
}

void TestImages::freeImage24BitPngTopRowFirst()
{
    const QString file = write2x2("rgb24.png", QImage::Format_RGB888);
    FreeImageSource source(file.toStdString());
    QVERIFY(source.start());

    KorBitmap *bitmap = source.currentBitmap();
    QVERIFY(bitmap);
    QCOMPARE(bitmap->format, 7);
    QCOMPARE(bitmap->width, 2);
    QCOMPARE(bitmap->height, 2);
    // BGR bytes; FreeImage's bottom-up scan lines are turned over.
    QCOMPARE(rowBytes(*bitmap, 0, 6), QByteArray("\x00\x00\xff\x00\xff\x00", 6));
    // Blue is ff 00 00 in BGR order, and (10, 20, 30) becomes 1e 14 0a. Four different colours
    // make a flipped, mirrored or channel-swapped picture fail.
    QCOMPARE(rowBytes(*bitmap, 1, 6), QByteArray("\xff\x00\x00\x1e\x14\x0a", 6));

    QCOMPARE(intValue(source, AttributeKeys::WIDTH), 2);
    QCOMPARE(intValue(source, AttributeKeys::HEIGHT), 2);
    QCOMPARE(stringValue(source, AttributeKeys::FORMAT), std::string("Portable Network Graphics"));
    QCOMPARE(stringValue(source, AttributeKeys::PLAYER_NAME), std::string("FreeImage"));
    QCOMPARE(stringValue(source, AttributeKeys::VISUAL_TYPE), std::string("Image"));
    QCOMPARE(stringValue(source, AttributeKeys::NAME), std::string("rgb24.png"));
    // Counts whole rows with their padding, hence bytesPerRow and not 2 x 3 bytes.
    QCOMPARE(source.memorySize(), std::int64_t(2) * bitmap->planes[0].bytesPerRow);
}

void TestImages::freeImagePixelCodes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("qtFormat"); // -1: a float map written by hand
    QTest::addColumn<bool>("convertToRgba32");
    QTest::addColumn<int>("code");

    QTest::newRow("32-bit png") << "argb.png" << int(QImage::Format_ARGB32) << false << 10;
    // Grey and palette pictures of 8 bits are expected to be widened to the same code as 32-bit
    // ones.
    QTest::newRow("8-bit grey png") << "grey8.png" << int(QImage::Format_Grayscale8) << false << 10;
    QTest::newRow("8-bit palette png") << "indexed.png" << int(QImage::Format_Indexed8) << false << 10;
    QTest::newRow("16-bit grey png") << "grey16.png" << int(QImage::Format_Grayscale16) << false << 11;
    QTest::newRow("16-bit rgba png") << "rgba64.png" << int(QImage::Format_RGBA64) << false << 15;
    // Without the conversion this same picture gives code 7, as freeImage24BitPngTopRowFirst
    // checks.
    QTest::newRow("24-bit png converted to rgba32") << "rgb24.png" << int(QImage::Format_RGB888) << true << 10;
    QTest::newRow("float grey map") << "grey.pfm" << -1 << false << 12;
    // Any negative format takes the hand-written path; -2 asks for three channels where -1 asks
    // for one.
    QTest::newRow("float rgb map") << "rgb.pfm" << -2 << false << 14;
}

void TestImages::freeImagePixelCodes()
{
    QFETCH(QString, name);
    QFETCH(int, qtFormat);
    QFETCH(bool, convertToRgba32);
    QFETCH(int, code);

    QString file;
    if (qtFormat >= 0) {
        file = write2x2(name, QImage::Format(qtFormat));
    } else {
        file = path(name);
        // Both rows (1, 0) in every channel: the row order of float maps is
        // the reader's business, the PNG cases pin ours.
        const int channels = qtFormat == -2 ? 3 : 1;
        // One value per channel and pixel: with three channels this becomes 1 1 1 0 0 0 for each
        // of the two rows, a white pixel and then a black one.
        std::vector<float> values;
        for (float v : {1.0f, 0.0f, 1.0f, 0.0f})
            values.insert(values.end(), std::size_t(channels), v);
        writePfm(file, channels == 3, values, 2, 2);
    }
    QVERIFY(!file.isEmpty());

    FreeImageSource source(file.toStdString());
    // Set before start, because the picture is already decoded when start returns.
    std::dynamic_pointer_cast<AttributeT<bool, NA_BOOL>>(source.attributeAt(AttributeKeys::CONVERT_TO_RGBA_32))
        ->setValue(convertToRgba32);
    QVERIFY(source.start());
    KorBitmap *bitmap = source.currentBitmap();
    QVERIFY(bitmap);
    QCOMPARE(bitmap->format, code);
    QCOMPARE(bitmap->width, 2);
    QCOMPARE(bitmap->height, 2);

    // Row 0 is the top of the picture whatever the depth.
    if (code == 10) {
        const QByteArray top = rowBytes(*bitmap, 0, 8);
        // The red corner has turned into some grey whose level is up to Qt's conversion, so only
        // the equality of the first two channels is checked.
        if (qtFormat == int(QImage::Format_Grayscale8)) {
            QCOMPARE(top.at(0), top.at(1)); // grey
        } else {
            QCOMPARE(top.left(3), QByteArray("\x00\x00\xff", 3)); // red, BGRA
            QCOMPARE(quint8(top.at(3)), quint8(0xff));
        }
    } else if (code == 11) {
        // Qt's own reading of the file's top-left sample, in native order.
        const QImage reread = QImage(file).convertToFormat(QImage::Format_Grayscale16);
        // Copied out with memcpy because the plane is a plain byte pointer, which should not be
        // read through a pointer to a wider type.
        quint16 first;
        std::memcpy(&first, bitmap->planes[0].data, 2);
        QCOMPARE(first, reinterpret_cast<const quint16 *>(reread.constScanLine(0))[0]);
        // The greys of red and blue differ, so this makes sure that the comparison above really
        // tells the top row from the bottom one.
        QVERIFY(first != reinterpret_cast<const quint16 *>(reread.constScanLine(1))[0]);
    } else if (code == 12 || code == 14) {
        float first;
        std::memcpy(&first, bitmap->planes[0].data, 4);
        // The left pixel is 1 in both rows, so this holds whichever row the reader puts first.
        QCOMPARE(first, 1.0f);
    } else if (code == 15) {
        // A pixel is four floats, 16 bytes, in the order red, green, blue, alpha. Full red and
        // full alpha from the 16-bit file must arrive as 1.0.
        float rgba[4];
        std::memcpy(rgba, bitmap->planes[0].data, 16);
        QCOMPARE(rgba[0], 1.0f);
        QCOMPARE(rgba[1], 0.0f);
        QCOMPARE(rgba[3], 1.0f);
    }
}

// The decoder gives way to the formats the installed handler takes.
void TestImages::freeImageReplacementFormats_data()
{
    QTest::addColumn<int>("qtFormat");
    QTest::addColumn<QVector<int>>("accepted");
    QTest::addColumn<int>("code");
    // The top-left pixel is red, so its bytes give away the channel order: ff 00 00 is RGB, 00 00
    // ff is BGR, and ff ff 00 00 is ARGB with the alpha first.
    QTest::addColumn<QByteArray>("topLeft");

    // An empty list sets no limit, so the 24-bit picture keeps its own code 7.
    QTest::newRow("all accepted") << int(QImage::Format_RGB888) << QVector<int>{} << 7
                                  << QByteArray("\x00\x00\xff", 3);
    QTest::newRow("24-bit as RGB") << int(QImage::Format_RGB888) << QVector<int>{6} << 6
                                   << QByteArray("\xff\x00\x00", 3);
    // Both listed formats could take the picture; the row pins that 9 is chosen over 8.
    QTest::newRow("32-bit as ARGB") << int(QImage::Format_ARGB32) << QVector<int>{9, 8} << 9
                                    << QByteArray("\xff\xff\x00\x00", 4);
    QTest::newRow("32-bit as RGBA") << int(QImage::Format_ARGB32) << QVector<int>{8} << 8
                                    << QByteArray("\xff\x00\x00\xff", 4);
    // Code 2 is no replacement for a 24-bit picture. Loading must still succeed, with the pixels
    // left as they were.
    QTest::newRow("no replacement keeps the image") << int(QImage::Format_RGB888) << QVector<int>{2} << 7
                                                    << QByteArray("\x00\x00\xff", 3);
}

void TestImages::freeImageReplacementFormats()
{
    QFETCH(int, qtFormat);
    QFETCH(QVector<int>, accepted);
    QFETCH(int, code);
    QFETCH(QByteArray, topLeft);

    // Each row gets a file of its own, named after its tag: "24-bit as RGB" gives
    // "replace24-bit_as_RGB.png".
    const QString file = write2x2(QStringLiteral("replace%1.png").arg(QTest::currentDataTag()).replace(' ', '_'),
                                  QImage::Format(qtFormat));
    FreeImageSource source(file.toStdString());
    // Has to come before start, which settles the format of the bitmap.
    source.setAcceptedPixelFormats(std::vector<int>(accepted.begin(), accepted.end()));
    QVERIFY(source.start());
    KorBitmap *bitmap = source.currentBitmap();
    QVERIFY(bitmap);
    QCOMPARE(bitmap->format, code);
    QCOMPARE(rowBytes(*bitmap, 0, topLeft.size()), topLeft);
}

// Whole pictures against ImageMagick's display of them, pixel by pixel, at
// their true size: 32-bit BGRA as the picture is shown ("Convert to RGBA32",
// the conversion the export uses), so linear light through the sRGB transfer,
// float and integer greys on the display's scale, and block-compressed
// surfaces whose sides are not whole blocks with their last columns and rows.
void TestImages::freeImageShowsWhatImageMagickShows_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("arguments"); // ImageMagick's, before the file
    QTest::addColumn<int>("tolerance");          // largest difference of a channel
    QTest::addColumn<double>("meanTolerance");   // of the mean difference

    // A vertical colour gradient screened with a sideways one, so the picture changes along both
    // axes and a flip or shift shows. The "!" forces the turned 101 x 161 gradient back to 161 x
    // 101 whatever its proportions. The parentheses need no escaping, as no shell is involved.
    const QStringList colours{"-size", "161x101", "gradient:#d02010-#1040e0", "(", "-size", "161x101",
        "gradient:#00000000-#ffffffff", "-rotate", "90", "-resize", "161x101!", ")", "-compose", "screen",
        "-composite"};
    // ImageMagick's gradient runs from top to bottom, so it is turned on its side and stretched
    // back to 256 columns to run from left to right.
    const QStringList ramp{"-size", "256x16", "gradient:black-white", "-rotate", "90", "-resize", "256x16!"};
    // ImageMagick's display of linear light is two levels off at most above
    // a linear 0.06 (sRGB 70), and loses the darkest levels below (0 for a
    // linear 0.0029, whose sRGB value is 9.65): the ramp stays above.
    const QStringList lightRamp{"-size", "256x16", "gradient:gray(30%)-white", "-rotate", "90", "-resize", "256x16!"};
    QTest::newRow("OpenEXR ramp") << "ramp.exr" << lightRamp << 2 << 0.5;
    QTest::newRow("OpenEXR colours") << "colours.exr" << colours << 2 << 0.5;
    QTest::newRow("Radiance HDR colours") << "colours.hdr" << colours << 2 << 0.5;
    QTest::newRow("32-bit float grey tiff ramp") << "ramp.tiff"
        << (ramp + QStringList{"-colorspace", "Gray", "-depth", "32", "-define", "quantum:format=floating-point"})
        << 1 << 0.5;
    QTest::newRow("16-bit grey tiff ramp") << "ramp16.tiff" << (ramp + QStringList{"-colorspace", "Gray", "-depth", "16"})
        << 1 << 0.5;
    // DXT blocks hold two colours and their blends, which decoders round
    // their own ways.
    QTest::newRow("DXT1 DDS of 161 x 101") << "odd1.dds" << (colours + QStringList{"-define", "dds:compression=dxt1"})
        << 4 << 1.0;
    QTest::newRow("DXT5 DDS of 161 x 101") << "odd5.dds" << (colours + QStringList{"-define", "dds:compression=dxt5"})
        << 4 << 1.0;
    // Smaller than one block in both directions.
    QTest::newRow("DXT1 DDS of 3 x 2") << "small.dds"
        << QStringList{"-size", "3x2", "gradient:red-blue", "-define", "dds:compression=dxt1"} << 4 << 2.0;
    // Nothing is lost or rounded without compression, so the pixels have to match exactly.
    QTest::newRow("uncompressed DDS of 161 x 101") << "oddu.dds"
        << (colours + QStringList{"-define", "dds:compression=none"}) << 0 << 0.0;
}

void TestImages::freeImageShowsWhatImageMagickShows()
{
    QFETCH(QString, name);
    QFETCH(QStringList, arguments);
    QFETCH(int, tolerance);
    QFETCH(double, meanTolerance);

    const QString file = path(name);
    QVERIFY2(makeWithImageMagick(arguments, file), qPrintable(file));
    // The reference is read back from the written file, not taken from the gradient, so what
    // compression loses is lost on both sides and only the decoding is compared.
    const QImage expected = magickDisplay(file);
    QVERIFY(!expected.isNull());

    FreeImageSource source(file.toStdString());
    std::dynamic_pointer_cast<AttributeT<bool, NA_BOOL>>(source.attributeAt(AttributeKeys::CONVERT_TO_RGBA_32))
        ->setValue(true);
    QVERIFY(source.start());
    const KorBitmap *bitmap = source.currentBitmap();
    QVERIFY(bitmap);
    QCOMPARE(bitmap->format, int(KorBitmap::BGRA8888));
    // The true size is expected, not one rounded up to whole blocks, which would be 164 x 104 for
    // a 161 x 101 surface. Equal sizes also keep the pixel reads below inside the reference image.
    QCOMPARE(QSize(bitmap->width, bitmap->height), expected.size());
    QCOMPARE(intValue(source, AttributeKeys::WIDTH), expected.width());
    QCOMPARE(intValue(source, AttributeKeys::HEIGHT), expected.height());

    int worst = 0;
    QPoint worstAt;
    double sum = 0;
    for (int y = 0; y < bitmap->height; ++y) {
        const std::uint8_t *row = bitmap->planes[0].data + std::ptrdiff_t(y) * bitmap->planes[0].bytesPerRow;
        for (int x = 0; x < bitmap->width; ++x) {
            const QRgb want = expected.pixel(x, y);
            // The row is BGRA, so red sits at offset 2 and blue at 0. The bytes widen to int
            // before the subtraction, so a negative difference is kept and abs can turn it round.
            const int differences[3] = {std::abs(row[4 * x + 2] - qRed(want)), std::abs(row[4 * x + 1] - qGreen(want)),
                                        std::abs(row[4 * x] - qBlue(want))};
            for (int d : differences) {
                sum += d;
                // A strict comparison, so the message names the first place where the largest
                // difference occurs.
                if (d > worst) {
                    worst = d;
                    worstAt = QPoint(x, y);
                }
            }
        }
    }
    const double mean = sum / (3.0 * bitmap->width * bitmap->height);
    // The two limits catch different errors. If every channel were off by 1, a tolerance of 2
    // would let it pass, but the mean of 1.0 would exceed 0.5.
    QVERIFY2(worst <= tolerance && mean <= meanTolerance,
             qPrintable(QStringLiteral("largest difference %1 at (%2, %3), mean %4")
                            .arg(worst).arg(worstAt.x()).arg(worstAt.y()).arg(mean)));
}

void TestImages::freeImageRefusesMissingEmptyAndUnknownFiles_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file at all

    QTest::newRow("missing") << QByteArray();
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("not an image") << QByteArray("just some words, no picture");
}

void TestImages::freeImageRefusesMissingEmptyAndUnknownFiles()
{
    QFETCH(QByteArray, content);
    // The name ends in .png for every row, so the extension alone must not be enough for a file to
    // be accepted.
    const QString file = path(QStringLiteral("refused_%1.png").arg(QTest::currentDataTag()).replace(' ', '_'));
    // A null array leaves the path without a file. A non-null one creates the file even when it
    // holds no bytes.
    if (!content.isNull()) {
        // Lives in this inner block so that the content is flushed and the file closed before the
        // source opens it.
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    FreeImageSource source(file.toStdString());
    QVERIFY(!source.start());
    QVERIFY(!source.isStarted());
    QVERIFY(!source.currentBitmap());
    QCOMPARE(source.memorySize(), std::int64_t(0));
}

void TestImages::qImageSourceOpensAsArgb32()
{
    const QString file = write2x2("qimage.png", QImage::Format_RGB888);
    QImageSource source(file.toStdString());
    QVERIFY(source.start());
    QCOMPARE(stringValue(source, AttributeKeys::FORMAT), std::string("png"));
    QCOMPARE(stringValue(source, AttributeKeys::PLAYER_NAME), std::string("QImageSource"));
    QCOMPARE(stringValue(source, AttributeKeys::NAME), std::string("qimage.png"));
    QCOMPARE(intValue(source, AttributeKeys::WIDTH), 2);
    QCOMPARE(intValue(source, AttributeKeys::HEIGHT), 2);
    // The frame wraps the pixels only while the source is active.
    QVERIFY(!source.currentBitmap());
    QCOMPARE(source.memorySize(), std::int64_t(0));

    // Acquiring makes the source active, and only then is there a bitmap to look at.
    QVERIFY(source.acquire());
    KorBitmap *bitmap = source.currentBitmap();
    QVERIFY(bitmap);
    QCOMPARE(bitmap->format, 10);
    // The bitmap borrows the pixels of the source's image, so it must not be used after the
    // release below.
    QVERIFY(!bitmap->ownsPixels());
    QCOMPARE(rowBytes(*bitmap, 0, 8), QByteArray("\x00\x00\xff\xff\x00\xff\x00\xff", 8));
    QCOMPARE(rowBytes(*bitmap, 1, 8), QByteArray("\xff\x00\x00\xff\x1e\x14\x0a\xff", 8));
    // Two rows of two 4-byte pixels. Before the acquire the same call gave 0.
    QCOMPARE(source.memorySize(), std::int64_t(16));
    QCOMPARE(stringValue(source, AttributeKeys::VISUAL_FORMAT), std::string("Bitmap"));

    source.release();
    QVERIFY(!source.currentBitmap());
}

void TestImages::qImageSourceOpensResources()
{
    // A picture compiled into Qt's widget library.
    const QString resource = QStringLiteral(":/qt-project.org/qmessagebox/images/qtlogo-64.png");
    // Checked first, so that a missing resource is not mistaken for a failure of the source.
    QVERIFY(QFile::exists(resource));
    QImageSource source(resource.toStdString());
    QVERIFY(source.start());
    // Only the leading colon is dropped and the whole resource path stays, whereas a file on disk
    // is named by its last part alone.
    QCOMPARE(stringValue(source, AttributeKeys::NAME), resource.mid(1).toStdString());
    QCOMPARE(intValue(source, AttributeKeys::WIDTH), 64);
}

void TestImages::qImageSourceTellsOpaquePictures_data()
{
    QTest::addColumn<int>("format"); // QImage::Format the file is written from
    QTest::addColumn<int>("alpha");  // of pixel (1, 1)
    QTest::addColumn<bool>("opaque");

    QTest::newRow("RGB picture") << int(QImage::Format_RGB888) << 255 << true;
    QTest::newRow("grey picture") << int(QImage::Format_Grayscale8) << 255 << true;
    QTest::newRow("picture with a translucent pixel") << int(QImage::Format_ARGB32) << 100 << false;
    QTest::newRow("picture with a transparent pixel") << int(QImage::Format_ARGB32) << 0 << false;
    // Stored with an alpha channel, so not known opaque although it is.
    QTest::newRow("picture with alpha, all of it full") << int(QImage::Format_ARGB32) << 255 << false;
}

// Whether a picture without alpha reaches the scene as an opaque texture: the
// source keeps it as BGRA with every alpha byte full and says so; a picture
// with an alpha channel is never claimed opaque.
void TestImages::qImageSourceTellsOpaquePictures()
{
    QFETCH(int, format);
    QFETCH(int, alpha);
    QFETCH(bool, opaque);

    QImage image(2, 2, QImage::Format_ARGB32);
    image.fill(qRgb(200, 100, 50));
    // Only this pixel carries the row's alpha; the other three are full. A single translucent
    // pixel must be enough to lose the opaque mark.
    image.setPixel(1, 1, qRgba(10, 20, 30, alpha));
    const QString file = path(QStringLiteral("opacity%1-%2.png").arg(format).arg(alpha));
    QVERIFY(image.convertToFormat(QImage::Format(format)).save(file, "PNG"));

    QImageSource source(file.toStdString());
    QVERIFY(source.start());
    QVERIFY(source.acquire());
    KorBitmap *bitmap = source.currentBitmap();
    QVERIFY(bitmap);
    QCOMPARE(bitmap->format, int(KorBitmap::BGRA8888));
    QCOMPARE(source.hasOpaquePixels(), opaque);
    const std::shared_ptr<Texture> texture = source.getTexture();
    QVERIFY(texture);
    // The counting convertor does not touch this flag, so the two outcomes have to come from the
    // code that hands the picture over.
    QCOMPARE(texture->opaque, opaque);
    if (opaque) {
        // The claim holds: every fourth byte, the alpha of a BGRA pixel, is full.
        for (int y = 0; y < 2; ++y) {
            const QByteArray row = rowBytes(*bitmap, y, 8);
            // The cast to uchar matters where char is signed: a full alpha byte would otherwise
            // read as -1.
            QCOMPARE(int(uchar(row.at(3))), 255);
            QCOMPARE(int(uchar(row.at(7))), 255);
        }
    }
    source.release();
}

void TestImages::corruptFile()
{
    // A PNG cut off after its header: both decoders recognise it and fail.
    const QString good = write2x2("whole.png", QImage::Format_RGB888);
    QFile in(good);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QString file = path("cut.png");
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    // A PNG starts with an 8-byte signature and a 25-byte header chunk, 33 bytes in all. Forty
    // bytes keep both whole and break off inside the next chunk, before any pixel data is
    // complete.
    out.write(in.read(40));
    // The file object stays in scope while the sources open the path, so the bytes have to be
    // flushed here.
    out.close();

    // Must exist before start is called, or the message would be missed.
    LogCapture log;
    QImageSource qimage(file.toStdString());
    QVERIFY(!qimage.start());
    const QList<LogCapture::Line> lines = log.lines();
    bool found = false;
    for (const LogCapture::Line &line : lines) {
        if (line.text.startsWith(QLatin1String("LOG: Failed to load image file ")) && line.text.contains(file)) {
            QCOMPARE(line.type, 128);
            found = true;
        }
    }
    // On failure the report lists all the captured lines, which shows what was logged instead.
    QVERIFY2(found, qPrintable(log.texts().join('\n')));

    FreeImageSource freeImage(file.toStdString());
    QVERIFY(!freeImage.start());
    QVERIFY(!freeImage.currentBitmap());
}

void TestImages::stillImageUploadsOnce_data()
{
    QTest::addColumn<bool>("freeImage");
    QTest::newRow("FreeImage") << true;
    QTest::newRow("QImage") << false;
}

void TestImages::stillImageUploadsOnce()
{
    QFETCH(bool, freeImage);
    const QString file = write2x2("still.png", QImage::Format_RGB888);
    // Held through the common base class, so both sources go through the very same steps.
    std::unique_ptr<FileVisualSource> source;
    if (freeImage)
        source = std::make_unique<FreeImageSource>(file.toStdString());
    else
        source = std::make_unique<QImageSource>(file.toStdString());
    QVERIFY(source->start());
    QVERIFY(source->acquire());

    ptime now = VisualSource::localTimeNow();
    std::shared_ptr<Texture> first;
    for (int tick = 0; tick < 10; ++tick) {
        // Time has to move on between ticks, as it would in a running scene; ten ticks cover 160
        // ms.
        now += boost::posix_time::milliseconds(16);
        source->setFrameTime(now);
        const std::shared_ptr<Texture> texture = source->getTexture();
        QVERIFY(texture);
        QCOMPARE(texture->name, 42u);
        QCOMPARE(texture->width, 2u);
        // The first texture is kept and later ones are compared by address, which would show up a
        // second init.
        if (!first)
            first = texture;
        QCOMPARE(texture.get(), first.get());
    }
    QCOMPARE(m_handler.counts.convertors, 1);
    QCOMPARE(m_handler.counts.inits, 1);
    QCOMPARE(m_handler.counts.uploads, 0);

    // The next activation hands the image over afresh, once.
    source->release();
    QVERIFY(source->acquire());
    for (int tick = 0; tick < 3; ++tick) {
        now += boost::posix_time::milliseconds(16);
        source->setFrameTime(now);
        QVERIFY(source->getTexture());
    }
    // The counts run on from the first activation, so 2 means one more hand-over and not two.
    QCOMPARE(m_handler.counts.convertors, 2);
    QCOMPARE(m_handler.counts.inits, 2);
    QCOMPARE(m_handler.counts.uploads, 0);
    source->release();
}

void TestImages::closeWhileActiveDropsTheFrame_data()
{
    QTest::addColumn<bool>("freeImage");
    QTest::newRow("FreeImage") << true;
    QTest::newRow("QImage") << false;
}

// A stop while another user still holds the source closes it but leaves it
// active: its frame must not outlive the pixels that close freed.
void TestImages::closeWhileActiveDropsTheFrame()
{
    QFETCH(bool, freeImage);
    const QString file = write2x2("closed.png", QImage::Format_ARGB32);
    std::unique_ptr<FileVisualSource> source;
    if (freeImage)
        source = std::make_unique<FreeImageSource>(file.toStdString());
    else
        source = std::make_unique<QImageSource>(file.toStdString());
    QVERIFY(source->start());
    QVERIFY(source->acquire());
    // Two users, so that one is left when stop takes one away.
    QVERIFY(source->acquire());
    QVERIFY(source->getTexture());
    QVERIFY(source->currentBitmap());

    source->stop();
    QVERIFY(!source->isStarted());
    QCOMPARE(source->userCount(), 1);
    QVERIFY(!source->currentBitmap());
    QCOMPARE(source->memorySize(), std::int64_t(0));
    // With its pixels gone the source must answer null and not a blank picture. The caller owns a
    // snapshot, hence the unique_ptr.
    std::unique_ptr<KorBitmap> snapshot(source->snapshot(4, 4));
    QVERIFY(!snapshot);

    // The remaining user still ticks; nothing reads the freed pixels.
    source->setFrameTime(VisualSource::localTimeNow() + boost::posix_time::seconds(1));
    // The result is ignored on purpose: what counts is that the call survives and that no upload
    // follows from it.
    source->getTexture();
    QCOMPARE(m_handler.counts.uploads, 0);
    source->release();
    QCOMPARE(source->userCount(), 0);
}

void TestImages::snapshots_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FreeImage 24-bit") << "freeimage";
    QTest::newRow("FreeImage float, reloaded") << "float";
    QTest::newRow("QImage") << "qimage";
}

void TestImages::snapshots()
{
    QFETCH(QString, kind);
    QString file;
    if (kind == QLatin1String("float")) {
        file = path("snapshot.pfm");
        // Bottom row red, red; top row red, red: one colour survives any filter.
        std::vector<float> values;
        // Four red pixels of three floats each, 12 values in all.
        for (int i = 0; i < 4; ++i)
            values.insert(values.end(), {1.0f, 0.0f, 0.0f});
        writePfm(file, true, values, 2, 2);
    } else {
        QImage red(2, 2, QImage::Format_RGB888);
        red.fill(QColor(255, 0, 0));
        file = path("snapshot.png");
        QVERIFY(red.save(file, "PNG"));
    }

    std::unique_ptr<FileVisualSource> source;
    if (kind == QLatin1String("qimage"))
        source = std::make_unique<QImageSource>(file.toStdString());
    else
        source = std::make_unique<FreeImageSource>(file.toStdString());
    std::unique_ptr<KorBitmap> none(source->snapshot(4, 4));
    QVERIFY(!none); // nothing loaded yet

    QVERIFY(source->start());
    // Taken without an acquire, so a snapshot must work on a started source that has no active
    // user. The result has exactly the size asked for, even though 8 x 6 does not keep the
    // proportions of the 2 x 2 picture.
    std::unique_ptr<KorBitmap> snapshot(source->snapshot(8, 6));
    QVERIFY(snapshot);
    QCOMPARE(snapshot->format, 10);
    QCOMPARE(snapshot->width, 8);
    QCOMPARE(snapshot->height, 6);
    for (int y = 0; y < 6; ++y) {
        // Eight pixels of 4 bytes.
        const QByteArray row = rowBytes(*snapshot, y, 32);
        for (int x = 0; x < 8; ++x) {
            // In BGRA order red means blue and green near 0 and red near 255. The slack of 2
            // levels leaves room for rounding when the picture is scaled or its floats are
            // converted.
            QVERIFY2(quint8(row.at(4 * x)) <= 2 && quint8(row.at(4 * x + 1)) <= 2 && quint8(row.at(4 * x + 2)) >= 253,
                     qPrintable(QStringLiteral("pixel %1,%2: %3").arg(x).arg(y).arg(QString(row.mid(4 * x, 4).toHex()))));
        }
    }
}

// The class with Q_OBJECT is defined in this source file and not in a header, so the code moc
// generates is included below, where the full class is already known.
KORVALITE_TEST_MAIN(TestImages)
#include "tst_images.moc"
