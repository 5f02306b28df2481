// The structured-light patterns, the scan planes and the Gray-code decoder,
// checked against OpenCV's own Gray-code patterns and its per-pixel decoder.
#include "capture/scanplane.h"
#include "capture/structuredlight.h"
#include "tests/capture/scene.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

#include <opencv2/core.hpp>
#include <opencv2/structured_light.hpp>

#include <vector>

namespace {

// Photographs held in memory; a missing index is a null image.
class MemoryDecoder : public StructuredLight
{
public:
    // QVector::value() gives a default QImage for an index out of range, where at() would assert.
    // decodeProgress relies on this with no photographs at all, and decodeOddPhotographs stores a
    // QImage() for the same effect.
    QImage loadImage(int index) const override { return photos.value(index); }
    QVector<QImage> photos;
};

// White and black of a pattern image as OpenCV's 0 and 255.
cv::Mat patternMat(const QImage &image)
{
    cv::Mat mat(image.height(), image.width(), CV_8U);
    for (int y = 0; y < image.height(); ++y) {
        // Reading the line as QRgb words needs a 32-bit format, so the caller checks for
        // Format_ARGB32 before it comes here.
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        // A pixel that is neither opaque white nor opaque black becomes 128. The reference
        // patterns hold only 0 and 255, so such a pixel counts as a difference instead of being
        // rounded to one side.
        for (int x = 0; x < image.width(); ++x)
            mat.at<uchar>(y, x) = line[x] == 0xFFFFFFFFu ? 255 : (line[x] == 0xFF000000u ? 0 : 128);
    }
    return mat;
}

cv::Mat planeMat(const FlagPlane &plane)
{
    // A freshly allocated cv::Mat has no padding between rows, which lets one running index serve
    // both the plane and mat.data.
    cv::Mat mat(plane.height, plane.width, CV_8U);
    for (int i = 0; i < plane.count(); ++i)
        mat.data[i] = plane.values.at(i);
    return mat;
}

// Takes one photograph per pattern, so an index in the result is also the pattern's index. The
// count depends on the capture_lineshift setting; callers switch it off first to get only white,
// black and the Gray-code pairs.
QVector<QImage> photographs(const CaptureScene::Geometry &g)
{
    QVector<QImage> photos;
    const int count = StructuredLight::patternCount(g.projectorWidth, g.projectorHeight);
    for (int i = 0; i < count; ++i)
        photos << CaptureScene::photograph(StructuredLight::pattern(i, g.projectorWidth, g.projectorHeight), g);
    return photos;
}

// Fills a plane row by row from a literal list. The list must not hold more than w * h values,
// since the index is not checked against the plane; each value is cut to 8 bits.
FlagPlane flags(int w, int h, std::initializer_list<int> values)
{
    FlagPlane p(w, h);
    int i = 0;
    for (int v : values)
        p.values[i++] = quint8(v);
    return p;
}

} // namespace

// The tests build on each other: the patterns are compared with OpenCV's first, then the plane
// arithmetic is checked on tiny inputs, and last the decoders run on photographs made from those
// patterns. The decoders share no fixture object; the only state that outlasts a test is the
// capture_lineshift setting.
class TestStructuredLight : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before every test function and every data row, so a value stored by one
    // test cannot change the pattern count in the next. Tests that depend on the setting store
    // their own value afterwards.
    void init() { QSettings().remove(QStringLiteral("capture_lineshift")); }

    void patternsMatchOpenCv_data();
    void patternsMatchOpenCv();
    void patternCount_data();
    void patternCount();
    void firstColumnBit();
    void lineImagesAndBatchOrder();

    void planeOperations_data();
    void planeOperations();
    void toImageScales();

    void decodeMatchesOpenCv();
    void decodeProgress();
    void decodeOddPhotographs_data();
    void decodeOddPhotographs();
    void decodeListStart_data();
    void decodeListStart();
    void decodeFolder();
};

void TestStructuredLight::patternsMatchOpenCv_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // 160 needs 8 bits and 100 needs 7, so the code space is 256 x 128 and the crop starts at (256
    // - 160) / 2 = 48 and (128 - 100) / 2 = 14.
    QTest::newRow("160 x 100") << 160 << 100;
    QTest::newRow("1280 x 800") << 1280 << 800;
    // Odd margins: 8 - 5 = 3 spare columns and 4 - 3 = 1 spare row round down to offsets 1 and 0.
    QTest::newRow("5 x 3") << 5 << 3;
}

// OpenCV makes its code over the whole 2^n space; ours is its centre crop.
void TestStructuredLight::patternsMatchOpenCv()
{
    QFETCH(int, width);
    QFETCH(int, height);
    int nW, nH, oW, oH;
    // Returns the bits per direction and the offset of the projector inside the 2^n space. The
    // same four numbers size OpenCV's generator and place the crop.
    StructuredLight::codeLayout(width, height, &nW, &nH, &oW, &oH);
    cv::structured_light::GrayCodePattern::Params params;
    params.width = 1 << nW;
    params.height = 1 << nH;
    cv::Ptr<cv::structured_light::GrayCodePattern> gray = cv::structured_light::GrayCodePattern::create(params);
    std::vector<cv::Mat> reference;
    QVERIFY(gray->generate(reference));
    // OpenCV makes a picture and its inverse for each bit, columns before rows; 5 x 3 gives 2 * 3
    // + 2 * 2 = 10.
    QCOMPARE(int(reference.size()), 2 * nW + 2 * nH);
    for (int m = 0; m < int(reference.size()); ++m) {
        // Our patterns 0 and 1 are plain white and black, which generate() does not return, so its
        // picture m is our pattern 2 + m.
        const QImage ours = StructuredLight::pattern(2 + m, width, height);
        QCOMPARE(ours.format(), QImage::Format_ARGB32);
        QCOMPARE(ours.size(), QSize(width, height));
        const cv::Mat crop = reference[size_t(m)](cv::Rect(oW, oH, width, height));
        const cv::Mat mine = patternMat(ours);
        if (cv::countNonZero(crop != mine) != 0)
            QFAIL(qPrintable(QStringLiteral("pattern %1 differs from OpenCV's").arg(2 + m)));
    }
}

void TestStructuredLight::patternCount_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("lineShift");
    QTest::addColumn<int>("count");
    // White and black, then a pair per bit: 2 + 2 * 11 + 2 * 10 = 44. The line images add six
    // vertical and six horizontal ones, 12 more for any size.
    QTest::newRow("1280 x 800 without lines") << 1280 << 800 << false << 44;
    QTest::newRow("1280 x 800 with lines") << 1280 << 800 << true << 56;
    QTest::newRow("1920 x 1080 with lines") << 1920 << 1080 << true << 58;
    // A single pixel needs no bits, which leaves only white and black.
    QTest::newRow("1 x 1 without lines") << 1 << 1 << false << 2;
    QTest::newRow("1 x 1 with lines") << 1 << 1 << true << 14;
}

void TestStructuredLight::patternCount()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, lineShift);
    QFETCH(int, count);
    // patternCount takes no argument for the lines but reads this setting, so it must be stored
    // before the call.
    QSettings().setValue(QStringLiteral("capture_lineshift"), lineShift);
    QCOMPARE(StructuredLight::patternCount(width, height), count);
}

void TestStructuredLight::firstColumnBit()
{
    // Pattern 2 carries the highest column bit and pattern 3 is its inverse. 1920 columns sit at
    // offset 64 in 2048, so column 959 has code position 1023 and column 960 has 1024, where the
    // top bit flips: exactly mid-picture.
    const QImage image = StructuredLight::pattern(2, 1920, 1080);
    const QImage inverse = StructuredLight::pattern(3, 1920, 1080);
    for (int y : {0, 539, 1079}) {
        for (int x : {0, 959, 960, 1919}) {
            QCOMPARE(image.pixel(x, y), x < 960 ? 0xFF000000u : 0xFFFFFFFFu);
            QCOMPARE(inverse.pixel(x, y), x < 960 ? 0xFFFFFFFFu : 0xFF000000u);
        }
    }
}

void TestStructuredLight::lineImagesAndBatchOrder()
{
    // 5 x 3: nW = 3, nH = 2, L = 12.
    QSettings().setValue(QStringLiteral("capture_lineshift"), false);
    // The setting only lowers the count: pattern() below still draws line images for indexes from
    // 12 on.
    QCOMPARE(StructuredLight::patternCount(5, 3), 12);
    // After the 12 coded images come six vertical line images, then six horizontal ones. The
    // offset within a group is the column or row of its first line, and lines repeat every six
    // pixels.
    const QImage vertical = StructuredLight::pattern(12 + 2, 5, 3);
    const QImage horizontal = StructuredLight::pattern(12 + 6 + 1, 5, 3);
    // Index 25 lies past the 24 images there are and still gives the picture of index 19.
    const QImage again = StructuredLight::pattern(12 + 12 + 1, 5, 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            QCOMPARE(vertical.pixel(x, y), x % 6 == 2 ? 0xFFFFFFFFu : 0xFF000000u);
            QCOMPARE(horizontal.pixel(x, y), y == 1 ? 0xFFFFFFFFu : 0xFF000000u);
        }
    }
    QCOMPARE(again, horizontal);

    int nW, nH, oW, oH;
    const QList<QImage> list = StructuredLight::patternList(5, 3, &nW, &nH, &oW, &oH, true, true);
    QCOMPARE(list.size(), 2 + 6 + 4 + 12);
    // The batch list starts with black, then white, the reverse of the pattern numbers.
    QCOMPARE(list.at(0), StructuredLight::pattern(1, 5, 3));
    QCOMPARE(list.at(1), StructuredLight::pattern(0, 5, 3));
    for (int i = 0; i < 6; ++i)
        QCOMPARE(list.at(2 + i), StructuredLight::pattern(2 + i, 5, 3));
    // The batch list puts each direction's lines right after its bits: vertical lines at 8 to 13,
    // row bits at 14 to 17, horizontal lines at 18 to 23. By pattern number the row bits (8 to 11)
    // come before both line groups.
    for (int r = 0; r < 6; ++r) {
        QCOMPARE(list.at(8 + r), StructuredLight::pattern(12 + r, 5, 3));
        QCOMPARE(list.at(18 + r), StructuredLight::pattern(18 + r, 5, 3));
    }
    for (int i = 0; i < 4; ++i)
        QCOMPARE(list.at(14 + i), StructuredLight::pattern(8 + i, 5, 3));
    QCOMPARE(QVector<int>({nW, nH, oW, oH}), QVector<int>({3, 2, 1, 0}));
}

// Each row: an operation on 2 x 1 planes and the values it must give.
void TestStructuredLight::planeOperations_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QVector<int>>("expected");
    // Qt's grey weights are 11, 16 and 5 out of 32, so pure red gives 255 * 11 / 32 = 87, rounded
    // down.
    QTest::newRow("grey of red, white") << "gray" << QVector<int>{87, 255};
    QTest::newRow("grey of an indexed picture") << "grayIndexed" << QVector<int>{87, 255};
    // The limit itself passes: of 31 and 32 against 32, only the second becomes 255.
    QTest::newRow("threshold 32") << "threshold" << QVector<int>{0, 255};
    // The first operand is the smaller one in pixel 0 (21 against 31), so an unsigned subtraction
    // without the absolute value would show up here.
    QTest::newRow("absDiff") << "absDiff" << QVector<int>{10, 200};
    QTest::newRow("bitOr with empty") << "orEmpty" << QVector<int>{0, 0};
    QTest::newRow("bitOr with another size") << "orOtherSize" << QVector<int>{0, 0};
    QTest::newRow("notLess, equal is 255") << "notLess" << QVector<int>{255, 0};
    QTest::newRow("bitXor") << "xor" << QVector<int>{255, 0};
    QTest::newRow("minus wraps") << "minus" << QVector<int>{32767, 2};
    // Any non-zero mask value keeps the code, not just 255: the 7 survives under a mask of 1.
    QTest::newRow("maskedBy") << "masked" << QVector<int>{0, 7};
    QTest::newRow("maskedBy a mask of another size") << "maskedOtherSize" << QVector<int>{0, 0};
    // An empty selector means everywhere, so 5 is added to both 0 and 7. A selector of zeros, in
    // the next row, means nowhere.
    QTest::newRow("addWhere empty selector") << "addAll" << QVector<int>{5, 12};
    QTest::newRow("addWhere zero selector") << "addNone" << QVector<int>{0, 7};
}

void TestStructuredLight::planeOperations()
{
    QFETCH(QString, operation);
    QFETCH(QVector<int>, expected);
    const FlagPlane a = flags(2, 1, {31, 32});
    const FlagPlane b = flags(2, 1, {21, 232});
    CodePlane codes(2, 1);
    codes.values = {0, 7};
    QVector<int> got;
    // A generic lambda, because flag planes and code planes hold different value types; both are
    // widened to int for one common comparison.
    auto take = [&got](const auto &plane) {
        for (auto v : plane.values)
            got << int(v);
    };
    QImage picture(2, 1, QImage::Format_ARGB32);
    picture.setPixel(0, 0, 0xFFFF0000u);
    picture.setPixel(1, 0, 0xFFFFFFFFu);
    // The names must match the data rows exactly. A name without a branch leaves the result empty,
    // so the final comparison fails instead of passing unnoticed.
    if (operation == "gray")
        take(FlagPlane::grayPlane(picture));
    else if (operation == "grayIndexed")
        take(FlagPlane::grayPlane(picture.convertToFormat(QImage::Format_Indexed8)));
    else if (operation == "threshold")
        take(FlagPlane::threshold(a, 32));
    else if (operation == "absDiff")
        take(FlagPlane::absDiff(b, a));
    else if (operation == "orEmpty")
        take(FlagPlane::bitOr(a, FlagPlane()));
    else if (operation == "orOtherSize")
        take(FlagPlane::bitOr(a, FlagPlane(1, 1)));
    else if (operation == "notLess")
        take(FlagPlane::notLess(a, flags(2, 1, {31, 33})));
    else if (operation == "xor")
        take(FlagPlane::bitXor(flags(2, 1, {255, 255}), flags(2, 1, {0, 255})));
    else if (operation == "minus") {
        // Codes are 16 bits wide: -32768 - 1 wraps round to 32767.
        codes.values = {-32768, 3};
        take(CodePlane::minus(codes, 1));
    } else if (operation == "masked")
        take(CodePlane::maskedBy(codes, flags(2, 1, {255, 1})));
    else if (operation == "maskedOtherSize")
        take(CodePlane::maskedBy(codes, FlagPlane(2, 2)));
    else if (operation == "addAll") {
        // addWhere changes the plane it is given, so the result is read from codes itself.
        CodePlane::addWhere(codes, 5, FlagPlane());
        take(codes);
    } else if (operation == "addNone") {
        CodePlane::addWhere(codes, 5, FlagPlane(2, 1));
        take(codes);
    }
    QCOMPARE(got, expected);
}

void TestStructuredLight::toImageScales()
{
    CodePlane codes(3, 1);
    codes.values = {10, 5, 0};
    // Values are scaled so that the largest becomes 255: 10 gives 255, 5 gives 5 * 255 / 10 = 127
    // (0x7F) and 0 stays black.
    const QImage grey = CodePlane::toImage(codes, FlagPlane(), false);
    QCOMPARE(grey.format(), QImage::Format_RGB32);
    QCOMPARE(grey.pixel(0, 0), 0xFFFFFFFFu);
    QCOMPARE(grey.pixel(1, 0), 0xFF7F7F7Fu);
    QCOMPARE(grey.pixel(2, 0), 0xFF000000u);
    // The mask hides the largest value but does not change the scale: 5 is still drawn as 127, not
    // as 255.
    const QImage masked = CodePlane::toImage(codes, flags(3, 1, {0, 255, 255}), false);
    QCOMPARE(masked.pixel(0, 0), 0xFF000000u);
    QCOMPARE(masked.pixel(1, 0), 0xFF7F7F7Fu);
    const QImage hue = CodePlane::toImage(codes, FlagPlane(), true);
    QCOMPARE(hue.pixel(0, 0), 0xFFFF0000u); // entry 255: hue 0
    QCOMPARE(QColor(hue.pixel(2, 0)).hue(), 280); // entry 0: violet
    QVERIFY(CodePlane::toImage(CodePlane(), FlagPlane(), true).isNull());
    // An all-zero plane has no largest value to divide by. It must come out black even with
    // colours requested.
    const QImage zeros = FlagPlane::toImage(FlagPlane(2, 2), true);
    QCOMPARE(zeros.pixel(1, 1), 0xFF000000u);
}

// Every camera pixel decodes to the projector position OpenCV's decoder
// finds from the same photographs, and the projector sees the scene.
void TestStructuredLight::decodeMatchesOpenCv()
{
    QSettings().setValue(QStringLiteral("capture_lineshift"), false);
    const CaptureScene::Geometry g;
    MemoryDecoder decoder;
    decoder.photos = photographs(g);
    // The decoder cannot learn the projector's size from the photographs; it has to be set before
    // decode().
    decoder.width = g.projectorWidth;
    decoder.height = g.projectorHeight;
    const QImage view = decoder.decode();
    QCOMPARE(view.size(), QSize(g.projectorWidth, g.projectorHeight));
    QCOMPARE(view.format(), QImage::Format_ARGB32);
    // The photographs never pass through a file, so the colours must match exactly; decodeFolder,
    // which goes through JPEG, allows a tolerance.
    for (int py = 0; py < g.projectorHeight; ++py) {
        for (int px = 0; px < g.projectorWidth; ++px) {
            if (view.pixel(px, py) != CaptureScene::sceneColour(px, py, g))
                QFAIL(qPrintable(QStringLiteral("projector pixel %1,%2 misses the scene").arg(px).arg(py)));
        }
    }
    // The mask is in camera pixels, unlike the returned view, which is in projector pixels. The
    // corner lies outside the projector's light, the centre inside it.
    QCOMPARE(decoder.maskImage.size(), QSize(g.cameraWidth, g.cameraHeight));
    QCOMPARE(decoder.maskImage.pixel(0, 0), 0xFF000000u);
    QCOMPARE(decoder.maskImage.pixel(g.cameraWidth / 2, g.cameraHeight / 2), 0xFFFFFFFFu);

    // The batch decoder over the same photographs (in its own order) leaves
    // the planes to compare with OpenCV pixel by pixel.
    int nW, nH, oW, oH;
    StructuredLight::codeLayout(g.projectorWidth, g.projectorHeight, &nW, &nH, &oW, &oH);
    QList<QImage> batch;
    batch << decoder.photos[1] << decoder.photos[0];
    for (int i = 0; i < 2 * nW; ++i)
        batch << decoder.photos[2 + i];
    for (int i = 0; i < 2 * nH; ++i)
        batch << decoder.photos[2 + 2 * nW + i];
    CodePlane columns, rows;
    FlagPlane mask;
    StructuredLight::decodeList(g.projectorWidth, g.projectorHeight, batch, nW, nH, oW, oH, 32, columns, rows, mask);

    cv::structured_light::GrayCodePattern::Params params;
    params.width = 1 << nW;
    params.height = 1 << nH;
    cv::Ptr<cv::structured_light::GrayCodePattern> gray = cv::structured_light::GrayCodePattern::create(params);
    // Both decoders must use the same threshold, 32 here, or they would disagree about which
    // pixels are valid.
    gray->setWhiteThreshold(32);
    std::vector<cv::Mat> grey;
    // getProjPixel expects only the coded pairs, so white and black are left out. The grey
    // conversion is our own, which gives both decoders identical input values.
    for (int i = 2; i < 2 + 2 * nW + 2 * nH; ++i)
        grey.push_back(planeMat(FlagPlane::grayPlane(decoder.photos[i])));
    int valid = 0;
    for (int y = 0; y < g.cameraHeight; ++y) {
        for (int x = 0; x < g.cameraWidth; ++x) {
            cv::Point p;
            // The return value is true on error, hence the negation in the next comparison; the
            // point is not usable then.
            const bool error = gray->getProjPixel(grey, x, y, p);
            const int i = y * g.cameraWidth + x;
            QCOMPARE(mask.values[i] != 0, !error);
            if (error)
                continue;
            ++valid;
            // OpenCV reports positions in the whole 2^n space. With an offset of 48, its column 48
            // is our column 0.
            QCOMPARE(QPoint(columns.values[i], rows.values[i]), QPoint(p.x - oW, p.y - oH));
        }
    }
    // Keeps the loop from passing with every pixel rejected by both decoders.
    QVERIFY(valid > g.projectorWidth * g.projectorHeight);
}

void TestStructuredLight::decodeProgress()
{
    MemoryDecoder decoder;
    decoder.width = 1920;
    decoder.height = 1080;
    // The signals are emitted while decode() runs, so both spies must exist before the call.
    QSignalSpy range(&decoder, &StructuredLight::processRange);
    QSignalSpy progress(&decoder, &StructuredLight::processProgress);
    const QImage view = decoder.decode();
    QCOMPARE(range.count(), 1);
    QCOMPARE(range.at(0), QVariantList({0, 24}));
    // Both ends are reported, 0 and 24, which makes 25 steps, even though every photograph is
    // missing.
    QCOMPARE(progress.count(), 25);
    for (int i = 0; i <= 24; ++i)
        QCOMPARE(progress.at(i).at(0).toInt(), i);
    // No photograph at all: an all-black view and no diagnostics.
    QCOMPARE(view.size(), QSize(1920, 1080));
    QCOMPARE(view.pixel(960, 540), 0xFF000000u);
    QVERIFY(decoder.maskImage.isNull());
}

void TestStructuredLight::decodeOddPhotographs_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("likeMissing");
    QTest::newRow("smaller pattern photograph") << "smaller" << true;
    QTest::newRow("larger pattern photograph") << "larger" << true;
    QTest::newRow("grey 8-bit photographs") << "grey8" << false;
    QTest::newRow("indexed photographs") << "indexed" << false;
}

// A photograph of another size than photograph 0 reads as missing (and says
// so in the log); 8-bit pictures decode as their 32-bit forms.
void TestStructuredLight::decodeOddPhotographs()
{
    QFETCH(QString, change);
    QFETCH(bool, likeMissing);
    QSettings().setValue(QStringLiteral("capture_lineshift"), false);
    const CaptureScene::Geometry g;
    MemoryDecoder reference;
    reference.photos = photographs(g);
    reference.width = g.projectorWidth;
    reference.height = g.projectorHeight;
    MemoryDecoder odd;
    odd.photos = reference.photos;
    odd.width = reference.width;
    odd.height = reference.height;
    // Any index but 0 would do, since photograph 0 sets the size the others are measured against.
    // Index 5 is the inverse picture of the second column bit.
    const int changed = 5;
    if (change == "smaller" || change == "larger") {
        const int side = change == "smaller" ? 20 : 400;
        odd.photos[changed] = odd.photos[changed].scaled(side, side);
        // The reference has a null image at the same place, so equal results prove that the wrong
        // size is treated as missing.
        reference.photos[changed] = QImage();
    } else {
        const QImage::Format format = change == "grey8" ? QImage::Format_Grayscale8 : QImage::Format_Indexed8;
        for (QImage &photo : odd.photos)
            photo = photo.convertToFormat(QImage::Format_RGB32).convertToFormat(format);
        // The reference takes the same loss of colours and is then widened again, so only the
        // storage format differs between the two sets.
        for (QImage &photo : reference.photos)
            photo = photo.convertToFormat(format).convertToFormat(QImage::Format_RGB32);
    }
    LogCapture log;
    const QImage expected = reference.decode();
    const QImage got = odd.decode();
    QCOMPARE(odd.maskImage, reference.maskImage);
    QCOMPARE(odd.columnImage, reference.columnImage);
    QCOMPARE(odd.rowImage, reference.rowImage);
    if (likeMissing) {
        QCOMPARE(got, expected);
        // The log covers both decodes, so the two together may name photograph 5 only once.
        QVERIFY(log.texts().filter(QStringLiteral("photograph 5")).size() == 1);
    } else {
        // Equal masks alone could both be empty; this shows that the scene was really decoded.
        QVERIFY(odd.maskImage.pixel(g.cameraWidth / 2, g.cameraHeight / 2) == 0xFFFFFFFFu);
    }
}

void TestStructuredLight::decodeListStart_data()
{
    QTest::addColumn<bool>("columns");
    QTest::addColumn<bool>("rows");
    QTest::addColumn<bool>("lines");
    QTest::newRow("both directions with lines") << true << true << true;
    QTest::newRow("rows only") << false << true << true;
    QTest::newRow("both directions, lines taken out") << true << true << false;
}

// The batch decoder finds the row bits wherever the list has them.
void TestStructuredLight::decodeListStart()
{
    QFETCH(bool, columns);
    QFETCH(bool, rows);
    QFETCH(bool, lines);
    const int w = 40, h = 24;
    int nW, nH, oW, oH;
    QList<QImage> list = StructuredLight::patternList(w, h, &nW, &nH, &oW, &oH, columns, rows);
    if (!lines) {
        // Takes out the six vertical lines after the column bits, then the last six, the
        // horizontal ones. With 40 x 24 (6 and 5 bits) 36 pictures shrink to 24. The second call
        // asks for end() again because erase() invalidates iterators.
        list.erase(list.begin() + 2 + 2 * nW, list.begin() + 2 + 2 * nW + 6);
        list.erase(list.end() - 6, list.end());
    }
    CodePlane columnPlane, rowPlane;
    FlagPlane mask;
    // The patterns serve as their own photographs, so a camera pixel is a projector pixel and must
    // decode to its own x and y.
    const QList<QImage> pictures =
        StructuredLight::decodeList(w, h, list, nW, nH, oW, oH, 32, columnPlane, rowPlane, mask);
    QCOMPARE(pictures.size(), 4);
    QCOMPARE(pictures.at(0), list.at(1));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int i = y * w + x;
            QCOMPARE(int(mask.values[i]), 255);
            QCOMPARE(int(rowPlane.values[i]), y);
            // Without column pictures the column plane stays at 0 instead of holding chance
            // values.
            QCOMPARE(int(columnPlane.values[i]), columns ? x : 0);
        }
    }
    // Photographs past the end of the list are missing: no row bits, no mask.
    list = list.mid(0, 2 + 2 * nW);
    StructuredLight::decodeList(w, h, list, nW, nH, oW, oH, 32, columnPlane, rowPlane, mask);
    // The planes still held the previous result, where this pixel was row 12; reading 0 shows that
    // the call resets them.
    QCOMPARE(int(rowPlane.values[h / 2 * w]), 0);
}

// The capture folder's JPEG files through the folder decoder.
void TestStructuredLight::decodeFolder()
{
    QSettings().setValue(QStringLiteral("capture_lineshift"), false);
    const CaptureScene::Geometry g;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The decoder appends file names directly to the path, so it must end in a slash.
    const QString path = dir.path() + QLatin1Char('/');
    const QVector<QImage> photos = photographs(g);
    for (int i = 0; i < photos.size(); ++i)
        QVERIFY(photos[i].save(path + GraycodeDecoder::fileName(i)));
    QVERIFY(QFile::exists(path + QStringLiteral("capture007.jpg")));
    GraycodeDecoder decoder(path);
    // One index past the last file: a missing file gives a null image, not an error.
    QVERIFY(decoder.loadImage(photos.size()).isNull());
    QCOMPARE(decoder.loadImage(3).size(), QSize(g.cameraWidth, g.cameraHeight));
    decoder.width = g.projectorWidth;
    decoder.height = g.projectorHeight;
    const QImage view = decoder.decode();
    int close = 0;
    for (int py = 0; py < g.projectorHeight; ++py) {
        for (int px = 0; px < g.projectorWidth; ++px) {
            const QRgb want = CaptureScene::sceneColour(px, py, g);
            const QRgb got = view.pixel(px, py);
            if (qAbs(qRed(got) - qRed(want)) < 24 && qAbs(qGreen(got) - qGreen(want)) < 24
                && qAbs(qBlue(got) - qBlue(want)) < 24)
                ++close;
        }
    }
    // JPEG loss shifts some colours, so 95 % of the pixels within the tolerance are enough.
    // Multiplying before dividing keeps the integer arithmetic exact enough: 160 x 100 would need
    // 15200.
    QVERIFY2(close >= g.projectorWidth * g.projectorHeight * 95 / 100, qPrintable(QString::number(close)));
}

// The class has Q_OBJECT and lives in a .cpp file, so the moc output must be included after it;
// without that its meta-object would be missing at link time.
KORVALITE_TEST_MAIN(TestStructuredLight)
#include "tst_structuredlight.moc"
