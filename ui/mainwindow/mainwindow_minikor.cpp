// File > "Export to MiniKor": the export dialog, and what it asks of the
// window: which surfaces lie on an output, how many of them the player can
// show, and the mapping file the player reads.
#include "ui/mainwindow/mainwindow.h"

#include "core/dialogs.h"
#include "core/log.h"
#include "core/savefile.h"
#include "document/document.h"
#include "document/outputmodel.h"
#include "editor/graphicsscene.h"
#include "editor/graphicsview.h"
#include "export/exporttominikordialog.h"
#include "export/minikorhost.h"
#include "surfaces/circle.h"
#include "surfaces/quad.h"
#include "surfaces/triangle.h"

#include <QtCore/QIODevice>
#include <QtCore/QLineF>
#include <QtCore/QSize>
#include <QtCore/QXmlStreamWriter>

#include <typeinfo>

namespace {

// The window as the export dialog sees it, while the dialog runs.
class WindowExportHost : public MiniKorExportHost
{
public:
    // Registers itself on construction, and the destructor installs null. A second host alive at
    // the same time would replace this one, and the end of either would leave none installed.
    explicit WindowExportHost(MainWindow *window) : m_window(window) { install(this); }
    ~WindowExportHost() override { install(nullptr); }

    bool isSurfaceOnOutput(int row, int outputRow) const override
    {
        return m_window->isSurfaceOnOutput(row, outputRow);
    }
    int countSurfacesOnOutput(int outputRow) const override { return m_window->countSurfacesOnOutput(outputRow); }
    int countQuadsOnOutput(int outputRow) const override { return m_window->countQuadsOnOutput(outputRow); }
    int countTrianglesOnOutput(int outputRow) const override
    {
        return m_window->countTrianglesOnOutput(outputRow);
    }
    bool isMiniKorCompatibleSurface(int row) const override { return m_window->isMiniKorCompatibleSurface(row); }
    bool exportMiniKorMapping(const QString &path, int outputRow, const QSize &resolution, int frequency,
        const QString &version, const QString &media, int audio, QString *error) const override
    {
        return m_window->exportMiniKorMapping(path, outputRow, resolution, frequency, version, media, audio, error);
    }
    QSizeF mapSizeFromNormalized(const QSizeF &size) const override
    {
        // Sizes go through the preview view, and MainWindow falls back to m_positionScene if that
        // view has no scene.
        return m_window->mapSizeFromNormalized(m_window->previewView(), size);
    }

private:
    // Borrowed, not owned. The window outlives the host, which is a local of exportToMiniKor.
    MainWindow *m_window;
};

// The corners of a quad (circles included) or a triangle; none otherwise.
int cornerCount(const Surface *surface)
{
    // A dynamic_cast of a null pointer gives null, so a missing surface ends up with 0 corners and
    // callers need no check of their own.
    if (dynamic_cast<const Quad *>(surface))
        return 4;
    if (dynamic_cast<const Triangle *>(surface))
        return 3;
    return 0;
}

bool segmentsMeet(const QLineF &a, const QLineF &b)
{
    QPointF point;
    // Only a crossing within both segments counts. Lines that would meet beyond an end give
    // UnboundedIntersection, and parallel ones give no intersection.
    return a.intersects(b, &point) == QLineF::BoundedIntersection;
}

// Whether the closed polygon and the square from (-1, -1) to (1, 1) share a
// point: a corner of one inside the other, or two edges crossing. A polygon
// squeezed to a point or a line counts where that point or line lies.
bool meetsUnitSquare(const QPolygonF &polygon)
{
    const QRectF square(QPointF(-1, -1), QPointF(1, 1));
    // The limits are inclusive, so a corner exactly at (1, 0) counts as on the square.
    for (const QPointF &point : polygon)
        if (point.x() >= -1 && point.x() <= 1 && point.y() >= -1 && point.y() <= 1)
            return true;
    const QPolygonF squareCorners = QPolygonF(square);
    // Catches a polygon that covers the square: with corners at -2 and 2 none of them is inside,
    // but the square's own corners lie within the polygon.
    for (int i = 0; i < 4; ++i)
        if (polygon.containsPoint(squareCorners.at(i), Qt::OddEvenFill))
            return true;
    // Catches shapes that cross without holding a corner of each other, such as a band from x -2
    // to 2 and y -0.5 to 0.5. The polygon must repeat its first point at the end, or its closing
    // edge is not tested; squareCorners has five points for the same reason, so j + 1 stays valid.
    for (int i = 0; i + 1 < polygon.size(); ++i) {
        const QLineF edge(polygon.at(i), polygon.at(i + 1));
        for (int j = 0; j < 4; ++j)
            if (segmentsMeet(edge, QLineF(squareCorners.at(j), squareCorners.at(j + 1))))
                return true;
    }
    return false;
}

QString number(double value)
{
    return QString::number(value, 'g', 6);
}

} // namespace

// Returns true in every case, also when there is no output and only the message is shown, so the
// result does not tell whether anything was exported.
bool MainWindow::exportToMiniKor()
{
    qLogMsg() << "bool MainWindow::exportToMiniKor()";
    if (!m_document || m_document->outputModel()->rowCount() == 0) {
        Dialogs::information(nullptr, QString(),
            QStringLiteral("No projector is setup!\n\nAdd a projector in order to export to MiniKor."));
        return true;
    }
    // Declared before the dialog so that it is installed when the dialog is constructed and, as
    // locals are destroyed in reverse order, still there while the dialog is torn down.
    WindowExportHost host(this);
    ExportToMiniKorDialog dialog(m_document, nullptr);
    dialog.setWindowTitle(QStringLiteral("Export to MiniKor"));
    dialog.exec();
    raise();
    activateWindow();
    return true;
}

// Places the surface's corners in the output's normalized space, where the output spans -1 to 1
// both ways, and tests them against that square. A circle is judged by its four corner points, not
// by its outline. An unknown kind, a missing surface or a missing scene gives false.
bool MainWindow::isSurfaceOnOutput(int row, int outputRow) const
{
    const Surface *surface = m_document ? m_document->surfaceAt(row) : nullptr;
    const int corners = cornerCount(surface);
    if (corners == 0 || !m_positionScene)
        return false;
    QPolygonF polygon;
    for (int i = 0; i < corners; ++i)
        polygon << m_positionScene->surfacePointToNormalized(row, i, outputRow);
    // Closes the polygon, as the edge test in meetsUnitSquare needs.
    polygon << polygon.first();
    return meetsUnitSquare(polygon);
}

// Counts circles as well, unlike the two counts below: two quads, a triangle and a circle on the
// output give 4 here, but 2 quads and 1 triangle. Without a document the loop never starts and the
// result is 0.
int MainWindow::countSurfacesOnOutput(int outputRow) const
{
    int count = 0;
    for (int row = 0; m_document && row < m_document->rowCount(); ++row)
        if (isSurfaceOnOutput(row, outputRow))
            ++count;
    return count;
}

int MainWindow::countQuadsOnOutput(int outputRow) const
{
    int count = 0;
    for (int row = 0; m_document && row < m_document->rowCount(); ++row) {
        const Surface *surface = m_document->surfaceAt(row);
        // A circle passes the cast to Quad, so it has to be excluded by name. The kind is checked
        // first, which spares other surfaces the geometry test.
        if (dynamic_cast<const Quad *>(surface) && !dynamic_cast<const Circle *>(surface)
            && isSurfaceOnOutput(row, outputRow))
            ++count;
    }
    return count;
}

int MainWindow::countTrianglesOnOutput(int outputRow) const
{
    int count = 0;
    for (int row = 0; m_document && row < m_document->rowCount(); ++row)
        if (dynamic_cast<const Triangle *>(m_document->surfaceAt(row)) && isSurfaceOnOutput(row, outputRow))
            ++count;
    return count;
}

// Judges the kind alone; whether the surface lies on an output is not looked at.
bool MainWindow::isMiniKorCompatibleSurface(int row) const
{
    const Surface *surface = m_document ? m_document->surfaceAt(row) : nullptr;
    return (dynamic_cast<const Quad *>(surface) && !dynamic_cast<const Circle *>(surface))
        || dynamic_cast<const Triangle *>(surface);
}

// Writes the version, the playback settings and the surfaces on one output. Without a document it
// returns false and writes nothing.
bool MainWindow::exportMiniKorMapping(const QString &path, int outputRow, const QSize &resolution, int frequency,
    const QString &version, const QString &media, int audio, QString *error) const
{
    if (!m_document)
        return false;
    // Captures by reference, so it may only run while this function is still active.
    const auto writer = [&](QIODevice *device) {
        QXmlStreamWriter xml(device);
        xml.setAutoFormatting(true);
        xml.writeStartDocument();
        xml.writeStartElement(QStringLiteral("info"));
        xml.writeTextElement(QStringLiteral("version"), version);
        xml.writeEndElement();
        xml.writeStartElement(QStringLiteral("settings"));
        xml.writeTextElement(QStringLiteral("width"), QString::number(resolution.width()));
        xml.writeTextElement(QStringLiteral("height"), QString::number(resolution.height()));
        xml.writeTextElement(QStringLiteral("frequency"), QString::number(frequency));
        xml.writeTextElement(QStringLiteral("media"), media);
        xml.writeTextElement(QStringLiteral("audio"), QString::number(audio));
        xml.writeEndElement();
        xml.writeStartElement(QStringLiteral("surfaces"));
        // Rows go out from last to first, and the corners of each surface in descending order too:
        // a quad is written as 3, 2, 1, 0.
        for (int row = m_document->rowCount() - 1; row >= 0; --row) {
            const Surface *surface = m_document->surfaceAt(row);
            // Must precede the typeid tests, since typeid on a dereferenced null pointer throws
            // std::bad_typeid.
            if (!surface)
                continue;
            // Exactly these two kinds: the player draws neither circles nor
            // quad lines nor quads without perspective correction.
            const bool quad = typeid(*surface) == typeid(Quad);
            const bool triangle = typeid(*surface) == typeid(Triangle);
            if ((!quad && !triangle) || !isSurfaceOnOutput(row, outputRow))
                continue;
            const int corners = quad ? 4 : 3;
            const double ratio = m_document->mediaRatioForSurface(surface);
            const QPolygonF &uvs = surface->uvs();
            xml.writeStartElement(quad ? QStringLiteral("quad") : QStringLiteral("triangle"));
            for (int i = corners - 1; i >= 0; --i) {
                // m_positionScene needs no check here: isSurfaceOnOutput has already returned
                // false if it is null.
                const QPointF position = m_positionScene->surfacePointToNormalized(row, i, outputRow);
                // A corner without a texture coordinate falls back to (0, 0) instead of reading
                // past the list.
                const QPointF uv = i < uvs.size() ? uvs.at(i) : QPointF();
                xml.writeStartElement(QStringLiteral("vertex"));
                xml.writeAttribute(QStringLiteral("x"), number(position.x()));
                xml.writeAttribute(QStringLiteral("y"), number(position.y()));
                // Scales the horizontal coordinate about the centre by the media ratio. With ratio
                // 2, 0 becomes 0.25, 0.5 stays and 1 becomes 0.75. A ratio of 0 leaves the value
                // as it is and avoids the division.
                xml.writeAttribute(QStringLiteral("uvx"), number(ratio != 0.0 ? (uv.x() - 0.5) / ratio + 0.5 : uv.x()));
                xml.writeAttribute(QStringLiteral("uvy"), number(uv.y()));
                xml.writeEndElement();
            }
            xml.writeEndElement();
        }
        xml.writeEndElement();
        xml.writeEndDocument();
        // Passes a failed write on the device back to SaveFile::write as the writer's result.
        return !xml.hasError();
    };
    return SaveFile::write(path, writer, error);
}
