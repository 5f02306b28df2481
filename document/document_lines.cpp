// The lines of line containers: their commands' slots, the direct setters
// those commands call, and the container's line selection.
#include "document/document.h"

#include "core/log.h"
#include "core/settingskeys.h"
#include "core/threadcheck.h"
#include "media/library/mediamodel.h"
#include "surface3d/surface3d.h"
#include "surfaces/line.h"
#include "surfaces/lines/linecontainer.h"
#include "undo/linecommands.h"

#include <QtCore/QSettings>
#include <QtCore/QSignalBlocker>

#include <cmath>

namespace {

LineContainer *containerAt(const Document *document, int row)
{
    return dynamic_cast<LineContainer *>(document->surfaceAt(row));
}

bool hasLine(const LineContainer *container, int lineID)
{
    return container && lineID >= 0 && lineID < container->lineCount();
}

// Equal point counts and every coordinate within 1e-12.
bool samePolygon(const QPolygonF &a, const QPolygonF &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (std::abs(a.at(i).x() - b.at(i).x()) > 1e-12 || std::abs(a.at(i).y() - b.at(i).y()) > 1e-12)
            return false;
    }
    return true;
}

// The input line of a line in an empty container and of the lines made from
// segments: across the middle of the input.
QPolygonF middleInputLine()
{
    return QPolygonF() << QPointF(0.0, 0.5) << QPointF(1.0, 0.5);
}

} // namespace

// --- Lookups ------------------------------------------------------------------------

Line *Document::lineAt(int row, int lineID) const
{
    const LineContainer *container = containerAt(this, row);
    return hasLine(container, lineID) ? container->lineAt(lineID) : nullptr;
}

// --- Direct setters -----------------------------------------------------------------

void Document::_addLine(int row, int lineID, Line *line)
{
    KOR_MAIN_THREAD_ONLY();
    if (!line)
        return;
    LineContainer *container = containerAt(this, row);
    if (!container || lineID < 0 || lineID > container->lineCount()) {
        qLogMsg() << Q_FUNC_INFO << "row" << row << "has no place for line" << lineID << "; the line is dropped";
        delete line;
        return;
    }
    line->setContainer(container);
    container->insertLine(lineID, line);
    Q_EMIT lineAdded(row, lineID);
}

void Document::_removeLine(int row, int lineID)
{
    KOR_MAIN_THREAD_ONLY();
    LineContainer *container = containerAt(this, row);
    if (!hasLine(container, lineID)) {
        qLogMsg() << Q_FUNC_INFO << "row" << row << "has no line" << lineID;
        return;
    }
    // The container renumbers its selection as it lets the line go.
    container->removeLine(lineID);
    Q_EMIT lineRemoved(row, lineID);
}

void Document::_setLineUvs(int row, int lineID, const QPolygonF &pol)
{
    KOR_MAIN_THREAD_ONLY();
    LineContainer *container = containerAt(this, row);
    if (!hasLine(container, lineID) || samePolygon(container->lineUvs(lineID), pol))
        return;
    for (int i = 0; i < container->lineCount(); ++i) {
        if (samePolygon(container->lineUvs(i), pol))
            continue;
        container->setLineUvs(i, pol);
        Q_EMIT lineUvsChanged(row, i);
    }
}

void Document::_setLinePositions(int row, int lineID, const QPolygonF &pol)
{
    KOR_MAIN_THREAD_ONLY();
    LineContainer *container = containerAt(this, row);
    if (!hasLine(container, lineID) || samePolygon(container->linePositions(lineID), pol))
        return;
    container->setLinePositions(lineID, pol);
    Q_EMIT linePositionsChanged(row, lineID);
}

void Document::_setLineContainerLines(int row, const QVector<QLineF> &lines)
{
    KOR_MAIN_THREAD_ONLY();
    LineContainer *container = containerAt(this, row);
    if (!container)
        return;
    // The former lines are deleted here: whoever needs them back (the
    // command that replaces them) keeps copies of its own.
    for (int i = container->lineCount() - 1; i >= 0; --i) {
        Line *line = container->lineAt(i);
        _removeLine(row, i);
        delete line;
    }
    {
        // One announcement for the whole set below, not one per line.
        const QSignalBlocker blocker(this);
        for (int i = 0; i < lines.size(); ++i) {
            auto *line = new Line(container);
            line->setPositionsLinked(QPolygonF() << lines.at(i).p1() << lines.at(i).p2());
            line->setUvsLinked(middleInputLine());
            _addLine(row, i, line);
        }
    }
    Q_EMIT lineAdded(row, 0);
}

void Document::_setLinesSettings(int row, const LineContainerSettings &settings, const void *sender)
{
    KOR_MAIN_THREAD_ONLY();
    LineContainer *container = containerAt(this, row);
    if (!container) {
        qLogMsg() << Q_FUNC_INFO << "row" << row << "holds no line container";
        return;
    }
    if (container->settings() == settings)
        return;
    const bool texturedChanged = container->settings().textured != settings.textured;
    container->setSettings(settings);
    Q_EMIT surfaceChanged(row, SurfaceField::LineThickness, -1, sender);
    if (texturedChanged) {
        // Textured lines show the container's visual; untextured ones do not.
        Q_EMIT linesGeometryChanged(row);
        // Loaded for the lines, which draw it from now on.
        m_mediaModel->visualById(container->visualId());
        Q_EMIT surfaceChanged(row, SurfaceField::MediaNumber, -1, sender);
    }
}

void Document::_setLineWidth(int row, int lineID, double width)
{
    KOR_MAIN_THREAD_ONLY();
    Line *line = lineAt(row, lineID);
    if (!line) {
        qLogMsg() << Q_FUNC_INFO << "row" << row << "has no line" << lineID;
        return;
    }
    if (line->width() == float(width))
        return;
    // setWidth marks the line's outlines for rebuilding.
    line->setWidth(float(width));
    Q_EMIT lineSettingsChanged(row, lineID);
}

void Document::_setLineStyle(int row, int lineID, int style)
{
    KOR_MAIN_THREAD_ONLY();
    Line *line = lineAt(row, lineID);
    if (!line) {
        qLogMsg() << Q_FUNC_INFO << "row" << row << "has no line" << lineID;
        return;
    }
    // Lines are flat or round; any other cap value (a file, a script, a
    // controller) is taken as round.
    const int capStyle = style != 0 ? int(Qt::RoundCap) : int(Qt::FlatCap);
    if (line->capStyle() == capStyle)
        return;
    line->setCapStyle(capStyle);
    Q_EMIT lineSettingsChanged(row, lineID);
}

// --- Slots ---------------------------------------------------------------------------

void Document::addLine(int index)
{
    LineContainer *container = containerAt(this, index);
    if (!container)
        return;
    const int count = container->lineCount();
    auto *line = new Line(container);
    line->setName(tr("Line %1").arg(count));
    line->setUvsLinked(count == 0 ? middleInputLine() : container->lineUvs(0));

    if (count > 0) {
        // The first line is drawn inside the macro that made the container;
        // each later one gets a step of its own, closed by the stage editor.
        if (m_openMacroCount > 0)
            endMacro();
        beginMacro(tr("Add Line"));
    }
    auto *command = new AddLineCommand(this, index, line);
    command->setText(tr("Add Line"));
    pushCommand(command);
}

void Document::setLineUvs(int index, int lineID, const QPolygonF &pol)
{
    if (isUndoBypassed()) {
        _setLineUvs(index, lineID, pol);
        return;
    }
    if (!hasLine(containerAt(this, index), lineID)) {
        qLogMsg() << Q_FUNC_INFO << "row" << index << "has no line" << lineID;
        return;
    }
    pushCommand(new ChangeLineUvsCommand(this, index, lineID, pol));
}

void Document::setLinePositions(int index, int lineID, const QPolygonF &pol)
{
    const LineContainer *container = containerAt(this, index);
    if (!hasLine(container, lineID) || samePolygon(container->linePositions(lineID), pol))
        return;
    if (isUndoBypassed()) {
        _setLinePositions(index, lineID, pol);
        return;
    }
    pushCommand(new ChangeLinePositionsCommand(this, index, lineID, pol));
}

void Document::setLineContainerLines(int index, const QVector<QLineF> &lines)
{
    if (lines.isEmpty() || !containerAt(this, index))
        return;
    pushCommand(new SetLineContainerLinesCommmand(this, index, lines));
}

void Document::removeLine(int index, int lineID)
{
    if (!hasLine(containerAt(this, index), lineID)) {
        qLogMsg() << Q_FUNC_INFO << "row" << index << "has no line" << lineID;
        return;
    }
    pushCommand(new RemoveLineCommand(this, index, lineID));
}

void Document::modifyLinesSettings(const QVector<int> &indexes, const LineContainerSettings &settings, int refIndex)
{
    pushCommand(new ChangeLinesSettingsCommand(this, indexes, refIndex, settings));
}

void Document::modifyLinesSettings(const QVector<int> &indexes, const LineContainerSettings &settings)
{
    modifyLinesSettings(indexes, settings, -1);
}

void Document::setLineWidth(const QVector<int> &indexes, double width)
{
    pushCommand(new ChangeLineWidthCommand(this, indexes, width));
}

void Document::setLineStyle(const QVector<int> &indexes, int style)
{
    pushCommand(new ChangeLineStyleCommand(this, indexes, style));
}

bool Document::createLinesFromSurface3D(int lineContainerIndex, const QVector<int> &indexes)
{
    QVector<const Surface3D *> surfaces;
    for (int row : indexes) {
        const auto *surface = dynamic_cast<const Surface3D *>(surfaceAt(row));
        if (!surface)
            return false;
        surfaces.append(surface);
    }
    const int maxLineCount = readSetting(QSettings(), SettingsKeys::MaxLineCount);
    for (const Surface3D *surface : surfaces) {
        const QVector<QLineF> lines = surface->projectedEdgeLines();
        // More lines than the stage can draw smoothly: try the next surface.
        if (lines.size() >= maxLineCount)
            continue;
        // Only the first surface that fits is used. One with no visible edge
        // gives the container nothing: a failure, so that the caller can take
        // back the empty container it made for the lines.
        if (lines.isEmpty())
            return false;
        pushCommand(new SetLineContainerLinesCommmand(this, lineContainerIndex, lines));
        return true;
    }
    return false;
}

void Document::selectLine(int idx, int lineID, bool selected)
{
    LineContainer *container = containerAt(this, idx);
    if (!hasLine(container, lineID))
        return;
    if (selected) {
        container->setSelectedLines({lineID});
        return;
    }
    // The scene tells every line that loses its selection; a line that is
    // not the selected one changes nothing.
    QVector<int> lines = container->selectedLines();
    if (lines.removeAll(lineID) > 0)
        container->setSelectedLines(lines);
}

void Document::clearLineSelection(int idx)
{
    if (LineContainer *container = containerAt(this, idx))
        container->setSelectedLines({});
}
