/*
 * Checks lights, a partly shown line, LED bars, the key table, the frame scanner, per-vertex
 * lighting and cloning as Qt Test slots. A slot whose name ends in _data fills a table, and the
 * slot of the same name runs once per row and reads it with QFETCH. Nodes, keyboards and renderers
 * are created inside the slot that uses them, so no slot depends on what another left behind; the
 * vertex light slots also go through the shared Kernel instance. Where a renderer is needed,
 * UniformRenderer takes its place: it logs calls into lists and serves a frame whose bytes the
 * test edits between two scans.
 */
#include "engine3d/core/keyboard.h"
#include "engine3d/core/kernel.h"
#include "engine3d/mesh/mesh.h"
#include "engine3d/mesh/meshplane.h"
#include "engine3d/resources/image.h"
#include "engine3d/resources/material.h"
#include "engine3d/resources/texture.h"
#include "engine3d/resources/texturemgr.h"
#include "engine3d/scene/artifactscanner.h"
#include "engine3d/scene/light.h"
#include "engine3d/scene/polyline.h"
#include "engine3d/scene/vertexpool.h"
#include "tests/engine3d/recordingrenderer.h"

#include "tests/support/testmain.h"

#include <cstring>
#include <memory>
#include <vector>

using namespace gxl3d;

namespace {

// Nodes are given up through release() instead of delete. A failed QVERIFY or QCOMPARE returns
// from the slot at once, so cleanup has to hang on the smart pointer and not on a last line of the
// test.
struct Releaser
{
    void operator()(Node *node) const { node->release(nullptr); }
};
template <typename T>
using NodePtr = std::unique_ptr<T, Releaser>;

// Records the uniforms set by name and serves a colour buffer of its own.
class UniformRenderer : public RecordingRenderer
{
public:
    // Only x is kept of the four components. Name and value are appended together, so both lists
    // follow the order of the calls, which the tests compare as well as the names.
    void gpu_program_set_uniform_4f(GpuProgramData *, const char *name, float x, float, float, float) override
    {
        uniforms << QString::fromUtf8(name);
        firstValues << x;
    }
    // Scalars go into the same two lists as the vectors, so a radius set after the position and
    // colours ends up as the last value.
    void gpu_program_set_uniform_1f(GpuProgramData *, const char *name, float x) override
    {
        uniforms << QString::fromUtf8(name);
        firstValues << x;
    }
    void light_set_colors(int light, const float *, const float *, const float *) override { fixedLights << light; }
    void get_color_buffer_size(int *bytes, int *width, int *height) override
    {
        *bytes = frameWidth * frameHeight * 4;
        *width = frameWidth;
        *height = frameHeight;
    }
    // Copies the whole frame, so the caller's buffer must hold at least the byte count reported by
    // get_color_buffer_size.
    void get_color_buffer(unsigned char *pixels) override
    {
        std::memcpy(pixels, frame.data(), frame.size());
    }

    // Sizes and buffer change together, which keeps the reported byte count equal to what
    // get_color_buffer copies: 8 x 4 gives 128 bytes. assign() also wipes edits made to the
    // previous frame.
    void setFrame(int w, int h)
    {
        frameWidth = w;
        frameHeight = h;
        frame.assign(size_t(w * h * 4), 0x40);
    }

    QStringList uniforms;
    QList<float> firstValues;
    QList<int> fixedLights;
    int frameWidth = 0;
    int frameHeight = 0;
    std::vector<unsigned char> frame;
};

} // namespace

class TestObjects : public QObject
{
    Q_OBJECT

private slots:
    // Every named uniform carries the light's index; a cleared name is not
    // set; fixed-function colours only with the transform flag.
    void lightUniforms()
    {
        NodePtr<Light> light(new Light);
        light->set_index(3);
        light->set_position(1.0f, 2.0f, 3.0f);
        light->set_radius(25.0f);
        // With the flag at 0 the named uniforms are still set, but light_set_colors must not be
        // called.
        light->set_transform_flag(0);
        UniformRenderer renderer;
        GpuProgramData program;
        renderer.active = &program;
        light->apply(&renderer);
        QCOMPARE(renderer.uniforms, QStringList({"gxl3d_light_position_3", "gxl3d_light_ambient_3",
                                                 "gxl3d_light_diffuse_3", "gxl3d_light_specular_3",
                                                 "gxl3d_light_radius_3"}));
        // The position is set first and the radius last, so the ends of the list are the
        // position's x and the radius.
        QCOMPARE(renderer.firstValues.first(), 1.0f);
        QCOMPARE(renderer.firstValues.last(), 25.0f);
        QVERIFY(renderer.fixedLights.isEmpty());

        // Only the names are cleared. From here on firstValues no longer lines up with uniforms by
        // index, and it is not read again.
        renderer.uniforms.clear();
        light->set_ambient_uniform_name(nullptr);
        light->set_position_uniform_name("lightPos");
        light->set_transform_flag(1);
        light->apply(&renderer);
        QCOMPARE(renderer.uniforms, QStringList({"lightPos_3", "gxl3d_light_diffuse_3", "gxl3d_light_specular_3",
                                                 "gxl3d_light_radius_3"}));
        QVERIFY(!light->get_ambient_uniform_name());
        // A single entry: the first apply, with the flag at 0, added none, and this one added
        // light 3 once.
        QCOMPARE(renderer.fixedLights, QList<int>({3}));

        renderer.uniforms.clear();
        // Without an active program there is nothing to set a uniform on, so apply must skip them
        // all.
        renderer.active = nullptr;
        light->apply(&renderer);
        QVERIFY(renderer.uniforms.isEmpty());
    }

    void lineShownPartially_data()
    {
        QTest::addColumn<bool>("fromStart");
        QTest::addColumn<float>("t");
        QTest::addColumn<float>("x0");
        QTest::addColumn<float>("x1");
        // The line runs from x -1 to x 1, a length of 2. Showing from the start moves the first
        // vertex: -1 + 0.5 * 2 = 0. At t 1 both vertices meet at the end.
        QTest::newRow("half from the start") << true << 0.5f << 0.0f << 1.0f;
        QTest::newRow("all from the start") << true << 1.0f << 1.0f << 1.0f;
        // Showing from the end moves the second vertex back instead: 1 - 0.25 * 2 = 0.5.
        QTest::newRow("quarter from the end") << false << 0.25f << -1.0f << 0.5f;
    }

    void lineShownPartially()
    {
        QFETCH(bool, fromStart);
        QFETCH(float, t);
        QFETCH(float, x0);
        QFETCH(float, x1);
        NodePtr<Line> line(new Line);
        QCOMPARE(line->get_vertex_count(), uint64_t(2));
        QCOMPARE(line->get_vertex_color(1).x, 1.0f);
        fromStart ? line->show_from_start(t) : line->show_from_end(t);
        QCOMPARE(line->get_vertex_position(0).x, x0);
        QCOMPARE(line->get_vertex_position(1).x, x1);
        // The stored ends stay.
        QCOMPARE(line->get_start().x, -1.0f);
        QCOMPARE(line->get_end().x, 1.0f);
    }

    // LED k of n sits at start + (end - start) k / n.
    void ledBarPoints()
    {
        NodePtr<KorLedBar> bar(new KorLedBar);
        QVERIFY(bar->build_points(vec4{0, 1, 0, 1}, vec4{8, 1, -4, 1}, 4));
        QCOMPARE(bar->get_led_count(), uint64_t(4));
        QCOMPARE(bar->get_num_vertices(), 4u);
        VertexPool *pool = bar->get_vertex_pool();
        // The division is by n and not by n - 1, so the last LED stops short of the end point: LED
        // 3 is at x 6, z -3, while the end is at x 8, z -4.
        for (int k = 0; k < 4; ++k) {
            const vec4 p = pool->get_vertex_position(k);
            QCOMPARE(p.x, 2.0f * k);
            QCOMPARE(p.y, 1.0f);
            QCOMPARE(p.z, -1.0f * k);
            QCOMPARE(p.w, 1.0f);
        }
        bar->set_led_color(2, 1.0f, 0.0f, 0.5f, 1.0f);
        bar->set_led_color(4, 0.0f, 0.0f, 0.0f, 0.0f); // past the last LED: ignored
        QCOMPARE(pool->get_vertex_color(2).z, 0.5f);
        // The last LED keeps its blue of 1, so neither the write to its neighbour nor the one past
        // the end reached it.
        QCOMPARE(pool->get_vertex_color(3).z, 1.0f);
    }

    // LED k owns plane vertices k + 1 and count + 2 + k.
    void ledBarStrip()
    {
        NodePtr<KorLedBar> bar(new KorLedBar);
        QVERIFY(bar->build_strip(vec4{0, 0, 0, 1}, vec4{6, 0, 0, 1}, 3, 0.5f));
        MeshPlane *plane = bar->get_plane();
        QVERIFY(plane);
        QCOMPARE(plane->get_width(), 6.0f);
        // Two rows of count + 1 vertices: 2 * (3 + 1) = 8. The first vertex of each row, 0 and 4,
        // belongs to no LED.
        QCOMPARE(int(plane->get_num_vertices()), 8);
        bar->set_led_color(1, vec4{0.25f, 0.5f, 0.75f, 1.0f});
        // LED 1 of 3 has vertices 1 + 1 = 2 and 3 + 2 + 1 = 6, one in each row, and set_led_color
        // writes both.
        QCOMPARE(plane->get_vertex_color(2).x, 0.25f);
        QCOMPARE(plane->get_vertex_color(6).z, 0.75f);
        bar->set_strip_color(0, 0.0f, 1.0f, 0.0f, 1.0f);
        QCOMPARE(plane->get_vertex_color(5).y, 1.0f);
        QCOMPARE(plane->get_vertex_color(1).y, 1.0f);
        // This green has a red of 0, so the 1 still found here shows that set_strip_color(0)
        // leaves vertex 1, the first-row vertex of LED 0, alone.
        QCOMPARE(plane->get_vertex_color(1).x, 1.0f);
    }

    void keyTable_data()
    {
        QTest::addColumn<int>("engineCode");
        QTest::addColumn<int>("platformCode");
        QTest::newRow("up arrow") << 200 << 126;
        // Platform code 0 is a real key, and an engine code outside the table also yields 0. A
        // result of 0 therefore can't be read as "not found"; has_engine_code answers that.
        QTest::newRow("A") << 30 << 0;
        QTest::newRow("Escape") << 1 << 53;
        QTest::newRow("Return") << 28 << 36;
        QTest::newRow("keypad enter") << 156 << 76;
        QTest::newRow("F15") << 102 << 113;
    }

    void keyTable()
    {
        QFETCH(int, engineCode);
        QFETCH(int, platformCode);
        Keyboard keyboard;
        keyboard.create();
        QVERIFY(keyboard.init_key_table());
        QCOMPARE(int(keyboard.get_table_size()), 89);
        QCOMPARE(keyboard.get_platform_code(engineCode), platformCode);
        QVERIFY(!keyboard.is_key_down_by_engine_code(engineCode));
        // Set by engine code and read back by platform code: both numberings must reach the same
        // key state.
        keyboard.set_key_state_by_engine_code(engineCode, 1);
        QVERIFY(keyboard.is_key_down(platformCode));
        QVERIFY(keyboard.is_key_down_by_engine_code(engineCode));
        keyboard.set_key_state(platformCode, 2); // only exactly 1 is down
        QVERIFY(!keyboard.is_key_down(platformCode));
        // Put back to 1 so that clear() has a pressed key to reset. With the 2 left in place, the
        // last check would pass even if clear() did nothing.
        keyboard.set_key_state(platformCode, 1);
        QVERIFY(keyboard.clear());
        QVERIFY(!keyboard.is_key_down(platformCode));
    }

    void unknownKeyJoinsTable()
    {
        Keyboard keyboard;
        keyboard.create();
        keyboard.init_key_table();
        QVERIFY(!keyboard.has_engine_code(250));
        // Asking about a code that is not in the table answers "not down", yet afterwards 250 has
        // an entry with platform code 0 and the table has grown from 89 to 90. The table size is
        // thus no constant once keys have been queried.
        QVERIFY(!keyboard.is_key_down_by_engine_code(250));
        QVERIFY(keyboard.has_engine_code(250));
        QCOMPARE(keyboard.get_platform_code(250), 0);
        QCOMPARE(int(keyboard.get_table_size()), 90);
    }

    void scannerCounts_data()
    {
        QTest::addColumn<bool>("fast");
        QTest::addColumn<int>("count");
        // Changed pixels 0, 1, ..., 9: five of them at even indices.
        QTest::newRow("every pixel") << false << 10;
        QTest::newRow("every second pixel") << true << 5;
    }

    void scannerCounts()
    {
        QFETCH(bool, fast);
        QFETCH(int, count);
        UniformRenderer renderer;
        renderer.setFrame(8, 4);
        NodePtr<ArtifactScanner> scanner(new ArtifactScanner);
        // The result -1 keeps "nothing to compare with" apart from 0, "no pixel differs".
        QCOMPARE(scanner->compare(scanner->get_current_frame(), fast), -1); // no reference yet
        // The first scan only takes the reference, so it succeeds with a count of 0.
        QVERIFY(scanner->scan(&renderer, fast));
        QCOMPARE(scanner->get_last_count(), 0);
        // Flips one byte in each of ten pixels in a row, 0x40 to 0xBF. One changed component is
        // enough for a pixel to count, and it counts once.
        for (int i = 0; i < 10; ++i)
            renderer.frame[size_t(i * 4 + 1)] ^= 0xFF;
        QVERIFY(scanner->scan(&renderer, fast));
        QCOMPARE(scanner->get_last_count(), count);
        QCOMPARE(scanner->get_total(), count);
        QCOMPARE(scanner->get_maximum(), count);
        QVERIFY(scanner->has_difference(scanner->get_current_frame(), fast));
        // The next scan takes the changed frame as its reference and counts 0, while the total
        // survives the change of reference.
        scanner->retake_reference();
        QVERIFY(scanner->scan(&renderer, fast));
        QCOMPARE(scanner->get_last_count(), 0);
        QCOMPARE(scanner->get_total(), count);
    }

    // A frame larger (or smaller) than the reference starts a new
    // reference instead of being compared past its end.
    void scannerFrameOfAnotherSize_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("larger") << 16 << 8;
        QTest::newRow("smaller") << 2 << 2;
        // 4 x 8 and 8 x 4 both have 128 bytes, so a check of the buffer size alone would miss this
        // change; width and height have to be compared.
        QTest::newRow("same area, other shape") << 4 << 8;
    }

    void scannerFrameOfAnotherSize()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        UniformRenderer renderer;
        renderer.setFrame(8, 4);
        NodePtr<ArtifactScanner> scanner(new ArtifactScanner);
        QVERIFY(scanner->scan(&renderer, false));
        renderer.setFrame(width, height);
        // Makes pixel 0 differ from the old reference, so a comparison against that reference
        // would show up as a count other than 0.
        renderer.frame[0] = 0;
        QVERIFY(scanner->scan(&renderer, false));
        QCOMPARE(scanner->get_last_count(), 0);
        QCOMPARE(scanner->get_reference_frame()->get_width(), uint64_t(width));
        // Byte 4 is the first byte of pixel 1. The count is 1 and not 2 because the edit of pixel
        // 0 is already part of the new reference.
        renderer.frame[4] = 0;
        QVERIFY(scanner->scan(&renderer, false));
        QCOMPARE(scanner->get_last_count(), 1);
    }

    void vertexLight_data()
    {
        QTest::addColumn<float>("distance");
        QTest::addColumn<float>("normalY");
        QTest::addColumn<bool>("clamp");
        QTest::addColumn<float>("red");
        // Light ambient 0.2, diffuse 1, radius 10, white vertex.
        QTest::newRow("at the light") << 0.0f << 1.0f << false << 0.2f;
        // The falloff is 1 - distance / radius and stops at 0. Unlimited, 12 of 10 would give -0.2
        // and a negative colour.
        QTest::newRow("beyond the radius") << 12.0f << 1.0f << false << 0.0f;
        // Falloff 0.5 times the sum of the cosine and the ambient part: 0.5 * (1 + 0.2) = 0.6.
        // Facing away gives 0.5 * (-1 + 0.2) = -0.4, which stays negative unless clamped.
        QTest::newRow("half the radius, facing") << 5.0f << 1.0f << false << 0.5f * (1.0f + 0.2f);
        QTest::newRow("facing away") << 5.0f << -1.0f << false << 0.5f * (-1.0f + 0.2f);
        QTest::newRow("facing away, clamped") << 5.0f << -1.0f << true << 0.0f;
    }

    void vertexLight()
    {
        QFETCH(float, distance);
        QFETCH(float, normalY);
        QFETCH(bool, clamp);
        QFETCH(float, red);
        NodePtr<Mesh> mesh(new_mesh());
        QVERIFY(mesh->alloc_vertices(1));
        // The vertex sits at the origin and the light on the y axis, so a normal of (0, 1, 0) or
        // (0, -1, 0) makes the cosine exactly 1 or -1. At distance 0 there is no direction and
        // only the ambient part is left.
        mesh->set_vertex_position(0, vec4{0, 0, 0, 1});
        mesh->set_vertex_normal(0, vec3{0, normalY, 0});
        mesh->set_vertex_color(0, vec4{1, 1, 1, 1});
        NodePtr<Light> light(new Light);
        light->set_position(0.0f, distance, 0.0f);
        light->set_radius(10.0f);
        light->set_ambient(0.2f, 0.2f, 0.2f, 1.0f);
        light->set_diffuse(1.0f, 1.0f, 1.0f, 1.0f);
        vec4 color{-7, -7, -7, -7};
        QVERIFY(Kernel::get_instance()->compute_vertex_light(mesh.get(), 0, &color, nullptr, light.get(), clamp));
        QVERIFY2(qAbs(color.x - red) < 1e-5f, qPrintable(QString::number(color.x)));
    }

    void vertexLightRefusals()
    {
        NodePtr<Mesh> mesh(new_mesh());
        mesh->alloc_vertices(1);
        mesh->set_vertex_color(0, vec4{0.5f, 0.5f, 0.5f, 1});
        vec4 color{-7, -7, -7, -7};
        Kernel *kernel = Kernel::get_instance();
        // A null mesh and an index equal to the vertex count are refused, and the output keeps its
        // -7.
        QVERIFY(!kernel->compute_vertex_light(nullptr, 0, &color, nullptr, nullptr, false));
        QVERIFY(!kernel->compute_vertex_light(mesh.get(), 1, &color, nullptr, nullptr, false));
        QCOMPARE(color.x, -7.0f);
        // No light, no material: diffuse 1 plus the vertex colour.
        QVERIFY(kernel->compute_vertex_light(mesh.get(), 0, &color, nullptr, nullptr, false));
        QCOMPARE(color.x, 1.5f);
        // The clamp also works at the upper end: 1.5 becomes 1.
        QVERIFY(kernel->compute_vertex_light(mesh.get(), 0, &color, nullptr, nullptr, true));
        QCOMPARE(color.x, 1.0f);
    }

    // clone() on these classes gives back a plain Node without the type or data of the source, so
    // the result must not be cast to Light or ArtifactScanner. The caller releases it.
    void cloneIsAnEmptyNode()
    {
        NodePtr<ArtifactScanner> scanner(new ArtifactScanner);
        NodePtr<Node> copy(scanner->clone());
        QCOMPARE(copy->get_type_id(), int32_t(TypeNode));
        NodePtr<Light> light(new Light);
        NodePtr<Node> lightCopy(light->clone());
        QVERIFY(!lightCopy->is_type(TypeLight));
    }
};

KORVALITE_TEST_MAIN(TestObjects)
#include "tst_objects.moc"
