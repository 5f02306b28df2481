/*
 * Checks that a SurfaceGroup derives its visual id, bounding rect and descendant count from its
 * children, and that cloning, saving and loading carry its flags. Tree owns the polygons and
 * groups of a test, while the groups refer to them by plain pointers. Nested groups are built from
 * the inside out, or filled through addChild afterwards, so both ways of assembling a tree are
 * used. Several expected values are what a group without children reports, such as -1 for the
 * visual id.
 */
#include "surfaces/polygon.h"
#include "surfaces/surfacegroup.h"
#include "tests/support/testmain.h"

#include <memory>
#include <vector>

namespace {

// Owns the surfaces of one test, as the document would.
struct Tree {
    // Sole owner of polygons and groups alike. Groups must not delete their children, or a surface
    // would be freed twice. Growing the vector moves only the unique_ptrs, so raw pointers handed
    // out earlier stay valid while the Tree lives.
    std::vector<std::unique_ptr<Surface>> surfaces;

    K4::Polygon *polygon(int visualId, const QRectF &rect = QRectF(0, 0, 1, 1))
    {
        auto polygon = std::make_unique<K4::Polygon>();
        polygon->setVisualId(visualId);
        polygon->setPositions(QPolygonF(rect));
        surfaces.push_back(std::move(polygon));
        // The local unique_ptr is empty after the move, so the pointer is taken from the vector.
        // The cast is sound because the object was created as a K4::Polygon just above.
        return static_cast<K4::Polygon *>(surfaces.back().get());
    }

    // Children are expected to come from the same Tree. In a nested call the inner polygon() or
    // group() is evaluated first, so they are already owned when addChild sees them.
    SurfaceGroup *group(std::initializer_list<Surface *> children)
    {
        auto group = std::make_unique<SurfaceGroup>(false);
        for (Surface *child : children)
            group->addChild(child);
        surfaces.push_back(std::move(group));
        return static_cast<SurfaceGroup *>(surfaces.back().get());
    }
};

} // namespace

class TestGroup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newGroup_data()
    {
        QTest::addColumn<bool>("fixtures");
        QTest::newRow("surface group") << false;
        QTest::newRow("fixture group") << true;
    }

    void newGroup()
    {
        QFETCH(bool, fixtures);
        SurfaceGroup group(fixtures);
        QCOMPARE(group.isFixtureGroup(), fixtures);
        QVERIFY(group.isExpanded());
        QVERIFY(group.children().isEmpty());
        QCOMPARE(group.typeName(), QStringLiteral("group"));
        QCOMPARE(group.visualId(), -1);
        // With no child to measure, the result is a rect of zero size at (-10000, -10000), not a
        // null QRectF at the origin.
        QCOMPARE(group.boundingRect(), QRectF(-10000, -10000, 0, 0));
        QCOMPARE(group.descendantCount(), 0);
    }

    void visualId_data()
    {
        QTest::addColumn<QVector<int>>("children");
        // Needed beside "nested" because an empty list there is ambiguous: it can mean no inner
        // group, or an inner group without children, which the last row tests.
        QTest::addColumn<bool>("hasNested");
        QTest::addColumn<QVector<int>>("nested");
        QTest::addColumn<int>("expected");

        QTest::newRow("all show visual 3") << QVector<int>{3, 3, 3} << false << QVector<int>{} << 3;
        QTest::newRow("one differs") << QVector<int>{3, 4, 3} << false << QVector<int>{} << -1;
        QTest::newRow("nested group agrees") << QVector<int>{3} << true << QVector<int>{3, 3} << 3;
        // The inner group holds 3 and 5 and so has no common id. The 3 of the direct child then
        // cannot speak for the whole, and the outer group reports -1.
        QTest::newRow("nested group with mixed visuals") << QVector<int>{3} << true << QVector<int>{3, 5} << -1;
        QTest::newRow("only an empty nested group") << QVector<int>{} << true << QVector<int>{} << -1;
    }

    void visualId()
    {
        QFETCH(QVector<int>, children);
        QFETCH(bool, hasNested);
        QFETCH(QVector<int>, nested);
        QFETCH(int, expected);

        Tree tree;
        SurfaceGroup *group = tree.group({});
        for (int id : children)
            group->addChild(tree.polygon(id));
        if (hasNested) {
            SurfaceGroup *inner = tree.group({});
            for (int id : nested)
                inner->addChild(tree.polygon(id));
            group->addChild(inner);
        }
        QCOMPARE(group->visualId(), expected);
        // The map holds the id worked out from the children, not the stored one.
        QCOMPARE(group->toVariantMap().value(QStringLiteral("visualId")).toInt(), expected);

        // The group's own id is stored but not reported, and does not reach the children.
        group->setVisualId(9);
        QCOMPARE(group->visualId(), expected);
        for (const auto &surface : tree.surfaces) {
            // Groups are left out since the id was set on one of them. The rows use only 3, 4 and
            // 5 for polygons, so a 9 could only have come from the group.
            if (surface.get() != group && !dynamic_cast<SurfaceGroup *>(surface.get()))
                QVERIFY(surface->visualId() != 9);
        }
    }

    // The direct child spans x -1 to 1 and y 0 to 1, the nested one x 5 to 6 and y 5 to 7.
    // Together that is x -1 to 6 and y 0 to 7, hence a width and height of 7.
    void boundingRectUnitesChildren()
    {
        Tree tree;
        SurfaceGroup *inner = tree.group({tree.polygon(1, QRectF(5, 5, 1, 2))});
        SurfaceGroup *group = tree.group({tree.polygon(1, QRectF(-1, 0, 2, 1)), inner});
        QCOMPARE(group->boundingRect(), QRectF(-1, 0, 7, 7));
    }

    // Moving a group leaves its children where they are, and its anchor points are zero in both
    // modes. The child lies away from the origin, so the zeros cannot have come from its geometry.
    void geometryIsInert()
    {
        Tree tree;
        K4::Polygon *child = tree.polygon(1, QRectF(2, 2, 1, 1));
        SurfaceGroup *group = tree.group({child});
        group->translate(QPointF(5, 5));
        QCOMPARE(child->boundingRect(), QRectF(2, 2, 1, 1));
        for (const bool uv : {false, true}) {
            QCOMPARE(group->center(uv), QPointF(0, 0));
            QCOMPARE(group->rightEdgePoint(uv), QPointF(0, 0));
            QCOMPARE(group->bottomEdgePoint(uv), QPointF(0, 0));
        }
    }

    void membership()
    {
        Tree tree;
        K4::Polygon *deep = tree.polygon(1);
        K4::Polygon *outside = tree.polygon(1);
        K4::Polygon *direct = tree.polygon(1);
        SurfaceGroup *innermost = tree.group({deep});
        SurfaceGroup *middle = tree.group({innermost});
        // The tree is now top { direct, middle { innermost { deep } } }, with outside in no group.
        SurfaceGroup *top = tree.group({direct, middle});

        QVERIFY(top->containsRecursive(direct));
        QVERIFY(top->containsRecursive(deep));
        QVERIFY(top->containsRecursive(innermost));
        // A group does not count as its own member.
        QVERIFY(!top->containsRecursive(top));
        QVERIFY(!top->containsRecursive(outside));
        QVERIFY(!innermost->containsRecursive(direct));
        // Nested groups count as well as their contents: direct, middle, innermost and deep make
        // 4.
        QCOMPARE(top->descendantCount(), 4);

        // Removing a surface that is not a child changes nothing.
        top->removeChild(outside);
        QCOMPARE(top->children(), (QVector<Surface *>{direct, middle}));

        // Duplicates are kept; removal takes the first occurrence only.
        top->addChild(direct);
        // The list goes from direct, middle, direct to middle, direct, so the later entry
        // survives.
        top->removeChild(direct);
        QCOMPARE(top->children(), (QVector<Surface *>{middle, direct}));
        // Taking out middle cuts off its whole branch from top, though the Tree still owns those
        // surfaces. Only direct is left, which gives the count of 1.
        top->removeChild(middle);
        QVERIFY(!top->containsRecursive(deep));
        QCOMPARE(top->descendantCount(), 1);
    }

    void cloneHasFlagsButNoChildren()
    {
        Tree tree;
        SurfaceGroup group(true);
        group.setName(QStringLiteral("Group 1"));
        group.setExpanded(false);
        group.addChild(tree.polygon(2));
        // clone() returns a plain pointer that the caller must delete, so it goes straight into a
        // unique_ptr.
        std::unique_ptr<Surface> copy(group.clone());
        SurfaceGroup *clone = dynamic_cast<SurfaceGroup *>(copy.get());
        QVERIFY(clone);
        QCOMPARE(clone->name(), QStringLiteral("Group 1"));
        QVERIFY(clone->isFixtureGroup());
        QVERIFY(!clone->isExpanded());
        QVERIFY(clone->children().isEmpty());
    }

    void persistence_data()
    {
        // An invalid QVariant means that the key is absent from the map, which differs from a
        // stored false.
        QTest::addColumn<QVariant>("expanded");
        QTest::addColumn<QVariant>("isFixtureGroup");
        QTest::addColumn<bool>("expectExpanded");
        QTest::addColumn<bool>("expectFixtures");

        QTest::newRow("both set") << QVariant(true) << QVariant(true) << true << true;
        QTest::newRow("both cleared") << QVariant(false) << QVariant(false) << false << false;
        // A missing key reads as false, even though a newly made group is expanded.
        QTest::newRow("no expanded loads folded") << QVariant() << QVariant(true) << false << true;
        QTest::newRow("no isFixtureGroup") << QVariant(true) << QVariant() << true << false;
        QTest::newRow("no keys at all") << QVariant() << QVariant() << false << false;
    }

    void persistence()
    {
        QFETCH(QVariant, expanded);
        QFETCH(QVariant, isFixtureGroup);
        QFETCH(bool, expectExpanded);
        QFETCH(bool, expectFixtures);

        SurfaceGroup source(false);
        source.setName(QStringLiteral("G"));
        QVariantMap map = source.toVariantMap();
        QCOMPARE(map.value(QStringLiteral("type")).toString(), QStringLiteral("group"));
        // The stored type is pinned as well as the value, since a number would also convert to a
        // bool without complaint.
        QCOMPARE(map.value(QStringLiteral("expanded")).userType(), int(QMetaType::Bool));
        QCOMPARE(map.value(QStringLiteral("isFixtureGroup")).userType(), int(QMetaType::Bool));
        // Both keys are taken out first, then put back only where the row gives a value.
        map.remove(QStringLiteral("expanded"));
        map.remove(QStringLiteral("isFixtureGroup"));
        if (expanded.isValid())
            map.insert(QStringLiteral("expanded"), expanded);
        if (isFixtureGroup.isValid())
            map.insert(QStringLiteral("isFixtureGroup"), isFixtureGroup);
        // The last row goes further than dropping two keys: it loads a map with nothing in it, not
        // even a name or type.
        if (!expanded.isValid() && !isFixtureGroup.isValid())
            map = QVariantMap();

        // Starts with the opposite of the expected flag, so the check below passes only if loading
        // really sets it.
        SurfaceGroup group(!expectFixtures);
        // Loading succeeds even from the empty map; a group has no key it cannot do without.
        QVERIFY(group.fromVariantMap(map));
        QCOMPARE(group.isExpanded(), expectExpanded);
        QCOMPARE(group.isFixtureGroup(), expectFixtures);
        // The empty map carried no name to compare.
        if (!map.isEmpty()) {
            QCOMPARE(group.name(), QStringLiteral("G"));
            QCOMPARE(group.toVariantMap().value(QStringLiteral("expanded")), QVariant(expectExpanded));
        }
    }
};

KORVALITE_TEST_MAIN(TestGroup)
#include "tst_group.moc"
