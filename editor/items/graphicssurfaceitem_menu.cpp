// The input-stage part menu of the surface items: a right click in the UV
// scene maps the whole input stage, a half or a quarter of it onto the
// surface's input polygon in one undoable step.
#include "editor/items/graphicssurfaceitem.h"

#include "core/geometry.h"
#include "document/document.h"
#include "editor/graphicsscene.h"
#include "surfaces/triangle.h"

#include <QtWidgets/QAction>
#include <QtWidgets/QGraphicsSceneContextMenuEvent>
#include <QtWidgets/QMenu>

namespace {

enum Region { FullStage, Left, Right, Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight };

struct Entry {
    const char *text;
    const char *statusTip;
    Region region;
};

const Entry kEntries[] = {
    { "Full Stage", "Use full input stage for this surface", FullStage },
    { "Left", "Use half left part of input stage for this surface", Left },
    { "Right", "Use half right part of input stage for this surface", Right },
    { "Top", "Use half top part of input stage for this surface", Top },
    { "Bottom", "Use half bottom part of input stage for this surface", Bottom },
    { "Top Left", "Use top left quarter part of input stage for this surface", TopLeft },
    { "Top Right", "Use top right quarter part of input stage for this surface", TopRight },
    { "Bottom Left", "Use bottom left quarter part of input stage for this surface", BottomLeft },
    { "Bottom Right", "Use bottom right quarter part of input stage for this surface", BottomRight },
};

} // namespace

// The region polygon of a part of the stage rectangle, in normalised input
// coordinates (y upwards); empty for a stage of zero height.
QPolygonF stagePartPolygon(const QRectF &stage, int region, bool uvSide)
{
    const QSizeF size = stage.size();
    if (size.height() == 0.0)
        return QPolygonF();
    const auto n = [&](const QPointF &p) { return scenePointToNormalized(p, size, uvSide); };
    const QPointF bl = n(QPointF(stage.x(), stage.y() + stage.height()));
    const QPointF br = n(QPointF(stage.x() + stage.width(), stage.y() + stage.height()));
    const QPointF tr = n(QPointF(stage.x() + stage.width(), stage.y()));
    const QPointF tl = n(QPointF(stage.x(), stage.y()));
    const QPointF bm = (bl + br) / 2.0;
    const QPointF tm = (tr + tl) / 2.0;
    const QPointF lm = (bl + tl) / 2.0;
    const QPointF rm = (br + tr) / 2.0;
    const QPointF c = (lm + rm) / 2.0;
    switch (region) {
    case FullStage: return QPolygonF({ bl, br, tr, tl });
    case Left: return QPolygonF({ bl, bm, tm, tl });
    case Right: return QPolygonF({ bm, br, tr, tm });
    case Top: return QPolygonF({ lm, rm, tr, tl });
    case Bottom: return QPolygonF({ bl, br, rm, lm });
    case TopLeft: return QPolygonF({ lm, c, tm, tl });
    case TopRight: return QPolygonF({ c, rm, tr, tm });
    case BottomLeft: return QPolygonF({ bl, bm, c, lm });
    case BottomRight: return QPolygonF({ bm, br, rm, c });
    default: return QPolygonF();
    }
}

void GraphicsSurfaceItem::contextMenuEvent(QGraphicsSceneContextMenuEvent *event)
{
    if (QGraphicsScene *s = scene())
        s->clearSelection();
    setSelected(true);
    if (!m_uvSide) {
        QGraphicsItem::contextMenuEvent(event);
        return;
    }
    QMenu menu(event->widget());
    QVector<QAction *> actions;
    for (const Entry &entry : kEntries) {
        QAction *action = menu.addAction(QString::fromLatin1(entry.text));
        action->setStatusTip(QString::fromLatin1(entry.statusTip));
        if (entry.region == FullStage)
            action->setShortcut(QKeySequence(Qt::Key_Home));
        actions.append(action);
    }
    QAction *chosen = menu.exec(event->screenPos());
    const int index = actions.indexOf(chosen);
    Document *d = document();
    GraphicsScene *s = graphicsScene();
    if (index < 0 || !d || !s || surfaceIndex() < 0)
        return;
    // A stage of zero height has no normalised coordinates: the
    // points would divide by zero, so nothing is committed.
    const QPolygonF p = stagePartPolygon(s->stageRect(true), kEntries[index].region, m_uvSide);
    if (p.size() != 4)
        return;
    if (dynamic_cast<Triangle *>(d->surfaceAt(surfaceIndex())))
        d->setPolygonUvs(surfaceIndex(), QPolygonF({ p.at(0), (p.at(2) + p.at(3)) / 2.0, p.at(1) }));
    else
        d->setUvs(surfaceIndex(), p);
}
