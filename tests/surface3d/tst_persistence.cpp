/*
 * Checks that a 3D surface survives being written to a variant map and read back, and pins what
 * the reader does with absent, malformed or older values. Helpers at the top build one fully
 * populated saved map; many tests copy it, change or drop a few keys, feed it to a fresh surface
 * and look at the getters, and several also compare the map written back. The remaining tests
 * cover defaults, cloning, stage geometry and calibration. A calibrated surface needs its mesh and
 * its output handed over again after reading, because the placement is solved anew from the stored
 * links.
 */
#include "surface3d/surface3d.h"

#include "core/geometry.h"
#include "outputs/output.h"
#include "surface3d/mesh3d.h"
#include "surface3d/mesh3dfilepath.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/testmain.h"
#include "tests/support/variantcompare.h"
#include "tests/surface3d/meshtestsupport.h"

#include <QtCore/QDataStream>
#include <QtGui/QQuaternion>

#include <cmath>
#include <memory>

namespace {

// The unit box centred on the origin, welded: eight vertices.
QSharedDataPointer<Mesh3D> unitBox()
{
    // Bit 4 of k picks the x side, bit 2 the y side and bit 1 the z side, so corner 5 is (0.5,
    // -0.5, 0.5). The side table below relies on this numbering.
    std::vector<gxl3d::vec3> corners;
    for (int k = 0; k < 8; ++k)
        corners.push_back(gxl3d::vec3{(k & 4) ? 0.5f : -0.5f, (k & 2) ? 0.5f : -0.5f, (k & 1) ? 0.5f : -0.5f});
    // Each row walks round one side of the box, counterclockwise seen from outside. Row {4, 6, 7,
    // 5} is the side x = 0.5: the steps from 4 to 6 (+y) and from 4 to 7 (+y +z) have a cross
    // product along +x. Listing corners in another order would flip or fold the side.
    static const int quads[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    std::vector<uint32_t> triangles;
    for (const auto &q : quads) {
        // Splits the side along the diagonal from its first to its third corner, keeping the
        // winding. {0, 1, 3, 2} becomes triangles 0 1 3 and 0 3 2; six sides give twelve triangles
        // over the same eight corners.
        for (int i : {q[0], q[1], q[2], q[0], q[2], q[3]})
            triangles.push_back(uint32_t(i));
    }
    gxl3d::Mesh *mesh = MeshTest::meshOf(corners, triangles);
    mesh->build_edges(false);
    return QSharedDataPointer<Mesh3D>(new Mesh3D(MeshTest::modelOf({mesh})));
}

// Measures straight-line distance, so the tolerance bounds the three axes together. A NaN in
// either point makes the comparison false and the check fail.
bool near(const QVector3D &a, const QVector3D &b, float tolerance = 1e-4f)
{
    return (a - b).length() <= tolerance;
}

// Unlike the 3D overload this bounds each axis by itself, so points may be up to about 1.4 times
// the tolerance apart. The tight default suits exact arithmetic; solved calibrations pass a wider
// one.
bool near(const QPointF &a, const QPointF &b, double tolerance = 1e-9)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}

QPolygonF polygon(std::initializer_list<QPointF> points)
{
    return QPolygonF(QVector<QPointF>(points));
}

// One entry of the "3D2DLinks" list in its current form. Entries from older files have no
// "meshID", which the reader treats differently, so a test for those must build its map by hand.
QVariantMap link(int meshID, int vertexID, const QPointF &point)
{
    QVariantMap map;
    map.insert(QStringLiteral("meshID"), meshID);
    map.insert(QStringLiteral("vertexID"), vertexID);
    map.insert(QStringLiteral("2D"), point);
    return map;
}

// Every value is chosen to be recognisable when read back. The distance of 3.5 deliberately
// disagrees with the geometry: from (1, 2, 3) to (0, 0, 0.5) it is about 3.35, so a reader that
// recomputed stored polar values would be noticed.
QVariantMap spotLight()
{
    QVariantMap light;
    light.insert(QStringLiteral("name"), QStringLiteral("Key"));
    light.insert(QStringLiteral("pos"), QVector3D(1, 2, 3));
    light.insert(QStringLiteral("distance"), 3.5f);
    light.insert(QStringLiteral("longitude"), 18.0f);
    light.insert(QStringLiteral("latitude"), 60.0f);
    light.insert(QStringLiteral("color"), QVector3D(0.5f, 0.25f, 1.0f));
    light.insert(QStringLiteral("isAttenuated"), true);
    light.insert(QStringLiteral("attenuationType"), 0x1208);
    light.insert(QStringLiteral("attenuation"), 0.3f);
    light.insert(QStringLiteral("isSpot"), true);
    light.insert(QStringLiteral("spotLookAt"), QVector3D(0, 0, 0.5f));
    light.insert(QStringLiteral("spotExponent"), 2.0f);
    light.insert(QStringLiteral("spotCutoff"), 35.0f);
    light.insert(QStringLiteral("shadowMapSize"), 1024);
    light.insert(QStringLiteral("shadowMapSamples"), 2);
    light.insert(QStringLiteral("shadowMapOffset"), 0.01f);
    // Off is the opposite of what a light gets when the key is absent, so losing the key on the
    // way shows up in the comparison.
    light.insert(QStringLiteral("shadowMapEnabled"), false);
    return light;
}

// A calibrated surface with two links, two lights, edited meshes and colours
// of its own, in the form the surface writes.
QVariantMap savedSurface()
{
    // Starting from a fresh surface's own map keeps the keys that are not replaced below, so the
    // result can be compared as a whole with what a surface writes after reading it.
    QVariantMap map = Surface3D().toVariantMap();
    map.insert(QStringLiteral("name"), QStringLiteral("Head"));
    map.insert(QStringLiteral("visualId"), 7);
    map.insert(QStringLiteral("uvs"),
        polygonToByteArray(polygon({QPointF(0.1, 0), QPointF(0.9, 0.1), QPointF(1, 1), QPointF(0, 0.8)})));
    map.insert(QStringLiteral("position"), QPointF(100, 50));
    map.insert(QStringLiteral("rotation"), 30.0);
    map.insert(QStringLiteral("scale"), 200.0);
    // 13 is 8 + 4 + 1 and lacks bit 2, so it can be mistaken neither for a new surface's 3 nor for
    // the 0 read when the key is missing.
    map.insert(QStringLiteral("renderMode"), 13);
    // The path is a map inside the map. A plain string under "meshPath" is not taken as a path.
    QVariantMap meshPath;
    meshPath.insert(QStringLiteral("filepath"), QStringLiteral("/models/head.obj"));
    map.insert(QStringLiteral("meshPath"), meshPath);
    map.insert(QStringLiteral("rotation3DEuler"), QVector3D(10, 20, 30));
    map.insert(QStringLiteral("transformMode"), 2);
    // The first link names mesh 1 and the second mesh 0, so a reader that sorted the list or
    // dropped the mesh index would be caught. No mesh is loaded while reading; the indices are
    // kept as they stand.
    map.insert(QStringLiteral("3D2DLinks"),
        QVariantList({link(1, 17, QPointF(12.5, -3)), link(0, 4, QPointF(40, 8))}));
    QVariantMap fill = Surface3DLight(QStringLiteral("Fill")).toVariantMap();
    map.insert(QStringLiteral("lights"), QVariantList({spotLight(), fill}));
    map.insert(QStringLiteral("wireframeColor"), QColor(1, 2, 3, 4));
    map.insert(QStringLiteral("solidColor"), QColor(10, 20, 30, 40));
    map.insert(QStringLiteral("textureColor"), QColor(200, 100, 50, 255));
    map.insert(QStringLiteral("ambientColor"), QColor(5, 5, 5, 255));
    map.insert(QStringLiteral("specularColor"), QColor(250, 240, 230, 255));
    map.insert(QStringLiteral("shininess"), 42.5f);
    Surface3D::MeshModifications vertices;
    vertices.insert(qMakePair(0, 3), QVector3D(0.1f, 0.2f, 0.3f));
    vertices.insert(qMakePair(1, 0), QVector3D(1, 1, 1));
    // The edit maps go in under their own registered types, which the stream test depends on. A
    // value of another type, such as a string, reads back as no modifications.
    map.insert(QStringLiteral("meshModifications"), QVariant::fromValue(vertices));
    Surface3D::UvsModifications uvs;
    uvs.insert(qMakePair(0, 3), QPointF(0.5, 0.25));
    map.insert(QStringLiteral("uvsModifications"), QVariant::fromValue(uvs));
    map.insert(QStringLiteral("originUvs"),
        polygonToByteArray(polygon({QPointF(0, 0), QPointF(2, 0), QPointF(2, 1), QPointF(0, 1)})));
    return map;
}

} // namespace

// Qt Test runs the private slots one by one, and a slot ending in _data supplies the rows for the
// slot of the same name. The slots build their own surfaces, but the warning about old links is
// remembered across surfaces for the whole run.
class TestSurface3DPersistence : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newSurfaceDefaults()
    {
        Surface3D surface;
        QCOMPARE(surface.typeName(), QStringLiteral("surface3D"));
        QCOMPARE(surface.renderMode(), 3);
        QVERIFY(surface.hasRenderMode(Surface3D::Wireframe | Surface3D::Solid));
        // Asking for no flags answers false. A bare test of (mode & flags) == flags would say true
        // for 0, so zero needs its own case.
        QVERIFY(!surface.hasRenderMode(0));
        QCOMPARE(surface.rotation3DEuler(), QVector3D(25, 25, 0));
        QCOMPARE(surface.transformMode(), 0);
        QCOMPARE(surface.lightNames(), QStringList({QStringLiteral("Light 1")}));
        QCOMPARE(surface.originUvs(), Surface::defaultUvs());
        QCOMPARE(surface.uvs(), Surface::defaultUvs());
        QCOMPARE(surface.modulationColor(), QColor(255, 255, 255, 255));
        QCOMPARE(surface.solidColor(), QColor(255, 255, 255, 255));
        QCOMPARE(surface.textureColor(), QColor(255, 255, 255, 255));
        QCOMPARE(surface.wireframeColor(), QColor(11, 215, 243, 255));
        QCOMPARE(surface.ambientColor(), QColor(0, 0, 0, 255));
        QCOMPARE(surface.specularColor(), QColor(0, 0, 0, 255));
        QCOMPARE(surface.shininess(), 10.0f);
        QVERIFY(surface.links().isEmpty());
        QVERIFY(surface.meshModifications().isEmpty());
        QVERIFY(surface.uvsModifications().isEmpty());
        QVERIFY(surface.meshPath().fileName().isEmpty());

        // These defaults describe one placement in two ways: one unit from the origin along +z,
        // facing back along -z, with longitude 0 and latitude 90. Changing one of them means
        // changing the others.
        const Surface3DLight &light = surface.lights().at(0);
        QCOMPARE(light.position(), QVector3D(0, 0, 1));
        QCOMPARE(light.distance(), 1.0f);
        QCOMPARE(light.longitude(), 0.0f);
        QCOMPARE(light.latitude(), 90.0f);
        QCOMPARE(light.spotDirection(), QVector3D(0, 0, -1));
        QCOMPARE(light.shadowMapSize(), 512);
        QCOMPARE(light.attenuationType(), 0x1209);
    }

    void savedSurfaceReadsBackWithEveryValue()
    {
        const QVariantMap saved = savedSurface();
        Surface3D surface;
        QVERIFY(surface.fromVariantMap(saved));

        QCOMPARE(surface.renderMode(), 13);
        QCOMPARE(surface.meshPath().fileName(), QStringLiteral("/models/head.obj"));
        QCOMPARE(surface.transformMode(), 2);
        QCOMPARE(surface.rotation3DEuler(), QVector3D(10, 20, 30));
        QCOMPARE(surface.links().size(), 2);
        const Surface3DLink &first = surface.links().at(0);
        // A link refers back to its surface, so the reader has to bind each new link to the
        // surface being filled.
        QCOMPARE(first.surface(), &surface);
        QCOMPARE(first.meshIndex(), 1);
        QCOMPARE(first.vertexIndex(), 17);
        QCOMPARE(first.point2D(), QPointF(12.5, -3));
        // Derived from the calibration output, which the reader does not set.
        QCOMPARE(first.outputPoint(), QPointF());
        QCOMPARE(surface.lightNames(), QStringList({QStringLiteral("Key"), QStringLiteral("Fill")}));
        QCOMPARE(surface.lights().at(0).spotCutoff(), 35.0f);
        QCOMPARE(surface.shininess(), 42.5f);
        QCOMPARE(surface.wireframeColor(), QColor(1, 2, 3, 4));
        QCOMPARE(surface.meshModifications().value(qMakePair(0, 3)), QVector3D(0.1f, 0.2f, 0.3f));
        QCOMPARE(surface.uvsModifications().value(qMakePair(0, 3)), QPointF(0.5, 0.25));
        QCOMPARE(surface.originUvs(), polygon({QPointF(0, 0), QPointF(2, 0), QPointF(2, 1), QPointF(0, 1)}));

        // Comparing the whole map also covers the keys that are not checked one by one above, and
        // notices keys added or lost in writing.
        compareVariantMaps(surface.toVariantMap(), saved);
    }

    void projectStreamCarriesTheEditMapsByName()
    {
        Surface3D surface;
        QVERIFY(surface.fromVariantMap(savedSurface()));
        const QVariantMap written = surface.toVariantMap();
        QCOMPARE(written.value(QStringLiteral("meshModifications")).userType(),
            qMetaTypeId<Surface3D::MeshModifications>());
        QCOMPARE(written.value(QStringLiteral("uvsModifications")).userType(),
            qMetaTypeId<Surface3D::UvsModifications>());
        // The stored type matters as well as the number: QVariant writes its type into the stream,
        // so a double here would change the file even though it converts to the same value.
        QCOMPARE(written.value(QStringLiteral("shininess")).userType(), int(QMetaType::Float));

        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            // Writer and reader have to set the same stream version, since it decides how types
            // and values are laid out. The reading stream below sets the same one.
            out.setVersion(QDataStream::Qt_4_8);
            out << written;
        }
        // QVariant writes a custom type's registered name ahead of its data and looks the type up
        // by that name when reading. Registering either map under another name would leave saved
        // projects unreadable.
        QVERIFY(bytes.contains("Surface3D::MeshModifications"));
        QVERIFY(bytes.contains("Surface3D::UvsModifications"));

        QDataStream in(bytes);
        in.setVersion(QDataStream::Qt_4_8);
        QVariantMap read;
        in >> read;
        QCOMPARE(in.status(), QDataStream::Ok);
        QCOMPARE(read.value(QStringLiteral("meshModifications")).value<Surface3D::MeshModifications>(),
            surface.meshModifications());
        QCOMPARE(read.value(QStringLiteral("uvsModifications")).value<Surface3D::UvsModifications>(),
            surface.uvsModifications());

        // The map that went through the stream must also load into a surface and be written again
        // unchanged, which joins the byte format and the surface's own reader in one check.
        Surface3D again;
        QVERIFY(again.fromVariantMap(read));
        compareVariantMaps(again.toVariantMap(), written);
    }

    void transformModeFollowsTheLinks_data()
    {
        QTest::addColumn<QVariant>("links"); // invalid: no key
        QTest::addColumn<QVariant>("transformMode");
        QTest::addColumn<int>("expected");

        const QVariant twoLinks = QVariantList({link(0, 1, QPointF(1, 1)), link(0, 2, QPointF(2, 2))});
        // When the mode is absent, a non-empty link list is enough to give mode 1, the calibration
        // mode.
        QTest::newRow("links without a mode edit the calibration") << twoLinks << QVariant() << 1;
        QTest::newRow("a stored mode wins") << twoLinks << QVariant(0) << 0;
        // An empty list is still a valid QVariant, so this row does insert the key. It shows that
        // the number of links decides, not the presence of the key.
        QTest::newRow("an empty list keeps manual") << QVariant(QVariantList()) << QVariant() << 0;
        QTest::newRow("no links, mode 2") << QVariant() << QVariant(2) << 2;
    }

    void transformModeFollowsTheLinks()
    {
        QFETCH(QVariant, links);
        QFETCH(QVariant, transformMode);
        QVariantMap map = savedSurface();
        // The saved surface has both links and mode 2, so both keys must go first; otherwise a row
        // with an invalid value would quietly test the saved one.
        map.remove(QStringLiteral("3D2DLinks"));
        map.remove(QStringLiteral("transformMode"));
        if (links.isValid())
            map.insert(QStringLiteral("3D2DLinks"), links);
        if (transformMode.isValid())
            map.insert(QStringLiteral("transformMode"), transformMode);
        Surface3D surface;
        QVERIFY(surface.fromVariantMap(map));
        QTEST(surface.transformMode(), "expected");
    }

    void missingKeys()
    {
        QVariantMap map = savedSurface();
        for (const char *key : {"renderMode", "lights", "rotation3DEuler", "shininess", "solidColor",
                 "meshModifications", "meshPath", "originUvs"})
            map.remove(QLatin1String(key));
        Surface3D surface;
        QVERIFY(surface.fromVariantMap(map));
        // An absent key does not always mean the constructor's default. The render mode becomes 0
        // instead of 3 and the rotation (0, 0, 0) instead of (25, 25, 0), while the light,
        // shininess, colour and origin UVs below match a new surface.
        QCOMPARE(surface.renderMode(), 0);
        QCOMPARE(surface.lightNames(), QStringList({QStringLiteral("Light 1")}));
        QCOMPARE(surface.rotation3DEuler(), QVector3D(0, 0, 0));
        QCOMPARE(surface.shininess(), 10.0f);
        QCOMPARE(surface.solidColor(), QColor(255, 255, 255, 255));
        QVERIFY(surface.meshModifications().isEmpty());
        QVERIFY(surface.meshPath().fileName().isEmpty());
        QCOMPARE(surface.originUvs(), Surface::defaultUvs());
    }

    // An empty list differs from a missing one: without the key the surface keeps its "Light 1",
    // with an empty list it ends up with none.
    void anEmptyLightListLeavesNoLight()
    {
        QVariantMap map = savedSurface();
        map.insert(QStringLiteral("lights"), QVariantList());
        Surface3D surface;
        QVERIFY(surface.fromVariantMap(map));
        QCOMPARE(surface.lightCount(), 0);
    }

    void olderQuaternionRotationWins()
    {
        // The saved map still has "rotation3DEuler" at (10, 20, 30). Getting (0, 0, 90) therefore
        // shows that the quaternion takes precedence rather than merely filling a gap.
        QVariantMap map = savedSurface();
        map.insert(QStringLiteral("rotation3D"), QQuaternion::fromAxisAndAngle(QVector3D(0, 0, 1), 90));
        Surface3D surface;
        QVERIFY(surface.fromVariantMap(map));
        QVERIFY2(near(surface.rotation3DEuler(), QVector3D(0, 0, 90)),
            qPrintable(describeVariant(QVariant(surface.rotation3DEuler()))));
        // Written back in the current form only.
        QVERIFY(!surface.toVariantMap().contains(QStringLiteral("rotation3D")));
    }

    // Wrong types do not make the load fail; each value is converted or falls back by itself. The
    // text "5" becomes render mode 5 and "#102030" a colour, while the number 7 cannot become a
    // colour and leaves an invalid one, not the default.
    void valuesOfOtherTypesAreConverted()
    {
        QVariantMap map = savedSurface();
        map.insert(QStringLiteral("ambientColor"), QStringLiteral("#102030"));
        map.insert(QStringLiteral("specularColor"), 7);
        map.insert(QStringLiteral("renderMode"), QStringLiteral("5"));
        map.insert(QStringLiteral("uvsModifications"), QStringLiteral("none"));
        map.insert(QStringLiteral("meshPath"), QStringLiteral("/models/head.obj"));
        Surface3D surface;
        QVERIFY(surface.fromVariantMap(map));
        QCOMPARE(surface.ambientColor(), QColor(0x10, 0x20, 0x30));
        QVERIFY(!surface.specularColor().isValid());
        QCOMPARE(surface.renderMode(), 5);
        QVERIFY(surface.uvsModifications().isEmpty());
        QVERIFY(surface.meshPath().fileName().isEmpty());
    }

    void originUvsDecoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<QPolygonF>("originUvs");

        // Too short to contain even the point count. The load reports failure and the origin UVs
        // stay at their defaults.
        QTest::newRow("two bytes") << QByteArray(2, '\0') << false << Surface::defaultUvs();
        // The cut leaves the count readable but takes away points it promises, so the reader has
        // to check the count against the bytes that are there.
        QTest::newRow("count larger than the data")
            << polygonToByteArray(Surface::defaultUvs()).left(40) << false << Surface::defaultUvs();
        // A count of zero is well formed: the load succeeds and the polygon becomes empty, it does
        // not fall back to the defaults.
        QTest::newRow("four zero bytes is empty") << QByteArray(4, '\0') << true << QPolygonF();
        const QPolygonF triangle = polygon({QPointF(0, 0), QPointF(1, 0), QPointF(0, 1)});
        // Origin UVs may have three points, whereas the surface's own "uvs" with three points make
        // the load fail.
        QTest::newRow("any point count") << polygonToByteArray(triangle) << true << triangle;
    }

    void originUvsDecoding()
    {
        QFETCH(QByteArray, bytes);
        QVariantMap map = savedSurface();
        map.insert(QStringLiteral("originUvs"), bytes);
        Surface3D surface;
        QTEST(surface.fromVariantMap(map), "loads");
        QTEST(surface.originUvs(), "originUvs");
    }

    // The "uvs" key is required and stricter than "originUvs": absent, truncated or with a point
    // count of three, it fails the whole load. The origin UVs in the saved map stay good, which
    // shows they do not stand in for it.
    void unreadableUvsFailEvenWithGoodOriginUvs_data()
    {
        QTest::addColumn<QVariant>("uvs"); // invalid: no key

        QTest::newRow("no uvs") << QVariant();
        QTest::newRow("truncated uvs") << QVariant(QByteArray(3, '\0'));
        QTest::newRow("three points")
            << QVariant(polygonToByteArray(polygon({QPointF(0, 0), QPointF(1, 0), QPointF(0, 1)})));
    }

    void unreadableUvsFailEvenWithGoodOriginUvs()
    {
        QFETCH(QVariant, uvs);
        QVariantMap map = savedSurface();
        if (uvs.isValid())
            map.insert(QStringLiteral("uvs"), uvs);
        else
            map.remove(QStringLiteral("uvs"));
        Surface3D surface;
        QVERIFY(!surface.fromVariantMap(map));
    }

    // The warning is remembered beyond a single surface: two surfaces with two old links each give
    // four chances to warn and one message. A test that read links without "meshID" before this
    // one would use the warning up and break the count here.
    void linksWithoutMeshAreWarnedOfOncePerRun()
    {
        QVariantMap old;
        old.insert(QStringLiteral("vertexID"), 9);
        old.insert(QStringLiteral("2D"), QPointF(3, 4));
        QVariantMap map = savedSurface();
        map.insert(QStringLiteral("3D2DLinks"), QVariantList({old, old}));

        DialogResponder responder;
        // One answer is queued because one message box is expected; the first load triggers it and
        // the second has to pass without asking.
        responder.queue(QMessageBox::Ok);
        Surface3D first;
        QVERIFY(first.fromVariantMap(map));
        Surface3D second;
        QVERIFY(second.fromVariantMap(map));

        QCOMPARE(responder.messages.size(), 1);
        QCOMPARE(responder.messages.at(0).kind, Dialogs::MessageKind::Warning);
        QCOMPARE(responder.messages.at(0).title, QStringLiteral("Erroneous File"));
        QCOMPARE(responder.messages.at(0).text,
            QStringLiteral("This file was saved with BETA incompatible with the current version. "
                           "The result will be a wrong calibration for this object."));
        QCOMPARE(responder.unexpected, 0);
        // The links are read all the same, on the first mesh.
        QCOMPARE(second.links().size(), 2);
        QCOMPARE(second.links().at(1).meshIndex(), 0);
        QCOMPARE(second.links().at(1).vertexIndex(), 9);
        QCOMPARE(second.links().at(1).point2D(), QPointF(3, 4));
    }

    void lightMaps_data()
    {
        QTest::addColumn<QVariantMap>("map");
        QTest::addColumn<QVector3D>("position");
        QTest::addColumn<float>("distance");
        QTest::addColumn<float>("longitude");
        QTest::addColumn<float>("latitude");
        QTest::addColumn<QVector3D>("lookAt");
        QTest::addColumn<QVector3D>("direction");
        QTest::addColumn<int>("shadowMapSize");
        QTest::addColumn<int>("shadowMapSamples");

        QVariantMap noPolar;
        noPolar.insert(QStringLiteral("pos"), QVector3D(0, 0, -2));
        // With no polar values stored they are derived from the position relative to the look-at
        // point. (0, 0, -2) seen from the origin gives distance 2, longitude 180 and latitude 90,
        // and the light faces +z.
        QTest::newRow("polar values follow the position") << noPolar << QVector3D(0, 0, -2) << 2.0f << 180.0f
                                                          << 90.0f << QVector3D() << QVector3D(0, 0, 1) << 512 << 4;
        QVariantMap onTarget;
        onTarget.insert(QStringLiteral("pos"), QVector3D(0, 0, 0));
        // Position and look-at point coincide, so there is no direction to normalise and it stays
        // the zero vector. The row also fixes the angles that come out of this case.
        QTest::newRow("a light on its target") << onTarget << QVector3D() << 0.0f << 0.0f << 270.0f << QVector3D()
                                               << QVector3D() << 512 << 4;
        QVariantMap direction;
        direction.insert(QStringLiteral("pos"), QVector3D(0, 0, 3));
        direction.insert(QStringLiteral("distance"), 1.0f);
        direction.insert(QStringLiteral("spotDirection"), QVector3D(0, 0, -1));
        direction.insert(QStringLiteral("spotLookAt"), QVector3D(5, 5, 5));
        direction.insert(QStringLiteral("shadowMapSamples"), 9);
        // The look-at point is position plus direction, (0, 0, 3) + (0, 0, -1) = (0, 0, 2), and
        // overrides the stored (5, 5, 5). The stored distance alone keeps the polar values from
        // being derived: the angles read 0, where the position would give latitude 90. A sample
        // count of 9 is not accepted and becomes 4.
        QTest::newRow("older direction gives the look-at point")
            << direction << QVector3D(0, 0, 3) << 1.0f << 0.0f << 0.0f << QVector3D(0, 0, 2) << QVector3D(0, 0, -1)
            << 512 << 4;
        // With all polar values stored they are taken as they are, 3.5 included. The direction is
        // still computed, as look-at minus position: (0, 0, 0.5) - (1, 2, 3) = (-1, -2, -2.5),
        // normalised.
        QTest::newRow("written map") << spotLight() << QVector3D(1, 2, 3) << 3.5f << 18.0f << 60.0f
                                     << QVector3D(0, 0, 0.5f) << QVector3D(-1, -2, -2.5f).normalized() << 1024 << 2;
    }

    void lightMaps()
    {
        QFETCH(QVariantMap, map);
        Surface3DLight light;
        QVERIFY(light.fromVariantMap(map));
        QTEST(light.position(), "position");
        QFETCH(float, distance);
        QFETCH(float, longitude);
        QFETCH(float, latitude);
        // Derived values pass through square roots and trigonometry in float, so they get a
        // tolerance; values copied from the map are compared directly.
        QVERIFY(std::abs(light.distance() - distance) < 1e-5f);
        QVERIFY2(std::abs(light.longitude() - longitude) < 1e-4f, qPrintable(QString::number(light.longitude())));
        QVERIFY2(std::abs(light.latitude() - latitude) < 1e-4f, qPrintable(QString::number(light.latitude())));
        QTEST(light.spotLookAt(), "lookAt");
        QFETCH(QVector3D, direction);
        QVERIFY(near(light.spotDirection(), direction));
        QTEST(light.shadowMapSize(), "shadowMapSize");
        QTEST(light.shadowMapSamples(), "shadowMapSamples");
    }

    void cloneOwnsItsLinksAndLights()
    {
        Surface3D surface;
        QVERIFY(surface.fromVariantMap(savedSurface()));
        // The caller owns the clone. It comes back as a base pointer, so the cast below also
        // proves that the 3D type was kept.
        std::unique_ptr<Surface> copy(surface.clone());
        auto *clone = dynamic_cast<Surface3D *>(copy.get());
        QVERIFY(clone);
        QCOMPARE(clone->links().size(), 2);
        for (const Surface3DLink &link : clone->links())
            QCOMPARE(link.surface(), clone);
        QCOMPARE(surface.links().at(0).surface(), &surface);
        QCOMPARE(clone->lightNames(), surface.lightNames());
        // Qt containers share their storage until one side changes. Different data pointers show
        // that the clone already has lights of its own, so editing one surface's light cannot
        // reach the other's.
        QVERIFY(clone->lights().constData() != surface.lights().constData());
        QCOMPARE(clone->meshPath().fileName(), surface.meshPath().fileName());
        compareVariantMaps(clone->toVariantMap(), surface.toVariantMap());
    }

    void geometryWithoutMeshes()
    {
        Surface3D surface;
        QCOMPARE(surface.center(true), QPointF(0.5, 0.5));
        QCOMPARE(surface.rightEdgePoint(true), QPointF(1, 0.5));
        QCOMPARE(surface.bottomEdgePoint(true), QPointF(0.5, 1));

        surface.setPosition(QPointF(100, 50));
        surface.setRotation(90);
        // Handles come from the rectangle and matrix as last computed.
        QCOMPARE(surface.rightEdgePoint(false), QPointF(0, 0));
        // The order of these reads matters. Before them the right edge is still (0, 0) despite the
        // new position and rotation; they bring the matrix up to date, after which the same getter
        // gives the turned point. Moving the calls changes what is expected.
        QCOMPARE(surface.boundingRect(), QRectF());
        QCOMPARE(surface.center(false), QPointF(100, 50));
        // (0, 0) turned by 90 degrees about (100, 50) in the stage plane.
        QVERIFY(near(surface.rightEdgePoint(false), QPointF(50, 150)));

        // Without a mesh, translating leaves the surface where it is, and both the stored position
        // and the computed centre have to show that.
        surface.translate(QPointF(10, 10));
        QCOMPARE(surface.position(), QPointF(100, 50));
        QCOMPARE(surface.center(false), QPointF(100, 50));
    }

    void stageRotationTurnsTheModelAboutItsCentre()
    {
        Surface3D surface;
        surface.setPosition(QPointF(100, 50));
        surface.setScale(20);
        const QVector3D corner(0.5f, -0.25f, 0.5f);
        // Taken before the stage rotation is set, this point already includes the scale and the
        // default 3D rotation. The test can then check the added quarter turn without repeating
        // how the matrix is put together.
        const QVector3D unturned = surface.modelToStage().map(corner);

        surface.setRotation(90);
        const QVector3D turned = surface.modelToStage().map(corner);
        // The same point turned by 90 degrees about (100, 50) in the stage plane.
        const QVector3D expected(100 + (unturned.y() - 50), 50 - (unturned.x() - 100), unturned.z());
        QVERIFY2(near(turned, expected),
            qPrintable(describeVariant(QVariant(turned)) + QStringLiteral(" instead of ") + describeVariant(QVariant(expected))));
    }

    void nearlyEqualUvsChangeNothing()
    {
        Surface3D surface;
        // Serves as a marker: a change of UVs that takes effect moves this point to the UV centre,
        // so finding (0.3, 0.3) afterwards shows that setUvs() did nothing.
        surface.setPositionUv(QPointF(0.3, 0.3));
        QPolygonF nudged = Surface::defaultUvs();
        nudged[2].rx() += 1e-13;
        surface.setUvs(nudged);
        QCOMPARE(surface.positionUv(), QPointF(0.3, 0.3));
        QCOMPARE(surface.uvs()[2].x(), 1.0);

        // Adds to the earlier nudge, so the corner is now about 1e-6 off. That counts as a real
        // change: the polygon is stored and the UV position goes to the new centre.
        nudged[2].rx() += 1e-6;
        surface.setUvs(nudged);
        QCOMPARE(surface.uvs(), nudged);
        QVERIFY(near(surface.positionUv(), surface.center(true)));
    }

    // Each light's shadow-map switch comes back as saved; lights of files
    // written before the switch was stored come back with it on.
    void lightsKeepTheirShadowMapSwitch()
    {
        Surface3D surface;
        surface.light(0).setShadowMapEnabled(false);
        QVariantMap map = surface.toVariantMap();
        Surface3D read;
        QVERIFY(read.fromVariantMap(map));
        QVERIFY(!read.lights().at(0).isShadowMapEnabled());

        QVariantList lights = map.value(QStringLiteral("lights")).toList();
        // toList() and toMap() return copies, so the edited light has to be put back into the list
        // and the list into the map. Otherwise the reader would still see the stored switch, which
        // is off.
        QVariantMap older = lights.at(0).toMap();
        older.remove(QStringLiteral("shadowMapEnabled"));
        lights[0] = older;
        map.insert(QStringLiteral("lights"), lights);
        Surface3D readOlder;
        QVERIFY(readOlder.fromVariantMap(map));
        QVERIFY(readOlder.lights().at(0).isShadowMapEnabled());
    }

    // The camera is not stored: given its output again, a reloaded surface
    // solves it from the links and lands where it was.
    void calibratedSurfaceReloadsToTheSamePlacement()
    {
        QVariantMap outputMap;
        outputMap.insert(QStringLiteral("stageSize"), QSizeF(1.6, 0.9));
        outputMap.insert(QStringLiteral("position"), QPointF(0.2, 0.1));
        outputMap.insert(QStringLiteral("scale"), 1.2);
        Output projector(QStringLiteral("Projector"));
        projector.fromVariantMap(outputMap);

        Surface3D surface;
        surface.setMesh(Mesh3DFilePath(), unitBox(), QSharedDataPointer<Mesh2D>());
        surface.setTransformMode(1);
        // The links are inserted after mesh and output are in place, so the surface has what it
        // needs to solve the camera as soon as they are there.
        surface.setCalibrationOutput(&projector, false);
        // A camera 4 units in front of the box, looking at it.
        QDoubleMatrix4x4 camera;
        camera.perspective(40, 1.6 / 0.9, 0.01, 100);
        // Each call multiplies on the right, so a corner is first rotated, then moved 4 units away
        // and last projected. Swapping the two calls would swing the box around the camera instead
        // of turning it in place.
        camera.translate(0.1, -0.05, -4);
        camera.rotate(35, 0.3, 1, 0.2);
        // Carries the camera's picture on into the stage through the projector's own matrix, so
        // the link points are in the same coordinates as points a user would place.
        const QDoubleMatrix4x4 toStage = QDoubleMatrix4x4(projector.stageMatrix()) * camera;
        for (int i = 0; i < 8; ++i) {
            // The link points are computed from a known camera, so an almost exact solution
            // exists. The eight corners do not lie in one plane, which gives the solver depth to
            // work with.
            const QVector3D p = toStage.map(surface.vertexPosition(0, i));
            surface.insertLink(i, Surface3DLink(nullptr, 0, i, QPointF(p.x(), p.y())));
        }
        QVERIFY2(surface.isCalibrated(), qPrintable(QString::number(surface.calibrationError())));
        const QDoubleMatrix4x4 placement = surface.modelToStage();

        Surface3D read;
        QVERIFY(read.fromVariantMap(surface.toVariantMap()));
        QCOMPARE(read.transformMode(), 1);
        QCOMPARE(read.linkPoints(), surface.linkPoints());
        // The links are back, but without mesh and output there is nothing to solve them against.
        // Both calls below are needed before the surface counts as calibrated.
        QVERIFY(!read.isCalibrated());
        read.setMesh(Mesh3DFilePath(), unitBox(), QSharedDataPointer<Mesh2D>());
        read.setCalibrationOutput(&projector, true);
        QVERIFY(read.isCalibrated());
        QCOMPARE(read.calibrationError(), surface.calibrationError());
        const QDoubleMatrix4x4 reread = read.modelToStage();
        // Compares two solves of the same links, hence the tight bound on all sixteen entries. The
        // loop after it measures how well the solved placement meets the link points and allows
        // 1e-3.
        for (int i = 0; i < 16; ++i)
            QVERIFY2(std::abs(reread.constData()[i] - placement.constData()[i]) <= 1e-9,
                qPrintable(QString::number(reread.constData()[i] - placement.constData()[i])));
        for (int i = 0; i < 8; ++i) {
            const QVector3D p = reread.map(read.vertexPosition(0, i));
            QVERIFY(near(QPointF(p.x(), p.y()), surface.links().at(i).point2D(), 1e-3));
        }
    }
};

KORVALITE_TEST_MAIN(TestSurface3DPersistence)
#include "tst_persistence.moc"
