/*
 * Drives a Document through long random walks of edits and checks that undo and redo bring back
 * each recorded state exactly. Walker draws the edits from a seeded generator and takes time from
 * a ManualClock, so a seed repeats its walk in the same build. After each step the test stores a
 * savedMap snapshot under the current history index, then undoes and redoes the whole history and
 * compares bytes along the way. firstDifference only turns a mismatch into a readable message.
 * Each step must leave no macro open, because the stack does not undo into one.
 */
#include "document/document.h"
#include "surfaces/line.h"
#include "surfaces/lines/linecontainer.h"
#include "surfaces/polygon.h"
#include "surfaces/quad.h"
#include "surfaces/surfacegroup.h"
#include "tests/support/documentfixture.h"
#include "tests/support/manualclock.h"
#include "tests/support/testmain.h"
#include "undo/surfacelistcommands.h"

#include <QtCore/QDataStream>
#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtCore/QItemSelectionModel>
#include <QtCore/QRandomGenerator>
#include <QtWidgets/QUndoStack>

#include <functional>

namespace {

// What a project file keeps of the surfaces, as bytes: every row's own map,
// its group, and each group's members in the group's own order.
QByteArray savedMap(const Document &document)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Written first, so that a reader can notice a changed row count before it reads any row.
    out << qint32(document.rowCount());
    for (int row = 0; row < document.rowCount(); ++row) {
        const Surface *surface = document.surfaceAt(row);
        // A QVariantMap is sorted by key, so equal contents give equal bytes whatever the order in
        // which the keys were set.
        out << surface->toVariantMap() << qint32(document.parentRow(row));
        // Only group rows carry a member list. firstDifference makes the same check to know
        // whether there is one to read, so the two must stay in step.
        if (const auto *group = dynamic_cast<const SurfaceGroup *>(surface)) {
            // Members are stored as row numbers, not pointers, so the snapshot compares structure
            // and order rather than object identity.
            QVector<qint32> members;
            for (const Surface *member : group->children())
                members.append(document.surfaceRow(member));
            out << members;
        }
    }
    return bytes;
}

// The rows that differ between two saved maps, for the failure message.
QString firstDifference(const Document &document, const QByteArray &expected)
{
    // Reads the fields in exactly the order savedMap writes them: count, then for each row its
    // map, its group row and, for groups, the members. A change to one function needs the same
    // change in the other.
    QDataStream in(expected);
    qint32 count = 0;
    in >> count;
    // Returns before any row is read, since from here on rows are matched by number.
    if (count != document.rowCount())
        return QStringLiteral("%1 rows instead of %2").arg(document.rowCount()).arg(count);
    for (int row = 0; row < count; ++row) {
        QVariantMap map;
        qint32 parent = 0;
        in >> map >> parent;
        const Surface *surface = document.surfaceAt(row);
        QVector<qint32> members;
        if (dynamic_cast<const SurfaceGroup *>(surface))
            in >> members;
        const QVariantMap now = surface->toVariantMap();
        // Goes through the saved keys, so a key that is now missing shows up as an invalid value
        // against the saved one.
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (now.value(it.key()) != it.value()) {
                QString values;
                // The temporary QDebug writes into the string and is finished at the end of this
                // statement, so values is complete when it is used below.
                QDebug(&values) << "now" << now.value(it.key()) << "expected" << it.value();
                // The three strings go into one arg() call, so a percent sign in a surface name is
                // not taken for a placeholder.
                return QStringLiteral("row %1 (%2): key %3: %4").arg(row).arg(surface->name(), it.key(), values);
            }
        }
        // All saved keys matched, so a different size can only mean that the surface now has
        // additional ones.
        if (now.size() != map.size())
            return QStringLiteral("row %1: other keys").arg(row);
        if (parent != document.parentRow(row))
            return QStringLiteral("row %1: group row %2 instead of %3").arg(row).arg(document.parentRow(row)).arg(parent);
        if (const auto *group = dynamic_cast<const SurfaceGroup *>(surface)) {
            QVector<qint32> nowMembers;
            for (const Surface *member : group->children())
                nowMembers.append(document.surfaceRow(member));
            if (nowMembers != members)
                return QStringLiteral("row %1: members in another order").arg(row);
        }
    }
    // Reached when the bytes differ although the values compare equal, for example 0.0 and -0.0,
    // which are written as different bytes.
    return QStringLiteral("no row differs");
}

// Seeded edits through the document's own slots and commands, as the
// editors make them: each step picks one edit and a target at random; one
// in four follows the previous step within the merge window.
class Walker
{
public:
    // Keeps references only; the document and the clock must outlive the walker.
    Walker(Document &document, ManualClock &clock, quint32 seed)
        : m_document(document)
        , m_clock(clock)
        , m_random(seed)
    {
    }

    // Makes one edit, at a single instant of the manual clock. The order and number of random
    // draws decide the whole walk, so adding, removing or reordering edits changes what each seed
    // does.
    void step()
    {
        // The upper bound is exclusive: one step in four comes 1 to 149 ms after the last and may
        // merge with it, the others 250 to 649 ms later, beyond the 200 ms window.
        m_clock.advanceMs(m_random.bounded(4) == 0 ? m_random.bounded(1, 150) : 250 + m_random.bounded(400));
        // A repeated entry raises the chance of that edit: tangent has 3 of the 21 places, link
        // only 1.
        const QVector<std::function<bool()>> edits = {
            [this] { return addSurface(); },
            [this] { return remove(); },
            [this] { return group(); },
            [this] { return move(); },
            [this] { return rename(); },
            [this] { return opacity(); },
            [this] { return lock(); },
            [this] { return transform(); },
            [this] { return polygon(); },
            [this] { return polygon(); },
            [this] { return quadCorners(); },
            [this] { return meshSettings(); },
            [this] { return meshPoint(); },
            [this] { return meshPoint(); },
            [this] { return tangent(); },
            [this] { return tangent(); },
            [this] { return tangent(); },
            [this] { return link(); },
            [this] { return meshUv(); },
            [this] { return lineEdit(); },
            [this] { return lineEdit(); },
        };
        // An edit without a target this time gives way to another one.
        for (int attempt = 0; attempt < 8; ++attempt) {
            // False means that the edit found nothing to act on, so another one is drawn, up to
            // eight in all.
            if (edits.at(int(m_random.bounded(quint32(edits.size()))))())
                return;
        }
        // Even this may refuse, when the document is full. The step then changes nothing, and the
        // test just stores the same index again.
        addSurface();
    }

private:
    // generateDouble() stays below 1, so low can come up but high is excluded.
    double real(double low, double high) { return low + (high - low) * m_random.generateDouble(); }
    QPointF point(double range = 1.0) { return QPointF(real(-range, range), real(-range, range)); }
    // Gives 0 to count - 1. Callers check for an empty list first, because with a count of 0 there
    // is no valid index to return.
    int pick(int count) { return int(m_random.bounded(quint32(count))); }

    QPolygonF randomPolygon(int count)
    {
        QPolygonF points;
        for (int i = 0; i < count; ++i)
            points << point();
        return points;
    }

    // Rows holding kind T (exactly a free polygon for K4::Polygon).
    template <class T>
    QVector<int> rowsOf() const
    {
        // The cast also accepts classes derived from T, and it is what makes the static_cast in
        // the callers valid. Row numbers go stale with the next insertion or move, so each edit
        // asks again.
        QVector<int> rows;
        for (int row = 0; row < m_document.rowCount(); ++row) {
            if (dynamic_cast<T *>(m_document.surfaceAt(row)))
                rows.append(row);
        }
        return rows;
    }

    // The last point index on each side of a quad's output grid.
    static int lastColumn(const Quad *quad)
    {
        // A bezier grid has three steps per cell, with the vertices at multiples of 3. A width of
        // 2 gives point columns 0 to 6, without bezier 0 to 2.
        return (quad->isBezierEnabled() ? 3 : 1) * quad->warpingSize().width();
    }
    static int lastRow(const Quad *quad)
    {
        return (quad->isBezierEnabled() ? 3 : 1) * quad->warpingSize().height();
    }

    QVector<int> bezierQuadRows() const
    {
        QVector<int> rows;
        for (int row : rowsOf<Quad>()) {
            const auto *quad = static_cast<Quad *>(m_document.surfaceAt(row));
            // A width of at least 1 means that there is a cell, and so tangents beside the
            // vertices.
            if (quad->isWarpingEnabled() && quad->isBezierEnabled() && quad->warpingSize().width() >= 1)
                rows.append(row);
        }
        return rows;
    }

    QVector<int> meshQuadRows() const
    {
        QVector<int> rows;
        for (int row : rowsOf<Quad>()) {
            const auto *quad = static_cast<Quad *>(m_document.surfaceAt(row));
            // Unlike bezierQuadRows, this also takes grids without bezier, whose points are all
            // vertices.
            if (quad->isWarpingEnabled() && quad->warpingSize().width() >= 1)
                rows.append(row);
        }
        return rows;
    }

    // The row an add command has just inserted: it selects it.
    int addedRow() const
    {
        const QModelIndexList rows = m_document.selectionModel()->selectedRows(0);
        return rows.isEmpty() ? -1 : rows.first().row();
    }

    void select(const QVector<int> &rows)
    {
        QItemSelectionModel *selection = m_document.selectionModel();
        // Select only adds to what is selected, so the former selection has to be cleared first.
        selection->clear();
        for (int row : rows)
            selection->select(m_document.index(row), QItemSelectionModel::Select);
    }

    // Draws 1 to most rows and drops repeats, so drawing 4, 4, 1 gives {4, 1}. The rows stay in
    // the order drawn, unsorted, and the list is empty only if the document is.
    QVector<int> someRows(int most)
    {
        QVector<int> rows;
        const int count = 1 + pick(most);
        for (int i = 0; i < count && m_document.rowCount() > 0; ++i) {
            const int row = pick(m_document.rowCount());
            if (!rows.contains(row))
                rows.append(row);
        }
        return rows;
    }

    bool addSurface()
    {
        // The cap keeps the project small, since each step takes a snapshot of all rows.
        if (m_document.rowCount() >= 14)
            return false;
        // One time in three a random row is selected beforehand, so additions are made both with
        // and without a selection.
        select(m_document.rowCount() > 0 && pick(3) == 0 ? QVector<int>{pick(m_document.rowCount())} : QVector<int>{});
        switch (pick(5)) {
        case 0: {
            auto *quad = new Quad;
            const QPointF c = point();
            quad->setPositions(QPolygonF({c, c + QPointF(0.5, 0), c + QPointF(0.5, 0.4), c + QPointF(0, 0.4)}));
            m_document.addSurface(quad);
            break;
        }
        case 1:
            m_document.addPolygon();
            break;
        case 2:
            m_document.addTriangle();
            break;
        case 3: {
            auto *lines = new LineContainer(QString());
            lines->setPositions(QPolygonF({QPointF(-0.5, -0.5), QPointF(0.5, -0.5), QPointF(0.5, 0.5), QPointF(-0.5, 0.5)}));
            m_document.addLines(lines);
            // The stage editor draws the first line into the open macro.
            const int row = addedRow();
            if (row >= 0) {
                m_document.addLine(row);
                m_document.setLinePositions(row, 0, randomPolygon(2));
                m_document.setEditMode(row, 0);
            }
            // Closes the macro that is still open after addLines, so that the container and its
            // first line form one history step.
            m_document.endMacro();
            break;
        }
        // The mask works in the same way: its points are placed while the macro is open, and
        // endMacro makes a single step of it.
        default: {
            m_document.addMask();
            const int row = addedRow();
            m_document.setPositions(row, randomPolygon(4));
            m_document.setEditMode(row, 0);
            m_document.endMacro();
            break;
        }
        }
        return true;
    }

    bool remove()
    {
        // Small documents are left alone, so that later edits still find rows to work on.
        if (m_document.rowCount() < 4)
            return false;
        select(someRows(2));
        return m_document.removeSelectedSurfaces();
    }

    bool group()
    {
        if (m_document.rowCount() < 2)
            return false;
        select(someRows(3));
        // Whether a group was made is read from the stack. The walk never undoes between its
        // steps, so there is no redo tail to cut, and a new entry raises the count.
        const int before = m_document.undoStack()->count();
        m_document.addGroup(Document::SurfacesSelectionMode);
        return m_document.undoStack()->count() != before;
    }

    bool move()
    {
        if (m_document.rowCount() < 2)
            return false;
        const QVector<int> groups = rowsOf<SurfaceGroup>();
        SurfaceGroup *target = nullptr;
        // One more than the rows, because a surface can also be dropped behind the last one.
        int destination = pick(m_document.rowCount() + 1);
        if (!groups.isEmpty() && pick(2) == 0) {
            const int groupRow = groups.at(pick(groups.size()));
            target = static_cast<SurfaceGroup *>(m_document.surfaceAt(groupRow));
            destination = groupRow + 1;
        }
        // The rows are drawn independently of the target, so they may include the target group
        // itself or surfaces already in it, and the command has to undo those cases too.
        m_document.pushCommand(new MoveSurfaceCommand(&m_document, someRows(2), target, destination));
        return true;
    }

    bool rename()
    {
        if (m_document.rowCount() == 0)
            return false;
        // With only six names, a row can be given the name it already has.
        m_document.setName(pick(m_document.rowCount()), QStringLiteral("Name %1").arg(pick(6)));
        return true;
    }

    bool opacity()
    {
        if (m_document.rowCount() == 0)
            return false;
        m_document.setOpacity(someRows(2), real(0, 1));
        return true;
    }

    bool lock()
    {
        if (m_document.rowCount() == 0)
            return false;
        m_document.setLocked(someRows(2), pick(2) == 0);
        return true;
    }

    bool transform()
    {
        if (m_document.rowCount() == 0)
            return false;
        // Any row will do, groups included, so these setters are tried on each kind of surface.
        const int row = pick(m_document.rowCount());
        switch (pick(4)) {
        case 0:
            m_document.setPosition(row, point());
            break;
        case 1:
            m_document.setRotation(row, real(-180, 180));
            break;
        case 2:
            m_document.setScale(row, real(0.5, 2));
            break;
        default:
            m_document.setPositionUv(row, point());
            break;
        }
        return true;
    }

    // The points of a free polygon, triangle or mask: moved, added or dropped,
    // on the output or the input side.
    bool polygon()
    {
        const QVector<int> rows = rowsOf<K4::Polygon>();
        if (rows.isEmpty())
            return false;
        const int row = rows.at(pick(rows.size()));
        auto *surface = static_cast<K4::Polygon *>(m_document.surfaceAt(row));
        // One edit in four changes a point on the input side and keeps the number of points.
        if (pick(4) == 0) {
            QPolygonF uvs = surface->polygonUvs();
            if (uvs.isEmpty())
                return false;
            uvs[pick(uvs.size())] = point();
            m_document.setPolygonUvs(row, uvs);
            return true;
        }
        QPolygonF points = surface->positions();
        const int kind = pick(3);
        // With fewer than four points one is always added, so a removal never leaves less than
        // three. The insert position may be one past the last point, which appends.
        if (kind == 0 || points.size() < 4)
            points.insert(pick(points.size() + 1), point());
        else if (kind == 1)
            points.remove(pick(points.size()));
        else
            points[pick(points.size())] = point();
        m_document.setPositions(row, points);
        return true;
    }

    bool quadCorners()
    {
        const QVector<int> rows = rowsOf<Quad>();
        if (rows.isEmpty())
            return false;
        const int row = rows.at(pick(rows.size()));
        QPolygonF corners = static_cast<Quad *>(m_document.surfaceAt(row))->positions();
        // Moves one corner of a local copy by up to 0.2 on each axis; the document changes only
        // through setPositions.
        corners[pick(4)] += point(0.2);
        m_document.setPositions(row, corners);
        return true;
    }

    bool meshSettings()
    {
        const QVector<int> rows = rowsOf<Quad>();
        if (rows.isEmpty())
            return false;
        const QVector<int> targets{rows.at(pick(rows.size()))};
        switch (pick(6)) {
        case 0:
            m_document.resetMesh(targets);
            break;
        case 1:
            m_document.spherizeMesh(targets);
            break;
        default:
            // Four draws in six end here, with a new grid of 1 to 3 cells each way. A new size
            // changes how many points the quad has, so undo must bring back the whole former grid,
            // not just single points.
            m_document.modifyMeshSettings(targets, pick(5) != 0, pick(4) != 0, false, true, pick(2) == 0,
                QSize(1 + pick(3), 1 + pick(3)), 4 + pick(8));
            break;
        }
        return true;
    }

    // Any output point of a warping grid: vertices, tangents, inner points.
    bool meshPoint()
    {
        const QVector<int> rows = meshQuadRows();
        if (rows.isEmpty())
            return false;
        const int row = rows.at(pick(rows.size()));
        const auto *quad = static_cast<Quad *>(m_document.surfaceAt(row));
        // The last index is itself valid, hence the + 1: a bezier grid two cells wide gives 0 to
        // 6.
        const int x = pick(lastColumn(quad) + 1);
        const int y = pick(lastRow(quad) + 1);
        m_document.setMeshPosition(row, x, y, quad->warpingPosition(x, y) + point(0.3));
        return true;
    }

    // A tangent of a bezier grid, now and then dropped onto its own vertex.
    bool tangent()
    {
        const QVector<int> rows = bezierQuadRows();
        if (rows.isEmpty())
            return false;
        const int row = rows.at(pick(rows.size()));
        const auto *quad = static_cast<Quad *>(m_document.surfaceAt(row));
        // Picks a vertex, as a point index: with a width of 2 that is 0, 3 or 6.
        const int vx = 3 * pick(quad->warpingSize().width() + 1);
        const int vy = 3 * pick(quad->warpingSize().height() + 1);
        // The tangents of a vertex are the four points next to it, left, right, above and below in
        // index terms.
        const int offsets[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        const int *offset = offsets[pick(4)];
        const int x = vx + offset[0];
        const int y = vy + offset[1];
        // A vertex on the border lacks a neighbour on that side. With a width of 2, going right
        // from 6 gives 7, past the last column 6, and the walker draws another edit.
        if (x < 0 || y < 0 || x > lastColumn(quad) || y > lastRow(quad))
            return false;
        // One time in five the tangent lands exactly on its vertex. It then has no length and so
        // no direction, an edge case for anything that lines up linked tangents.
        const QPointF target = pick(5) == 0 ? quad->warpingPosition(vx, vy) : quad->warpingPosition(x, y) + point(0.2);
        m_document.setMeshPosition(row, x, y, target);
        return true;
    }

    bool link()
    {
        const QVector<int> rows = bezierQuadRows();
        if (rows.isEmpty())
            return false;
        const int row = rows.at(pick(rows.size()));
        const auto *quad = static_cast<Quad *>(m_document.surfaceAt(row));
        // Takes vertex numbers, 0 to the grid's width and height, not the point indexes with steps
        // of 3 that setMeshPosition uses.
        m_document.setBezierLink(row, pick(quad->warpingSize().width() + 1), pick(quad->warpingSize().height() + 1),
            pick(2) == 0);
        return true;
    }

    bool meshUv()
    {
        const QVector<int> rows = meshQuadRows();
        if (rows.isEmpty())
            return false;
        const int row = rows.at(pick(rows.size()));
        const auto *quad = static_cast<Quad *>(m_document.surfaceAt(row));
        // The input side is addressed by vertex even on a bezier grid, so the range is not
        // multiplied by 3.
        const int x = pick(quad->warpingSize().width() + 1);
        const int y = pick(quad->warpingSize().height() + 1);
        m_document.setMeshUv(row, x, y, quad->warpingUv(x, y) + point(0.05));
        return true;
    }

    bool lineEdit()
    {
        const QVector<int> rows = rowsOf<LineContainer>();
        if (rows.isEmpty())
            return false;
        const int row = rows.at(pick(rows.size()));
        const auto *container = static_cast<LineContainer *>(m_document.surfaceAt(row));
        const int count = container->lineCount();
        // A container without lines only allows adding one; the other cases need an existing line.
        switch (count == 0 ? 0 : pick(6)) {
        case 0:
            m_document.addLine(row);
            // The count above was read before the line was added, so the index of the new line
            // comes from a fresh lineCount().
            m_document.setLinePositions(row, container->lineCount() - 1, randomPolygon(2));
            m_document.endMacro();
            break;
        case 1:
            m_document.setLinePositions(row, pick(count), randomPolygon(2));
            break;
        case 2:
            // The last line is never removed by this edit.
            if (count < 2)
                return false;
            m_document.removeLine(row, pick(count));
            break;
        case 3:
            // setLineWidth is given the container's row but no line index, so a line is selected
            // first.
            m_document.selectLine(row, pick(count), true);
            m_document.setLineWidth({row}, real(1, 8));
            break;
        case 4:
            m_document.setLineStyle({row}, pick(2));
            break;
        default:
            m_document.setLineUvs(row, pick(count), randomPolygon(2));
            break;
        }
        return true;
    }

    Document &m_document;
    ManualClock &m_clock;
    QRandomGenerator m_random;
};

// A project to start from: surfaces of each kind, a bezier quad with hand-
// placed points, and a group whose member order is not its row order.
void fillStart(Document &document)
{
    // Two cells each way with bezier gives point indexes 0 to 6. Of the points moved below, (4, 4)
    // is an inner point and (3, 2) a tangent of the middle vertex (3, 3).
    Quad *warped = bezierQuad(2, 2);
    warped->setWarpingPosition(4, 4, QPointF(4.3, 4.15));
    warped->setWarpingPosition(3, 2, QPointF(3.2, 1.9));
    insertSurface(document, warped, QStringLiteral("warped"));
    auto *polygon = new K4::Polygon;
    polygon->setPositionsLinked(QPolygonF({QPointF(0, 0), QPointF(0.5, 0), QPointF(0.5, 0.5), QPointF(0, 0.5)}));
    // The input points differ from the output points, so mixing up the two sides would show in the
    // snapshot.
    polygon->setUvsLinked(QPolygonF({QPointF(0.1, 0.2), QPointF(0.9, 0.1), QPointF(0.8, 0.9), QPointF(0.2, 0.8)}));
    insertSurface(document, polygon, QStringLiteral("free"));
    insertSurface(document, new SurfaceGroup(false), QStringLiteral("group"));
    auto *quad = new Quad;
    quad->setPositions(QPolygonF({QPointF(-1, -1), QPointF(0, -1), QPointF(0, 0), QPointF(-1, 0)}));
    insertSurface(document, quad, QStringLiteral("a"));
    insertSurface(document, new Quad, QStringLiteral("b"));
    // Row 4 joins the group in row 2 before row 3 does, so the group holds b, a while the rows run
    // a, b. A restore that rebuilds members by row order would be caught.
    document._setSurfaceParent(4, 2);
    document._setSurfaceParent(3, 2);
}

} // namespace

class TestUndoWalk : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void walk_data();
    void walk();
};

void TestUndoWalk::walk_data()
{
    QTest::addColumn<quint32>("seed");
    // Each seed is a data row of its own, so a failing walk can be run again by its name.
    for (quint32 seed = 1; seed <= 24; ++seed)
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
}

// Any walk of edits, undone to the start, gives back the project as it was,
// byte for byte, passing through every state the walk left in the history;
// redone to the end, the project as the walk left it.
void TestUndoWalk::walk()
{
    QFETCH(quint32, seed);
    const int steps = 400;
    // Exists before the document and its commands, so that all stamps come from it.
    ManualClock clock;
    Document document;
    fillStart(document);
    const QByteArray start = savedMap(document);

    // The project at each index of the history: a step that merges into
    // the one before replaces the state of that index.
    QVector<QByteArray> states{start};
    QUndoStack *stack = document.undoStack();
    Walker walker(document, clock, seed);
    for (int i = 0; i < steps; ++i) {
        walker.step();
        // An open macro would hold back the index and block the undo below, so the walk stops at
        // the step that left it open.
        QCOMPARE(document.openMacroCount(), 0);
        // Cuts or extends the list to the current index. If a step records two entries and takes
        // the index from 5 to 7, state 7 is stored and state 6 stays empty; if it merges at 5,
        // state 5 is overwritten.
        states.resize(stack->index() + 1);
        states[stack->index()] = savedMap(document);
    }
    const QByteArray end = savedMap(document);
    // Makes sure that the walk recorded enough history for the comparison to mean something.
    QVERIFY(stack->count() > 50);

    // The message is built only for a failure: it reads every row again.
    auto differs = [&](const QByteArray &expected) { return savedMap(document) != expected; };
    while (stack->canUndo()) {
        // Read before the undo, because afterwards undoText() names the entry below.
        const QString text = stack->undoText();
        document.undo();
        const QByteArray &expected = states.at(stack->index());
        // An empty state belongs to an index that was passed in the middle of a step and has no
        // snapshot to compare with.
        if (!expected.isEmpty() && differs(expected))
            QFAIL(qPrintable(QStringLiteral("undo of \"%1\" to index %2: %3")
                                 .arg(text)
                                 .arg(stack->index())
                                 .arg(firstDifference(document, expected))));
    }
    // A step that records nothing while the index is 0 rewrites states[0], so the copy taken
    // before the walk is compared as well.
    if (differs(start))
        QFAIL(qPrintable(QStringLiteral("undo to the start: %1").arg(firstDifference(document, start))));
    // Begins at index 0 with the whole history undone, so each redo runs on a state that undo has
    // rebuilt, not on the one the edit first met.
    while (stack->canRedo()) {
        const QString text = stack->redoText();
        stack->redo();
        const QByteArray &expected = states.at(stack->index());
        if (!expected.isEmpty() && differs(expected))
            QFAIL(qPrintable(QStringLiteral("redo of \"%1\" to index %2: %3")
                                 .arg(text)
                                 .arg(stack->index())
                                 .arg(firstDifference(document, expected))));
    }
    // Checks the result against the snapshot taken right after the walk, before the first undo.
    if (differs(end))
        QFAIL(qPrintable(QStringLiteral("redo to the end: %1").arg(firstDifference(document, end))));
}

KORVALITE_TEST_MAIN(TestUndoWalk)
#include "tst_undowalk.moc"
