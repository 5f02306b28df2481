#include "surfaces/shaders/testcard.h"
#include "tests/support/testmain.h"

#include <QtCore/QTime>
#include <QtGui/QImage>
#include <QtGui/QPainter>

namespace {

QImage drawCard(const QSize &size, const QString &name = QString())
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.save();
    drawTestCard(&painter, QRectF(QPointF(0, 0), QSizeF(size)), QPointF(size.width(), size.height()), name);
    painter.restore();
    painter.end();
    return image;
}

QString describe(QRgb c)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c)).arg(qAlpha(c));
}

bool near(QRgb actual, QRgb expected, int tolerance)
{
    return qAbs(qRed(actual) - qRed(expected)) <= tolerance && qAbs(qGreen(actual) - qGreen(expected)) <= tolerance
        && qAbs(qBlue(actual) - qBlue(expected)) <= tolerance && qAbs(qAlpha(actual) - qAlpha(expected)) <= tolerance;
}

// Pixels in one row of a span brighter than the black disc around the text.
int brightPixels(const QImage &image, int y, int x0, int x1)
{
    int count = 0;
    for (int x = x0; x < x1; ++x) {
        if (qGray(image.pixel(x, y)) > 96)
            ++count;
    }
    return count;
}

} // namespace

class Testtestcard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { m_card = drawCard(QSize(1920, 1080), QStringLiteral("Projector 1")); }

    // At 1920 x 1080 the unit is 90 pixels and the centre (960, 540): the bars
    // start at x = 554.5, y = 405; the grey scale at y = 585. Both are clipped to
    // the disc of radius 360, so the outer squares are sampled near their inner
    // edge.
    void colourBarsAt1920x1080_data()
    {
        QTest::addColumn<QPoint>("pixel");
        QTest::addColumn<QRgb>("expected");
        QTest::newRow("bar 0 white") << QPoint(640, 480) << qRgb(255, 255, 255);
        QTest::newRow("bar 1 yellow") << QPoint(689, 450) << qRgb(255, 255, 0);
        QTest::newRow("bar 2 cyan") << QPoint(779, 450) << qRgb(0, 255, 255);
        QTest::newRow("bar 3 green") << QPoint(869, 450) << qRgb(0, 255, 0);
        QTest::newRow("bar 4 magenta") << QPoint(930, 450) << qRgb(255, 0, 255);
        QTest::newRow("bar 5 red") << QPoint(1049, 450) << qRgb(255, 0, 0);
        QTest::newRow("bar 6 blue") << QPoint(1139, 450) << qRgb(0, 0, 255);
        QTest::newRow("bar 7 yellow") << QPoint(1229, 450) << qRgb(255, 255, 0);
        QTest::newRow("bar 8 black") << QPoint(1280, 480) << qRgb(0, 0, 0);
        // Half-pixel start: the first column of bar 1 is shared with bar 0.
        QTest::newRow("bar 1 starts at x = 644.5") << QPoint(645, 450) << qRgb(255, 255, 0);
        QTest::newRow("bar 8 ends at x = 1364.5, clipped by the disc") << QPoint(1300, 460) << qRgb(0, 0, 0);
    }
    void colourBarsAt1920x1080()
    {
        QFETCH(QPoint, pixel);
        QFETCH(QRgb, expected);
        const QRgb actual = m_card.pixel(pixel);
        QVERIFY2(actual == expected, qPrintable(describe(actual) + " against " + describe(expected)));
    }

    void greyScaleAt1920x1080_data()
    {
        QTest::addColumn<QPoint>("pixel");
        QTest::addColumn<int>("grey");
        const int levels[9] = {0, 31, 63, 95, 127, 159, 191, 223, 255};
        for (int k = 0; k < 9; ++k) {
            const int x = k == 0 ? 640 : (k == 8 ? 1280 : 599 + 90 * k);
            const int y = (k == 0 || k == 8) ? 600 : 630;
            QTest::newRow(qPrintable(QStringLiteral("step %1 grey %2").arg(k).arg(levels[k]))) << QPoint(x, y)
                                                                                              << levels[k];
        }
    }
    void greyScaleAt1920x1080()
    {
        QFETCH(QPoint, pixel);
        QFETCH(int, grey);
        const QRgb actual = m_card.pixel(pixel);
        QCOMPARE(describe(actual), describe(qRgb(grey, grey, grey)));
    }

    void edgesAt1920x1080_data()
    {
        QTest::addColumn<QPoint>("pixel");
        QTest::addColumn<QRgb>("expected");
        QTest::addColumn<int>("tolerance");
        const QRgb dark = qRgb(42, 42, 42);     // black at alpha 128 over the ground
        const QRgb light = qRgb(170, 170, 170); // white at alpha 128 over the ground
        QTest::newRow("ground") << QPoint(300, 300) << qRgb(84, 84, 84) << 0;
        QTest::newRow("top band right of centre starts black") << QPoint(1000, 10) << dark << 1;
        QTest::newRow("top band left of centre starts white") << QPoint(920, 10) << light << 1;
        QTest::newRow("top band second cell right is white") << QPoint(1100, 10) << light << 1;
        QTest::newRow("bottom band right of centre starts white") << QPoint(1000, 1072) << light << 1;
        QTest::newRow("bottom band left of centre starts black") << QPoint(920, 1072) << dark << 1;
        QTest::newRow("left band cell 2 is white") << QPoint(10, 225) << light << 1;
        QTest::newRow("left band cell 3 is black") << QPoint(10, 315) << dark << 1;
        QTest::newRow("right band cell 2 is black") << QPoint(1910, 225) << dark << 1;
        QTest::newRow("corner mark top left") << QPoint(30, 45) << qRgb(11, 215, 243) << 0;
        QTest::newRow("corner mark bottom right") << QPoint(1890, 1000) << qRgb(11, 215, 243) << 0;
        QTest::newRow("frame on the outermost pixel") << QPoint(500, 0) << qRgb(255, 255, 255) << 0;
        QTest::newRow("black disc inside radius 432") << QPoint(560, 500) << qRgb(0, 0, 0) << 0;
        // Between the darkened top and the lightened bottom, a third of the way
        // from cyan (x = 960) to blue (x = 1080).
        QTest::newRow("spectrum between cyan and blue") << QPoint(1000, 738) << qRgb(0, 170, 255) << 4;
        QTest::newRow("patch yellow") << QPoint(800, 795) << qRgb(255, 255, 0) << 0;
        QTest::newRow("patch blue") << QPoint(1100, 795) << qRgb(0, 0, 255) << 0;
    }
    void edgesAt1920x1080()
    {
        QFETCH(QPoint, pixel);
        QFETCH(QRgb, expected);
        QFETCH(int, tolerance);
        const QRgb actual = m_card.pixel(pixel);
        QVERIFY2(near(actual, expected, tolerance), qPrintable(describe(actual) + " against " + describe(expected)));
    }

    void cardScalesWithTheHeight()
    {
        // 1280 x 720: unit 60, centre (640, 360); bars from x = 369.5 at y = 270.
        const QImage card = drawCard(QSize(1280, 720));
        QCOMPARE(describe(card.pixel(369 + 60 * 4 + 30, 300)), describe(qRgb(255, 0, 255)));
        QCOMPARE(describe(card.pixel(369 + 60 * 6 + 30, 300)), describe(qRgb(0, 0, 255)));
        // Grey step 4 at y = 390..450.
        QCOMPARE(describe(card.pixel(369 + 60 * 4 + 30, 420)), describe(qRgb(127, 127, 127)));
        QCOMPARE(describe(card.pixel(369 + 60 * 2 + 30, 420)), describe(qRgb(63, 63, 63)));
    }

    void tinyCardsDrawWithoutFailing()
    {
        for (const QSize &size : {QSize(1, 1), QSize(20, 12), QSize(64, 30)}) {
            const QImage card = drawCard(size);
            QCOMPARE(card.size(), size);
        }
    }

    void textPixelSize_data()
    {
        QTest::addColumn<double>("height");
        QTest::addColumn<int>("pixelSize");
        QTest::newRow("1080 high: 28 pixels") << 1080.0 << 28;
        QTest::newRow("720 high: 18 pixels") << 720.0 << 18;
        QTest::newRow("38.4 high: 1 pixel") << 38.4 << 1;
        QTest::newRow("below 38.4: still 1 pixel") << 38.0 << 1;
        QTest::newRow("empty view: 1 pixel") << 0.0 << 1;
    }
    void textPixelSize()
    {
        QFETCH(double, height);
        QFETCH(int, pixelSize);
        QCOMPARE(testCardFontPixelSize(height), pixelSize);
    }

    void informationLine_data()
    {
        QTest::addColumn<QPointF>("size");
        QTest::addColumn<QString>("expected");
        QTest::newRow("whole sizes") << QPointF(1920, 1080) << "1920 x 1080 - 09:05:03";
        QTest::newRow("fractions to six digits") << QPointF(1234.5678, 0.5) << "1234.57 x 0.5 - 09:05:03";
        QTest::newRow("large sizes in exponent form") << QPointF(12345678, 100000) << "1.23457e+07 x 100000 - 09:05:03";
    }
    void informationLine()
    {
        QFETCH(QPointF, size);
        QFETCH(QString, expected);
        QCOMPARE(testCardInformationLine(size, QTime(9, 5, 3)), expected);
    }

    void nameMovesTheInformationLineDown()
    {
        // Text boxes span x = cx - 4u .. cx - 0.5u = 600 .. 915; the inner circle
        // (radius 360) crosses their left end.
        const QImage unnamed = drawCard(QSize(1920, 1080));
        // Without a name the one line is centred on the horizontal axis.
        QVERIFY(brightPixels(unnamed, 540, 620, 900) > 0);
        QCOMPARE(brightPixels(unnamed, 510, 620, 900), 0);
        // With a name: the name above the axis, the information line below.
        QVERIFY(brightPixels(m_card, 517, 620, 900) > 0);
        QVERIFY(brightPixels(m_card, 562, 620, 900) > 0);
        QCOMPARE(brightPixels(m_card, 540, 620, 900), 0);
    }

    void drawingsAreInTheCard()
    {
        QVERIFY(QFile::exists(":testcard_text.svg"));
        QVERIFY(QFile::exists(":testcard_logo.svg"));
        // The word-mark's square starts at (996, 394.2), 315 pixels wide; its
        // letters cross the horizontal axis right of the centre.
        QVERIFY(brightPixels(m_card, 540, 1000, 1300) > 0);
        // The logo's square of 63 pixels is centred on the card.
        QVERIFY(brightPixels(m_card, 540, 930, 990) > 0);
    }

private:
    QImage m_card;
};

KORVALITE_TEST_MAIN(Testtestcard)
#include "tst_testcard.moc"
