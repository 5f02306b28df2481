/*
 * Compares the five test card images pixel by pixel with a grid computed here, first as loaded
 * images and then, for the 8x8 card, as a texture read back from GL. gridMismatch() picks the
 * lines to read, expectedScan() computes their colours and scanMismatch() compares them, so both
 * checks share one rule. The two mismatch helpers return an empty string for a match and otherwise
 * name the first wrong pixel. The remaining tests open the cards by url and look up a new
 * document's default visual.
 */
#include "media/library/mediamodel.h"

#include "core/attribute.h"
#include "document/document.h"
#include "media/bitmap/bitmaptotexture.h"
#include "media/library/visual.h"
#include "media/library/visualdisplayer.h"
#include "tests/support/glfixture.h"
#include "tests/support/testmain.h"

#include <QtGui/QImage>
#include <QtGui/QOpenGLContext>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <GL/gl.h>

namespace {

const QRgb Dark = qRgb(48, 48, 48);
const QRgb Light = qRgb(112, 112, 112);
const QRgb Line = qRgb(11, 215, 243);

// The colours a line across the card at the middle of cell `across` meets,
// pixel by pixel along `length` for n cells: cells alternate from `first`,
// and every edge round(k * length / n) is a line over [edge - 1, edge + 1).
QVector<QRgb> expectedScan(int length, int n, int across)
{
    QVector<QRgb> scan(length);
    for (int i = 0; i < n; ++i) {
        // Both ends use the same rounding, so a cell ends where the next begins and no pixel is
        // left unset. With 1024 pixels and 5 cells the edges fall at 0, 205, 410, 614, 819 and
        // 1024.
        const int from = qRound(qreal(i) * length / n);
        const int to = qRound(qreal(i + 1) * length / n);
        for (int x = from; x < to; ++x)
            scan[x] = (i + across) % 2 == 0 ? Dark : Light;
    }
    // The lines overwrite the cells, so this loop has to come second. The edge at 205 colours
    // pixels 204 and 205; at 0 and at length one of the two lies outside, which leaves a border
    // one pixel wide.
    for (int k = 0; k <= n; ++k) {
        const int edge = qRound(qreal(k) * length / n);
        for (int x = edge - 1; x < edge + 1; ++x) {
            if (x >= 0 && x < length)
                scan[x] = Line;
        }
    }
    return scan;
}

// First difference between a scan of the image and the expected colours.
QString scanMismatch(const QImage &image, bool horizontal, int at, const QVector<QRgb> &expected)
{
    for (int i = 0; i < expected.size(); ++i) {
        // Alpha takes no part in the comparison.
        const QRgb actual = horizontal ? image.pixel(i, at) : image.pixel(at, i);
        if (qRed(actual) != qRed(expected[i]) || qGreen(actual) != qGreen(expected[i])
            || qBlue(actual) != qBlue(expected[i])) {
            return QStringLiteral("%1 %2 at %3: #%4 instead of #%5")
                .arg(horizontal ? "row" : "column")
                .arg(at)
                .arg(i)
                .arg(actual & 0xFFFFFF, 6, 16, QLatin1Char('0'))
                .arg(expected[i] & 0xFFFFFF, 6, 16, QLatin1Char('0'));
        }
    }
    return QString();
}

// Checks every row and column through the middle of a cell against the grid.
QString gridMismatch(const QImage &image, int n)
{
    for (int cell = 0; cell < n; ++cell) {
        // Reading through the middle of a cell keeps clear of the lines that run along the scan.
        // For n = 5 and cell 1 the edges are 154 and 307, so row 230 is read, and its first cell
        // is Light.
        const int y = (qRound(qreal(cell) * 768 / n) + qRound(qreal(cell + 1) * 768 / n)) / 2;
        const QString row = scanMismatch(image, true, y, expectedScan(1024, n, cell));
        if (!row.isEmpty())
            return row;
        const int x = (qRound(qreal(cell) * 1024 / n) + qRound(qreal(cell + 1) * 1024 / n)) / 2;
        const QString column = scanMismatch(image, false, x, expectedScan(768, n, cell));
        if (!column.isEmpty())
            return column;
    }
    return QString();
}

} // namespace

class TestTestCards : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cards_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("cells");
        for (const int n : {4, 5, 8, 9, 16})
            QTest::newRow(qPrintable(QStringLiteral("%1x%1").arg(n))) << QStringLiteral(":%1x%1.png").arg(n) << n;
    }

    void cards()
    {
        QFETCH(QString, url);
        QFETCH(int, cells);
        const QImage image(url);
        QVERIFY2(!image.isNull(), qPrintable(url));
        // Checked before the scan, which reads at fixed coordinates up to 1023 and 767.
        QCOMPARE(image.size(), QSize(1024, 768));
        const QString why = gridMismatch(image, cells);
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    void modelOpensEveryCard_data() { cards_data(); }

    void modelOpensEveryCard()
    {
        QFETCH(QString, url);
        MediaModel model(nullptr, nullptr);
        const KVVisual *visual = model.visualByUrl(url);
        QVERIFY(visual);
        QVERIFY(visual->source());
        QVERIFY(visual->id() != -1);
        QCOMPARE(visual->category(), int(KVVisual::TestCard));
        QCOMPARE(visual->width(), 1024);
        QCOMPARE(visual->height(), 768);
        QVERIFY(visual->isOnline());
    }

    void documentHasItsDefaultVisual()
    {
        Document document;
        const int id = document.getDefaultVisualId();
        QVERIFY(id != -1);
        const KVVisual *visual = document.mediaModel()->visualById(id, false);
        QVERIFY(visual);
        QCOMPARE(visual->url(), QStringLiteral(":4x4.png"));
    }

    // Shown through a displayer, the card reaches a GL texture pixel for pixel.
    void cardReachesItsTexture()
    {
        // Locals are destroyed in reverse order, so the fixture outlives the model, the displayer
        // and the texture.
        GlFixture gl;
        QVERIFY2(gl.isValid(), qPrintable(gl.error()));
        installMediaServices();
        MediaModel model(nullptr, nullptr);
        KVVisual *visual = model.visualByUrl(QStringLiteral(":8x8.png"));
        QVERIFY(visual);

        KVVisualDisplayer displayer;
        displayer.setPlaying(true);
        displayer.setVisual(visual, true, true);
        // setVisual() alone does not make the card current; the trigger below does.
        QCOMPARE(displayer.currentVisual(), nullptr);
        bool newImage = false;
        displayer.trigger(KVVisualDisplayer::frameTimeNow(), newImage);
        QVERIFY(newImage);
        QCOMPARE(displayer.currentVisual(), visual);

        const std::shared_ptr<Texture> texture = visual->texture();
        QVERIFY(texture);
        QCOMPARE(texture->width, 1024u);
        QCOMPARE(texture->height, 768u);
        // glGetTexImage writes the whole level, so this buffer relies on the size checks above.
        QImage read(1024, 768, QImage::Format_RGBA8888);
        glBindTexture(GL_TEXTURE_2D, texture->name);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, read.bits());
        glBindTexture(GL_TEXTURE_2D, 0);
        QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
        // With 8 cells a vertical flip swaps Dark and Light in every row, so the image has to be
        // upright before it is compared.
        if (texture->flipped)
            read = read.mirrored();
        const QString why = gridMismatch(read.convertToFormat(QImage::Format_RGB32), 8);
        QVERIFY2(why.isEmpty(), qPrintable(why));

        displayer.setVisual(nullptr, false, false);
        QVERIFY(!visual->isRunning());
    }
};

KORVALITE_TEST_MAIN(TestTestCards)
#include "tst_testcards.moc"
