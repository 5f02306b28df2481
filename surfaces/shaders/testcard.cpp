/*
 * Paints a television-style test card with QPainter, in numbered layers where later ones cover
 * earlier ones. All sizes derive from one unit, a twelfth of the height, and positions are
 * measured from the centre or the edges, so the card adapts to other aspect ratios. Pen, brush and
 * clip carry over from step to step, so moving a step can change how its neighbours look. The
 * painter's state is not restored at the end; a caller that needs it has to save it first.
 */
#include "surfaces/shaders/testcard.h"

#include <QtCore/QRectF>
#include <QtCore/QTime>
#include <QtGui/QFont>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtSvg/QSvgRenderer>

#include <cmath>

namespace {

// The outer ring repeats these components with alpha 64, so a change of colour has to be made
// there too.
const QColor CardCyan(11, 215, 243);

QPen cardPen(const QColor &color, qreal width)
{
    return QPen(QBrush(color), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

void drawCircle(QPainter *painter, const QPointF &centre, qreal radius)
{
    painter->drawEllipse(centre, radius, radius);
}

void drawSvg(QPainter *painter, const QString &resource, const QRectF &target)
{
    QSvgRenderer renderer(resource);
    // A resource that fails to load leaves its place empty and the rest of the card intact.
    if (renderer.isValid())
        renderer.render(painter, target);
}

// One band of cells u long along the top or bottom edge, laid from the centre
// line outwards; `rightStartsBlack` picks the first cell's colour on the right,
// the left side starting with the other colour.
void drawHorizontalBand(QPainter *painter, qreal y, qreal width, qreal cx, qreal u, bool rightStartsBlack)
{
    const QColor black(0, 0, 0, 128);
    const QColor white(255, 255, 255, 128);
    const qreal thickness = u / 4.0;
    // At 1920 x 1080 u is 90 and the centre 960, so k runs from 0 to 10 and the last cell spans
    // 1860 to 1950. The overhang is cut by the clip that drawTestCard() sets before calling.
    for (int k = 0; cx + k * u < width; ++k) {
        const bool blackCell = (k % 2 == 0) == rightStartsBlack;
        painter->fillRect(QRectF(cx + k * u, y, u, thickness), blackCell ? black : white);
    }
    for (int k = 0; cx - k * u > 0.0; ++k) {
        // The opposite comparison to the right side keeps the colours alternating across the
        // centre line: with rightStartsBlack the cells meeting there are white on the left and
        // black on the right.
        const bool blackCell = (k % 2 == 0) != rightStartsBlack;
        painter->fillRect(QRectF(cx - (k + 1) * u, y, u, thickness), blackCell ? black : white);
    }
}

void drawVerticalBand(QPainter *painter, qreal x, qreal u, bool startsBlack)
{
    const QColor black(0, 0, 0, 128);
    const QColor white(255, 255, 255, 128);
    // Twelve cells of u fill the height exactly, as u is a twelfth of it.
    for (int i = 0; i < 12; ++i) {
        const bool blackCell = (i % 2 == 0) == startsBlack;
        painter->fillRect(QRectF(x, i * u, u / 4.0, u), blackCell ? black : white);
    }
}

} // namespace

QString testCardInformationLine(const QPointF &outputSize, const QTime &time)
{
    // The 'g' format drops trailing zeros, giving for example "1920 x 1080 - 09:05:07", while a
    // fractional size keeps its decimals.
    return QString::number(outputSize.x(), 'g', 6) + QLatin1String(" x ") + QString::number(outputSize.y(), 'g', 6)
        + QLatin1String(" - ") + time.toString(QStringLiteral("hh:mm:ss"));
}

int testCardFontPixelSize(double height)
{
    // A height of 1080 gives 90 / 3.2 = 28.125, so 28. Heights under 38.4 would round down to 0,
    // which QFont does not accept as a pixel size, hence the minimum of 1.
    const int size = int(std::floor(height / 12.0 / 3.2));
    return size < 1 ? 1 : size;
}

void drawTestCard(QPainter *painter, const QRectF &rect, const QPointF &outputSize, const QString &outputName)
{
    const qreal W = rect.width();
    const qreal H = rect.height();
    // The height has to be above zero, because the band and grid loops advance by u until they
    // pass the width. At 1920 x 1080 u is 90 and the centre lies at (960, 540).
    const qreal u = H / 12.0;
    const qreal cx = W / 2.0;
    const qreal cy = H / 2.0;
    const QPointF centre(cx, cy);

    // 1. Ground.
    painter->fillRect(rect, QColor(84, 84, 84));
    painter->setClipRect(rect);
    painter->setRenderHint(QPainter::Antialiasing, true);

    // 2. Border bands.
    drawHorizontalBand(painter, 0.0, W, cx, u, true);
    drawHorizontalBand(painter, H - u / 4.0, W, cx, u, false);
    drawVerticalBand(painter, 0.0, u, false);
    drawVerticalBand(painter, W - u / 4.0, u, true);

    // 3. Corner targets.
    const QPointF targets[4] = {QPointF(2 * u, 2 * u), QPointF(W - 2 * u, 2 * u), QPointF(2 * u, H - 2 * u),
        QPointF(W - 2 * u, H - 2 * u)};
    const QColor targetColor(0, 0, 0, 64);
    painter->setBrush(Qt::NoBrush);
    for (const QPointF &target : targets) {
        painter->setPen(cardPen(targetColor, 1.0));
        drawCircle(painter, target, 2 * u);
        // A pen of u / 5 centred on 1.75 u covers 1.65 u to 1.85 u, just inside the thin circle at
        // 2 u, which touches the two nearest edges.
        painter->setPen(cardPen(targetColor, u / 5.0));
        drawCircle(painter, target, 1.75 * u);
        painter->setPen(cardPen(targetColor, u / 15.0));
        drawCircle(painter, target, u / 3.0);
    }

    // 4. Corner marks.
    painter->fillRect(QRectF(0, 0, 2 * u, u), CardCyan);
    // Two overlapping bars form an L in each corner. The colour is opaque, so the shared square
    // does not show, and it hides the place where the translucent edge bands cross.
    painter->fillRect(QRectF(0, 0, u, 2 * u), CardCyan);
    painter->fillRect(QRectF(W - 2 * u, 0, 2 * u, u), CardCyan);
    painter->fillRect(QRectF(W - u, 0, u, 2 * u), CardCyan);
    painter->fillRect(QRectF(0, H - u, 2 * u, u), CardCyan);
    painter->fillRect(QRectF(0, H - 2 * u, u, 2 * u), CardCyan);
    painter->fillRect(QRectF(W - 2 * u, H - u, 2 * u, u), CardCyan);
    painter->fillRect(QRectF(W - u, H - 2 * u, u, 2 * u), CardCyan);

    // 5. Frame, crisp on the outermost pixels.
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(cardPen(Qt::white, 1.0));
    // A one-unit pen is centred on its path, so the half-unit inset puts it exactly on the
    // outermost pixel row and column: across 1920 the path runs from 0.5 to 1919.5.
    painter->drawRect(QRectF(rect.left() + 0.5, rect.top() + 0.5, W - 1.0, H - 1.0));
    painter->setRenderHint(QPainter::Antialiasing, true);

    // 6. Outer ring.
    painter->setPen(cardPen(QColor(11, 215, 243, 64), u / 2.5));
    // The pen is 0.4 u wide, so the ring covers 5 u to 5.4 u and stays clear of the black disc of
    // 4.8 u painted later.
    drawCircle(painter, centre, 5.2 * u);

    // 7. Grid.
    painter->setPen(cardPen(Qt::white, 1.0));
    for (int k = 1; k <= 11; ++k)
        painter->drawLine(QPointF(0, k * u), QPointF(W, k * u));
    // Columns are counted from the centre so that one always falls on it: at 1920 x 1080, -960 /
    // 90 rounds up to -10 and the first line stands at x = 60.
    const int firstColumn = int(std::ceil(-cx / u));
    for (int k = firstColumn; cx + k * u <= W; ++k) {
        const qreal x = cx + k * u;
        if (x >= 0.0)
            painter->drawLine(QPointF(x, 0), QPointF(x, H));
    }

    // 8. Inner cyan lines.
    painter->setPen(cardPen(CardCyan, u / 10.0));
    for (int k = 1; k <= 5; ++k)
        painter->drawLine(QPointF(cx - 6 * u, 2 * k * u), QPointF(cx + 6 * u, 2 * k * u));
    // Together with the rows at 2 u to 10 u, these seven columns form a block of six by four
    // squares, each 2 u wide.
    for (int k = -3; k <= 3; ++k)
        painter->drawLine(QPointF(cx + 2 * k * u, cy - 4 * u), QPointF(cx + 2 * k * u, cy + 4 * u));

    // 9. Crosses on the targets.
    painter->setPen(cardPen(Qt::white, 2.0));
    for (const QPointF &target : targets) {
        painter->drawLine(target - QPointF(u / 2.0, 0), target + QPointF(u / 2.0, 0));
        painter->drawLine(target - QPointF(0, u / 2.0), target + QPointF(0, u / 2.0));
    }

    // 10. Black disc.
    painter->setBrush(Qt::black);
    // The white pen of the crosses is still set and gives the disc its outline, as it does the arc
    // below. The disc hides the grid so that the inner picture starts on black.
    drawCircle(painter, centre, 4.8 * u);
    painter->setBrush(Qt::NoBrush);

    // 11. Upper arc.
    const qreal arcRadius = 2.5 * u;
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. This arc
    // runs from 30 to 150 degrees, symmetrical about the top.
    painter->drawArc(QRectF(cx - arcRadius, cy - arcRadius, 2 * arcRadius, 2 * arcRadius), 30 * 16, 120 * 16);

    // 12. Name and information line.
    QFont font(QStringLiteral("Helvetica Neue"));
    font.setPixelSize(testCardFontPixelSize(H));
    painter->setFont(font);
    const QString information = testCardInformationLine(outputSize, QTime::currentTime());
    if (!outputName.isEmpty()) {
        // The font is about u / 3.2 high and so fits a box of u / 2. Name and information sit
        // above and below the centre line; without a name the information takes both boxes.
        painter->drawText(QRectF(cx - 4 * u, cy - u / 2.0, 3.5 * u, u / 2.0), Qt::AlignCenter, outputName);
        painter->drawText(QRectF(cx - 4 * u, cy, 3.5 * u, u / 2.0), Qt::AlignCenter, information);
    } else {
        painter->drawText(QRectF(cx - 4 * u, cy - u / 2.0, 3.5 * u, u), Qt::AlignCenter, information);
    }

    // 13. Word-mark.
    drawSvg(painter, QStringLiteral(":testcard_text.svg"), QRectF(cx + 0.4 * u, cy - 1.62 * u, 3.5 * u, 3.5 * u));

    // 14. Axis segments.
    painter->setPen(cardPen(Qt::white, 2.0));
    // The horizontal segments span only the gap between the inner circle and the disc's edge,
    // leaving the middle free for text and word-mark.
    painter->drawLine(QPointF(cx - 4.8 * u, cy), QPointF(cx - 4 * u, cy));
    painter->drawLine(QPointF(cx + 4 * u, cy), QPointF(cx + 4.8 * u, cy));
    painter->drawLine(QPointF(cx, cy - 4.8 * u), QPointF(cx, cy - u));
    painter->drawLine(QPointF(cx, cy + u), QPointF(cx, cy + 4.8 * u));

    // 15. Everything up to the inner circle stays inside it.
    QPainterPath disc;
    disc.addEllipse(centre, 4 * u, 4 * u);
    // Intersecting keeps the earlier rectangle clip in force as well. The steps up to 23 can paint
    // plain rectangles wider than the circle and still end on its curve.
    painter->setClipPath(disc, Qt::IntersectClip);

    // 16. Colour bars.
    const Qt::GlobalColor bars[9] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue,
        Qt::yellow, Qt::black};
    // Nine bars of u start 4.5 u left of the centre, which puts the fifth in the middle. The outer
    // two reach past the circle's radius of 4 u and are cut by the clip.
    for (int k = 0; k < 9; ++k)
        painter->fillRect(QRectF(cx - 4.5 * u - 0.5 + k * u, cy - 1.5 * u, u, u), bars[k]);

    // 17. Spectrum bar, darkened above and lightened below.
    const QRectF spectrumRect(cx - 4 * u, cy + 1.5 * u, 8 * u, 1.5 * u);
    // Both end points share the same y, so the colour changes only along x, in six equal steps
    // from red round to red.
    QLinearGradient spectrum(QPointF(cx - 4 * u, 0), QPointF(cx + 4 * u, 0));
    spectrum.setColorAt(0.0, Qt::red);
    spectrum.setColorAt(1.0 / 6.0, Qt::yellow);
    spectrum.setColorAt(1.0 / 3.0, Qt::green);
    spectrum.setColorAt(0.5, Qt::cyan);
    spectrum.setColorAt(2.0 / 3.0, Qt::blue);
    spectrum.setColorAt(5.0 / 6.0, Qt::magenta);
    spectrum.setColorAt(1.0, Qt::red);
    painter->fillRect(spectrumRect, spectrum);
    // A gradient holds its end colours beyond its end points, so this one stays transparent above
    // 2.2 u and the darkening one stays transparent below it. That lets both fill the whole bar
    // without affecting each other's part.
    QLinearGradient lighten(QPointF(0, cy + 2.2 * u), QPointF(0, cy + 3 * u));
    lighten.setColorAt(0.0, Qt::transparent);
    lighten.setColorAt(1.0, QColor(255, 255, 255, 210));
    painter->fillRect(spectrumRect, lighten);
    QLinearGradient darken(QPointF(0, cy + 1.5 * u), QPointF(0, cy + 2.2 * u));
    darken.setColorAt(0.0, QColor(0, 0, 0, 210));
    darken.setColorAt(1.0, Qt::transparent);
    painter->fillRect(spectrumRect, darken);

    // 18. Colour patches.
    const Qt::GlobalColor patches[6] = {Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue};
    // Six patches of 2 u / 3 make 4 u, centred. They lie over the lowest third of a unit of the
    // spectrum bar, which ends at 3 u.
    for (int k = 0; k < 6; ++k)
        painter->fillRect(QRectF(cx - 2 * u - 0.5 + k * 2 * u / 3.0, cy + 8 * u / 3.0, 2 * u / 3.0, u / 3.0), patches[k]);

    // 19. Resolution wedges.
    const qreal s = 1.5 * u / 7.0;
    for (int k = 0; k < 7; ++k) {
        // The spacing stays s while the width shrinks from s to s / 7, so the gaps widen outwards.
        // Flat caps keep the lines between 1.5 u and 2 u; square ones would lengthen the thick
        // lines most.
        painter->setPen(QPen(QBrush(Qt::white), s * (1.0 - k / 7.0), Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
        const qreal left = cx - u / 2.0 - k * s;
        const qreal right = cx + u / 2.0 + k * s;
        painter->drawLine(QPointF(left, cy + 1.5 * u), QPointF(left, cy + 2 * u));
        painter->drawLine(QPointF(right, cy + 1.5 * u), QPointF(right, cy + 2 * u));
    }

    // 20. Top fade.
    QLinearGradient fade(QPointF(0, cy - 4 * u), QPointF(0, cy - 1.5 * u));
    fade.setColorAt(0.0, QColor(255, 255, 255, 210));
    fade.setColorAt(1.0, Qt::transparent);
    // Ends at 1.5 u above the centre, where the colour bars begin, and tints the arc and axis
    // segment already drawn there.
    painter->fillRect(QRectF(cx - 4 * u, cy - 4 * u, 8 * u, 2.5 * u), fade);

    // 21. Comb.
    const qreal tooth = 3 * u / 13.0;
    for (int k = 0; k < 7; ++k)
        painter->fillRect(QRectF(cx - 1.5 * u + 2 * k * tooth, cy - 1.5 * u - u / 3.0, tooth, u / 3.0), Qt::white);

    // 22. Grey scale.
    for (int k = 0; k < 9; ++k) {
        // Multiplying before dividing gives 0, 31, 63 and so on up to exactly 255; dividing first
        // would end at 248.
        const int grey = k * 255 / 8;
        painter->fillRect(QRectF(cx - 4.5 * u - 0.5 + k * u, cy + u / 2.0, u, u), QColor(grey, grey, grey));
    }

    // 23. Inner circle; the clip ends here.
    painter->setPen(cardPen(Qt::white, u / 15.0));
    painter->setBrush(Qt::NoBrush);
    drawCircle(painter, centre, 4 * u);
    // This switches off the rectangle clip too, so whatever follows has to stay within the card by
    // its own size.
    painter->setClipping(false);

    // 24. Logo.
    const qreal logo = 0.7 * u;
    drawSvg(painter, QStringLiteral(":testcard_logo.svg"), QRectF(cx - logo / 2.0, cy - logo / 2.0, logo, logo));

    // 25. Outline of the inner circle.
    painter->setPen(cardPen(Qt::white, u / 12.0));
    // The clip cut off the outer half of the circle in step 23. This wider one, reaching u / 24 to
    // both sides of the radius, covers the clipped edge.
    drawCircle(painter, centre, 4 * u);
}
