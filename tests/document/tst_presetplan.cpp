// The plan of a preset recall, worked out from the project's surfaces and the
// preset's: which rows stay in place (renamed or not), which are taken out,
// which of the preset's are put in, and in what order.
#include "document/presetplan.h"
#include "surfaces/quad.h"
#include "surfaces/surfacegroup.h"
#include "surfaces/triangle.h"
#include "tests/support/testmain.h"

#include <memory>
#include <vector>

namespace {

// Surfaces written "kind:name", one per row: q a quad, m a quad moved off
// its place, t a triangle, g a group; "@row" after the name puts the
// surface in the group at that row (preset side only).
struct Surfaces {
    // Owns the surfaces for as long as this object lives; the raw pointers in the list are
    // borrowed from here.
    std::vector<std::unique_ptr<Surface>> owned;
    QVector<Surface *> list;
    QVector<int> parents;

    // Splits on spaces and skips empty parts, so an empty text gives no rows at all rather than
    // one unnamed surface. "g:G q:A@0 q:B" gives three rows with the parents -1, 0 and -1.
    explicit Surfaces(const QString &text)
    {
        for (const QString &item : text.split(QLatin1Char(' '), QString::SkipEmptyParts)) {
            const QString kind = item.section(QLatin1Char(':'), 0, 0);
            const QString rest = item.section(QLatin1Char(':'), 1);
            const QString name = rest.section(QLatin1Char('@'), 0, 0);
            const QString parent = rest.section(QLatin1Char('@'), 1);
            Surface *surface = nullptr;
            // Only g and t are told apart here; any other letter gives a quad, and m is then moved
            // so that its state differs from a q of the same name.
            if (kind == QLatin1String("g")) {
                surface = new SurfaceGroup(false);
            } else if (kind == QLatin1String("t")) {
                surface = new Triangle;
            } else {
                surface = new Quad;
                if (kind == QLatin1String("m"))
                    surface->setPosition(QPointF(0.25, 0.5));
            }
            surface->setName(name);
            owned.emplace_back(surface);
            list.append(surface);
            parents.append(parent.isEmpty() ? -1 : parent.toInt());
        }
    }
};

// Kept rows written "row" or "row>new name".
QStringList keptText(const PresetPlan &plan)
{
    QStringList text;
    for (const PresetPlan::Kept &kept : plan.kept)
        text << (kept.newName.isEmpty() ? QString::number(kept.row)
                                        : QStringLiteral("%1>%2").arg(kept.row).arg(kept.newName));
    return text;
}

// Both ends of a run are inside it: "1-2" covers two rows and "4-4" one. The runs are written in
// the order given, not sorted, so the comparison also checks their order.
QString runsText(const QVector<QPair<int, int>> &runs)
{
    QStringList text;
    for (const QPair<int, int> &run : runs)
        text << QStringLiteral("%1-%2").arg(run.first).arg(run.second);
    return text.join(QLatin1Char(' '));
}

} // namespace

class TestPresetPlan : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void plan_data()
    {
        QTest::addColumn<QString>("project");
        QTest::addColumn<bool>("grouped");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QList<int>>("removed");
        QTest::addColumn<QList<int>>("inserted");
        QTest::addColumn<QString>("removalRuns");
        QTest::addColumn<QString>("insertionRuns");

        QTest::newRow("the same preset again") << "q:A q:B q:C" << false << "q:A q:B q:C"
                                               << QStringList({"0", "1", "2"}) << QList<int>() << QList<int>()
                                               << "" << "";
        QTest::newRow("same state, other names") << "q:A q:B" << false << "q:X q:B"
                                                 << QStringList({"0>X", "1"}) << QList<int>() << QList<int>()
                                                 << "" << "";
        QTest::newRow("a kind changes") << "q:A q:B q:C" << false << "q:A t:B q:C" << QStringList({"0", "2"})
                                        << QList<int>({1}) << QList<int>({1}) << "1-1" << "1-1";
        QTest::newRow("a value changes") << "q:A q:B" << false << "q:A m:B" << QStringList({"0"})
                                         << QList<int>({1}) << QList<int>({1}) << "1-1" << "1-1";
        QTest::newRow("a surface added") << "q:A" << false << "q:A t:B q:C" << QStringList({"0"}) << QList<int>()
                                         << QList<int>({1, 2}) << "" << "1-2";
        QTest::newRow("a surface removed") << "q:A t:B q:C" << false << "q:A" << QStringList({"0"})
                                           << QList<int>({1, 2}) << QList<int>() << "1-2" << "";
        // Rows are matched by position. Each surface has its like in the other list, but at the
        // other row, so neither stays.
        QTest::newRow("order changes") << "m:A q:B" << false << "q:B m:A" << QStringList() << QList<int>({0, 1})
                                       << QList<int>({0, 1}) << "0-1" << "0-1";
        // Both quads hold the same state, so swapping the names does for swapping the rows. A new
        // name may be one that another kept row still has, as long as the names end up distinct.
        QTest::newRow("order of like quads changes")
            << "q:A q:B" << false << "q:B q:A" << QStringList({"0>B", "1>A"}) << QList<int>() << QList<int>() << ""
            << "";
        // The removal runs go from the last to the first, so taking out row 4 leaves rows 1 and 2
        // where they were. The insertion runs go upwards in the preset's rows: A and D are left, B
        // and C go in at 1 and 2, which moves D to 3, then E and F go in at 4 and 5.
        QTest::newRow("runs apart") << "q:A q:B q:C q:D q:E" << false << "q:A t:B t:C q:D t:E t:F"
                                    << QStringList({"0", "3"}) << QList<int>({1, 2, 4}) << QList<int>({1, 2, 4, 5})
                                    << "4-4 1-2" << "1-2 4-5";
        QTest::newRow("empty preset") << "q:A t:B" << false << "" << QStringList() << QList<int>({0, 1})
                                      << QList<int>() << "0-1" << "";
        QTest::newRow("into an empty project") << "" << false << "q:A q:B" << QStringList() << QList<int>()
                                               << QList<int>({0, 1}) << "" << "0-1";
        // A group on either side replaces the whole list: B is alike at row 2 on both sides and is
        // still not kept.
        QTest::newRow("groups in the preset") << "q:G q:A q:B" << false << "g:G q:A@0 q:B"
                                              << QStringList() << QList<int>({0, 1, 2}) << QList<int>({0, 1, 2})
                                              << "0-2" << "0-2";
        QTest::newRow("a group in the project") << "g:G q:A" << false << "q:G q:A" << QStringList()
                                                << QList<int>({0, 1}) << QList<int>({0, 1}) << "0-1" << "0-1";
        // The two lists are equal here; the grouped flag alone rules out keeping rows.
        QTest::newRow("members in the project") << "q:A q:B" << true << "q:A q:B" << QStringList()
                                                << QList<int>({0, 1}) << QList<int>({0, 1}) << "0-1" << "0-1";
        // Renaming A and B would give two surfaces the name X, so the plan falls back to replacing
        // both rows. Names already held twice are no obstacle when no row needs a new name, as the
        // next case shows.
        QTest::newRow("a rename onto a name held twice")
            << "q:A q:B" << false << "q:X q:X" << QStringList() << QList<int>({0, 1}) << QList<int>({0, 1}) << "0-1"
            << "0-1";
        QTest::newRow("a name held twice, no rename") << "q:A q:A" << false << "q:A q:A" << QStringList({"0", "1"})
                                                      << QList<int>() << QList<int>() << "" << "";
        // The state is alike, but this name can't be given by a rename, so the row is replaced.
        QTest::newRow("a reserved name") << "q:A" << false << "q:selected" << QStringList() << QList<int>({0})
                                         << QList<int>({0}) << "0-0" << "0-0";
        // An empty new name would read as no rename and leave the name A, so the row is replaced
        // instead.
        QTest::newRow("an unnamed surface") << "q:A" << false << "q:" << QStringList() << QList<int>({0})
                                            << QList<int>({0}) << "0-0" << "0-0";
    }

    void plan()
    {
        QFETCH(QString, project);
        QFETCH(bool, grouped);
        QFETCH(QString, preset);
        QFETCH(QStringList, kept);
        QFETCH(QList<int>, removed);
        QFETCH(QList<int>, inserted);
        QFETCH(QString, removalRuns);
        QFETCH(QString, insertionRuns);
        const Surfaces mine(project);
        const Surfaces theirs(preset);

        const PresetPlan plan = PresetPlan::make(mine.list, grouped, theirs.list, theirs.parents);
        QCOMPARE(keptText(plan), kept);
        QCOMPARE(plan.removed.toList(), removed);
        QCOMPARE(plan.inserted.toList(), inserted);
        QCOMPARE(runsText(plan.removalRuns()), removalRuns);
        QCOMPARE(runsText(plan.insertionRuns()), insertionRuns);
        // Every row of the project is kept or taken out, every row of the
        // preset kept or put in.
        QCOMPARE(plan.kept.size() + plan.removed.size(), mine.list.size());
        // For the runs apart above, 2 kept and 3 removed make the project's 5 rows, 2 kept and 4
        // inserted the preset's 6.
        QCOMPARE(plan.kept.size() + plan.inserted.size(), theirs.list.size());
    }
};

KORVALITE_TEST_MAIN(TestPresetPlan)
#include "tst_presetplan.moc"
