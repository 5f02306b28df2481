#include "outputs/output.h"

#include "core/geometry.h"
#include "core/log.h"

#include <QtCore/QRegularExpression>
#include <QtWidgets/QGraphicsView>

#include <cmath>
#include <limits>

namespace {

// Project files up to this version stored outputs in pixels of an 800 x 600 stage.
const int kLastPixelStageVersion = 4;
const QSizeF kLegacyStage(800.0, 600.0);

const double kDefaultScale = 1.0;
const QSizeF kDefaultStageSize(1.0, 1.0);
const QSize kDefaultFlip(1, 1);

// A stage size as it may stand on its own: sides finite, not negative and
// within the largest scaled side (at scale 1 they are the scaled sides).
bool stageSizeAllowed(const QSizeF &size)
{
    const auto side = [](double value) {
        return std::isfinite(value) && value >= 0.0 && value <= Output::kMaxScaledSide;
    };
    return side(size.width()) && side(size.height());
}

// Stage size times scale within the largest scaled side. A missing stage size
// reads as (-1, -1): the sides count by their length.
bool scaledSizeAllowed(const QSizeF &size, double scale)
{
    if (!std::isfinite(scale) || !(scale > 0.0))
        return false;
    const auto side = [scale](double value) {
        const double scaled = std::fabs(value) * scale;
        return std::isfinite(scaled) && scaled <= Output::kMaxScaledSide;
    };
    return side(size.width()) && side(size.height());
}

// QRect's width and height are right - left + 1 and bottom - top + 1 in int.
bool extentFitsAnInt(const QRect &rect)
{
    const auto fits = [](qint64 extent) {
        return extent >= std::numeric_limits<int>::min() && extent <= std::numeric_limits<int>::max();
    };
    return fits(qint64(rect.right()) - rect.left() + 1) && fits(qint64(rect.bottom()) - rect.top() + 1);
}

// By its corners: QDebug would print the width and height that do not fit.
void logRefusedRectangle(const char *key, const QRect &rect)
{
    qLogMsg() << "Output" << key << "refused: corners" << rect.left() << rect.top() << rect.right() << rect.bottom();
}

} // namespace

QPointF legacyPixelPointToStage(const QPointF &point)
{
    return scenePointToNormalized(point, kLegacyStage, false);
}

QSizeF legacyPixelSizeToStage(const QSizeF &size)
{
    // The distance between the converted corners of a rectangle of that size.
    const QPointF a = legacyPixelPointToStage(QPointF(0.0, 0.0));
    const QPointF b = legacyPixelPointToStage(QPointF(size.width(), size.height()));
    return QSizeF(std::fabs(b.x() - a.x()), std::fabs(b.y() - a.y()));
}

Output::Output(const QString &name) : m_name(name)
{
}

// The view, the windows and the display entry are released by the member
// that the display code keeps last.
Output::~Output() = default;

QVariantMap Output::toVariantMap() const
{
    QVariantMap map;
    map.insert(QStringLiteral("name"), m_name);
    map.insert(QStringLiteral("position"), m_position);
    map.insert(QStringLiteral("rotation"), m_rotation);
    map.insert(QStringLiteral("scale"), m_scale);
    map.insert(QStringLiteral("screenType"), m_screenType);
    map.insert(QStringLiteral("screenName"), m_screenName);
    map.insert(QStringLiteral("stageSize"), m_stageSize);
    map.insert(QStringLiteral("geometry"), m_geometry);
    map.insert(QStringLiteral("dgeometry"), m_dgeometry);
    map.insert(QStringLiteral("active"), m_active);
    map.insert(QStringLiteral("background"), m_background.toVariant());
    map.insert(QStringLiteral("backgroundOpacity"), m_backgroundOpacity);
    map.insert(QStringLiteral("mask"), m_mask.toVariant());
    map.insert(QStringLiteral("maskOpacity"), m_maskOpacity);
    map.insert(QStringLiteral("ratio"), m_ratio);
    map.insert(QStringLiteral("preserveRatio"), m_preserveRatio);
    map.insert(QStringLiteral("flip"), m_flip);
    map.insert(QStringLiteral("manuallySetup"), m_manuallySetup);
    return map;
}

bool Output::fromVariantMap(const QVariantMap &map)
{
    return fromVariantMap(map, kCurrentFileVersion);
}

bool Output::fromVariantMap(const QVariantMap &map, int projectFileVersion)
{
    m_name = map.value(QStringLiteral("name")).toString();
    const QPointF position = map.value(QStringLiteral("position")).toPointF();
    const QVariant storedStageSize = map.value(QStringLiteral("stageSize"));
    const QSizeF stageSize = storedStageSize.toSizeF();
    if (projectFileVersion <= kLastPixelStageVersion) {
        m_position = legacyPixelPointToStage(position);
        m_stageSize = legacyPixelSizeToStage(stageSize);
    } else {
        m_position = position;
        m_stageSize = stageSize;
    }
    m_rotation = map.value(QStringLiteral("rotation")).toDouble();
    // A missing scale would read as 0, collapsing the output and making every
    // size edit divide by zero: it falls back to the default, as does an
    // unreadable one, and one that is 0, negative or not finite.
    bool scaleOk = false;
    const double scale = map.value(QStringLiteral("scale")).toDouble(&scaleOk);
    m_scale = scaleOk && std::isfinite(scale) && scale > 0.0 ? scale : kDefaultScale;
    // Sizes no display could show (the desktop window and the pictures are
    // sized from them) fall back to the defaults: first the stage size on
    // its own, then the scale that would take it beyond the largest side.
    if (storedStageSize.isValid() && !stageSizeAllowed(m_stageSize)) {
        qLogMsg() << "Output" << m_name << "stageSize refused:" << m_stageSize.width() << m_stageSize.height();
        m_stageSize = kDefaultStageSize;
    }
    if (scaleOk && !scaledSizeAllowed(m_stageSize, scale)) {
        qLogMsg() << "Output" << m_name << "scale refused:" << scale << "for stage size" << m_stageSize.width()
                  << m_stageSize.height();
        m_scale = kDefaultScale;
    }
    m_screenType = map.value(QStringLiteral("screenType")).toInt();

    // Display identities once carried a running number after the card path,
    // which changes from boot to boot.
    static const QRegularExpression cardNumber(QStringLiteral("/[0-9]+ "));
    m_screenName = map.value(QStringLiteral("screenName")).toString();
    m_screenName.replace(cardNumber, QStringLiteral("/"));
    qLogMsg() << "Output loaded with screen name" << m_screenName;

    // A rectangle whose width or height does not fit an int is refused and
    // reads as a missing one: its size is taken for the pictures and windows.
    m_geometry = QRect();
    if (const QRect geometry = map.value(QStringLiteral("geometry")).toRect(); extentFitsAnInt(geometry))
        m_geometry = geometry;
    else
        logRefusedRectangle("geometry", geometry);
    if (map.contains(QStringLiteral("dgeometry"))) {
        if (const QRect geometry = map.value(QStringLiteral("dgeometry")).toRect(); extentFitsAnInt(geometry))
            m_dgeometry = geometry;
        else
            logRefusedRectangle("dgeometry", geometry);
    }
    m_active = map.value(QStringLiteral("active")).toBool();

    const QString background = map.value(QStringLiteral("background")).value<FilePath>().fileName();
    m_backgroundOpacity = double(map.value(QStringLiteral("backgroundOpacity")).toFloat());
    const QString mask = map.value(QStringLiteral("mask")).value<FilePath>().fileName();
    m_maskOpacity = double(map.value(QStringLiteral("maskOpacity")).toFloat());

    m_ratio = map.value(QStringLiteral("ratio")).toSizeF();
    m_preserveRatio = map.value(QStringLiteral("preserveRatio")).toBool();
    // A missing or unreadable flip would read as (-1, -1), mirroring both
    // axes: it falls back to the default. Each component is 1 or -1.
    const QVariant flip = map.value(QStringLiteral("flip"));
    if (flip.isValid() && flip.canConvert<QSize>()) {
        const QSize stored = flip.toSize();
        m_flip = QSize(stored.width() < 0 ? -1 : 1, stored.height() < 0 ? -1 : 1);
    } else {
        m_flip = kDefaultFlip;
    }
    if (map.contains(QStringLiteral("manuallySetup")))
        m_manuallySetup = map.value(QStringLiteral("manuallySetup")).toBool();

    setBackground(background);
    setMask(mask);
    return true;
}

void Output::setName(const QString &name)
{
    m_name = name;
    updateWindowTitle();
}

void Output::setPosition(const QPointF &position)
{
    m_position = position;
}

void Output::setRotation(double rotation)
{
    m_rotation = rotation;
}

void Output::setScale(double scale)
{
    if (!isScaleAllowed(scale)) {
        qLogMsg() << "Output" << m_name << "scale refused:" << scale;
        return;
    }
    m_scale = scale;
    scheduleDesktopWindowResize();
}

bool Output::isScaleAllowed(double scale) const
{
    return scaledSizeAllowed(m_stageSize, scale);
}

bool Output::isScaledWidthAllowed(double width) const
{
    if (!std::isfinite(width) || !(width > 0.0))
        return false;
    if (m_preserveRatio)
        return scaledSizeAllowed(m_stageSize, width / m_stageSize.width());
    return scaledSizeAllowed(QSizeF(width / m_scale, m_stageSize.height()), m_scale);
}

bool Output::isScaledHeightAllowed(double height) const
{
    if (!std::isfinite(height) || !(height > 0.0))
        return false;
    if (m_preserveRatio)
        return scaledSizeAllowed(m_stageSize, height / m_stageSize.height());
    return scaledSizeAllowed(QSizeF(m_stageSize.width(), height / m_scale), m_scale);
}

void Output::setPreserveRatio(bool preserveRatio)
{
    m_preserveRatio = preserveRatio;
}

void Output::setFlip(bool horizontal, bool vertical)
{
    m_flip = QSize(horizontal ? -1 : 1, vertical ? -1 : 1);
}

void Output::setActive(bool active)
{
    m_active = active;
    updateView();
}

void Output::setViewInteractive(bool interactive)
{
    // Without a window host no view is made; there is nothing to switch.
    if (QGraphicsView *outputView = view())
        outputView->setInteractive(interactive);
}

void Output::setManuallySetup(bool manuallySetup)
{
    m_manuallySetup = manuallySetup;
}

QTransform Output::stageTransform() const
{
    QTransform transform;
    transform.translate(m_position.x(), m_position.y());
    transform.rotate(-m_rotation, Qt::ZAxis);
    transform.scale(m_scale, m_scale);
    return transform;
}

QMatrix Output::stageMatrix() const
{
    QTransform transform = stageTransform();
    transform.scale(m_stageSize.width() / 2, m_stageSize.height() / 2);
    return QMatrix(transform.m11(), transform.m12(), transform.m21(), transform.m22(), transform.dx(), transform.dy());
}

QPolygonF Output::stagePolygon() const
{
    const double w = m_stageSize.width();
    const double h = m_stageSize.height();
    QPolygonF polygon;
    polygon << QPointF(-w / 2, h / 2) << QPointF(w / 2, h / 2) << QPointF(w / 2, -h / 2) << QPointF(-w / 2, -h / 2);
    return stageTransform().map(polygon);
}

float Output::scaledWidth() const
{
    return float(m_stageSize.width() * m_scale);
}

float Output::scaledHeight() const
{
    return float(m_stageSize.height() * m_scale);
}

QPointF Output::stageTopLeft() const
{
    // The halves in single precision, as the handles have always placed them.
    const float halfWidth = scaledWidth() * 0.5f;
    const float halfHeight = scaledHeight() * 0.5f;
    return QPointF(m_position.x() - double(halfWidth), m_position.y() + double(halfHeight));
}

QPointF Output::localCenter() const
{
    return QPointF(0.0, 0.0);
}

QPointF Output::rightEdgeCenter() const
{
    return stageTransform().map(QPointF(m_stageSize.width() / 2, 0.0));
}

QPointF Output::topEdgeCenter() const
{
    return stageTransform().map(QPointF(0.0, m_stageSize.height() / 2));
}

void Output::setScaledWidth(float width)
{
    if (!isScaledWidthAllowed(double(width))) {
        qLogMsg() << "Output" << m_name << "scaled width refused:" << width;
        return;
    }
    if (m_preserveRatio) {
        m_scale = double(width) / m_stageSize.width();
    } else {
        m_stageSize.setWidth(double(width) / m_scale);
        const QPair<double, double> ratio = reducedRatio(m_stageSize.width(), m_stageSize.height());
        m_ratio = QSizeF(ratio.first, ratio.second);
    }
    scheduleDesktopWindowResize();
}

void Output::setScaledHeight(float height)
{
    if (!isScaledHeightAllowed(double(height))) {
        qLogMsg() << "Output" << m_name << "scaled height refused:" << height;
        return;
    }
    if (m_preserveRatio) {
        m_scale = double(height) / m_stageSize.height();
    } else {
        m_stageSize.setHeight(double(height) / m_scale);
        const QPair<double, double> ratio = reducedRatio(m_stageSize.width(), m_stageSize.height());
        m_ratio = QSizeF(ratio.first, ratio.second);
    }
    scheduleDesktopWindowResize();
}

void Output::setScaledSize(const QSizeF &size)
{
    setScaledWidth(float(size.width()));
    setScaledHeight(float(size.height()));
}

void Output::restoreSizeState(const SizeState &state)
{
    m_stageSize = state.stageSize;
    m_scale = state.scale;
    m_ratio = state.ratio;
    scheduleDesktopWindowResize();
}

QPointF Output::mapFromStage(const QPointF &stagePoint) const
{
    const QPointF q = stageTransform().inverted().map(stagePoint);
    return QPointF(q.x() + m_stageSize.width() / 2, m_stageSize.height() / 2 - q.y());
}

QPointF Output::mapToStage(const QPointF &outputPoint) const
{
    return stageTransform().map(
        QPointF(outputPoint.x() - m_stageSize.width() / 2, m_stageSize.height() / 2 - outputPoint.y()));
}

bool Output::containsStagePoint(const QPointF &stagePoint) const
{
    const QPointF p = mapFromStage(stagePoint);
    return p.y() >= 0 && p.y() < m_stageSize.height() && p.x() >= 0 && p.x() < m_stageSize.width();
}

void Output::setBackground(const QString &fileName)
{
    const FilePath path(fileName);
    m_background = path.exists() ? path : FilePath();
    updatePixmaps();
}

void Output::setMask(const QString &fileName)
{
    const FilePath path(fileName);
    m_mask = path.exists() ? path : FilePath();
    updatePixmaps();
}

void Output::setBackgroundOpacity(double opacity)
{
    m_backgroundOpacity = opacity;
}

void Output::setMaskOpacity(double opacity)
{
    m_maskOpacity = opacity;
}

namespace {

// The picture of an existing file fitted inside size, keeping its aspect ratio.
QPixmap fittedPicture(const FilePath &path, const QSize &size)
{
    if (!path.exists())
        return QPixmap();
    QPixmap picture(path.fileName());
    if (picture.isNull())
        return picture;
    return picture.scaled(size, Qt::KeepAspectRatio, Qt::FastTransformation);
}

} // namespace

void Output::setBackgroundPixmap(const QPixmap &pixmap)
{
    m_backgroundPixmap = pixmap;
    m_backgroundPreserveRatio = true;
}

void Output::setMaskPixmap(const QPixmap &pixmap)
{
    m_maskPixmap = pixmap;
    m_maskPreserveRatio = true;
}

void Output::updateBackgroundPixmap()
{
    m_backgroundPixmap = fittedPicture(m_background, m_geometry.size());
}

void Output::updateMaskPixmap()
{
    m_maskPixmap = fittedPicture(m_mask, m_geometry.size());
}

void Output::updatePixmaps()
{
    updateBackgroundPixmap();
    updateMaskPixmap();
}
