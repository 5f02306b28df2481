/*
 * Checks how a font turns an XML descriptor, a page image and queued texts into one mesh of
 * textured quads. The descriptor and the page texture must both be loaded before update_text_mesh
 * can build, while texts may be queued earlier. Each character takes six vertices, and the mesh
 * grows in large steps so that most updates need no new vertex buffer. Printing directly through
 * the renderer is a separate path that uses none of this.
 */
#include "engine3d/core/kernel.h"
#include "engine3d/core/log.h"
#include "engine3d/mesh/mesh.h"
#include "engine3d/mesh/meshdata.h"
#include "engine3d/scene/font.h"
#include "tests/engine3d/recordingrenderer.h"

#include "tests/support/testmain.h"

#include <memory>

using namespace gxl3d;

namespace {

// Ends the font through release, as for other nodes. Its renderer resources are killed separately,
// where a test has made some.
struct Releaser
{
    void operator()(Node *node) const { node->release(nullptr); }
};
using FontPtr = std::unique_ptr<Font, Releaser>;

// Uploads every texture and counts the vertex buffer preparations.
class FontRenderer : public RecordingRenderer
{
public:
    // Claims success without a graphics context, so the font accepts its page texture and goes on
    // to build the mesh.
    bool texture_2d_load(TextureData *, int) override { return true; }
    bool vertex_buffer_prepare(MeshData *) override
    {
        ++prepares;
        return true;
    }
    bool vertex_buffer_kill(MeshData *) override
    {
        ++kills;
        return true;
    }
    // Keeps position and text as one string, such as "5,6:fps 60", so that a list of prints can be
    // compared at once.
    bool font_bitmap_linux_render(RenderWindow *, int x, int y, const char *text, void *font, float, float, float,
                                  float) override
    {
        printed << QString("%1,%2:%3").arg(x).arg(y).arg(QString::fromUtf8(text));
        return font != nullptr;
    }
    int prepares = 0;
    int kills = 0;
    QStringList printed;
};

// A 2 x 1 binary PPM, for the page texture.
const QByteArray PageImage("P6\n2 1\n255\n\xff\x00\x00\x00\xff\x00", 17);

// Besides two plain glyphs it holds the awkward cases: a second pages element, a glyph without
// offsets or page, an id above 255 and a glyph without an id.
const char *Descriptor = R"(<?xml version="1.0"?>
<font>
  <info face="Test" size="16" padding="1,2,3,4" spacing="5,6"/>
  <common lineHeight="18" base="14" scaleW="256" scaleH="128" pages="1"/>
  <pages>
    <page id="0" file="first.png"/>
  </pages>
  <pages>
    <page id="0" file="second.png"/>
  </pages>
  <chars count="5">
    <char id="65" x="10" y="20" width="8" height="12" xoffset="1" yoffset="2" xadvance="9" page="0"/>
    <char id="32" x="0" y="0" width="0" height="0" xoffset="0" yoffset="0" xadvance="4" page="0"/>
    <char id="200" x="30" y="40" width="6" height="6" xadvance="7"/>
    <char id="300" x="99" y="99" width="99" height="99" xadvance="99"/>
    <char x="50" y="60" width="3" height="4" xadvance="5"/>
  </chars>
</font>)";

// Gives a vertex as floats. Position starts at float 0, colour at 4 and the first texture
// coordinates at 12, which is how the quad checks index it.
const float *vertexAt(Mesh *mesh, int i)
{
    return static_cast<const float *>(mesh->get_mesh_data()->get_vertex_ptr(size_t(i)));
}

} // namespace

class TestFont : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Kernel::get_instance()->start_up();
        // The malformed descriptors below are meant to fail, and their messages would only clutter
        // the test output. The kernel has to be started first.
        Kernel::get_instance()->get_log()->disable();
    }

    void descriptor()
    {
        FontPtr font(new Font);
        QVERIFY(!font->get_descriptor());
        QVERIFY(font->load_descriptor(Descriptor));
        const FontDescriptor *d = font->get_descriptor();
        QVERIFY(d);
        QCOMPARE(d->padding[3], 4);
        QCOMPARE(d->spacing[0], 5);
        QCOMPARE(d->spacing[1], 6);
        QCOMPARE(int(d->scale_w), 256);
        QCOMPARE(int(d->scale_h), 128);
        QCOMPARE(int(d->line_height), 18);
        QCOMPARE(int(d->base), 14);
        // The first "pages" element names the page.
        QCOMPARE(QByteArray(font->get_page_file_name()), QByteArray("first.png"));
        QCOMPARE(int(d->glyphs[65].width), 8);
        QCOMPARE(int(d->glyphs[65].y_offset), 2);
        QCOMPARE(int(d->glyphs[200].x_advance), 7);
        // A glyph without an id is glyph 0; id 300 is no glyph at all.
        QCOMPARE(int(d->glyphs[0].x), 50);
        QCOMPARE(int(d->glyphs[0].height), 4);
        // The number 99 marks the glyph with id 300. Looking through all glyphs also catches an id
        // cut to eight bits, which would land in slot 300 - 256 = 44.
        for (const FontDescriptor::Glyph &g : d->glyphs)
            QVERIFY(g.x != 99);
    }

    void badDescriptors_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("result");
        QTest::newRow("not XML") << QByteArray("<font><info") << false;
        QTest::newRow("no root") << QByteArray("<?xml version=\"1.0\"?>") << false;
        // A root element is all that is needed; its name does not matter and absent parts leave
        // zeros.
        QTest::newRow("empty font") << QByteArray("<font/>") << true;
        // Text where a number belongs is no error either: scaleW="wide" reads as 0.
        QTest::newRow("text attributes") << QByteArray("<f><common scaleW=\"wide\"/><chars><char id=\"x\" width=\"2\"/></chars></f>")
                                         << true;
    }

    void badDescriptors()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, result);
        FontPtr font(new Font);
        QCOMPARE(font->load_descriptor(text.constData()), result);
        QVERIFY(!font->load_descriptor(nullptr));
        QVERIFY(!font->load_descriptor_file(nullptr));
        QVERIFY(!font->load_descriptor_file("/nonexistent/font.fnt"));
        if (result)
            QCOMPARE(int(font->get_descriptor()->scale_w), 0);
    }

    void queueHolds512Texts()
    {
        FontPtr font(new Font);
        for (int i = 0; i < Font::MaxTexts; ++i)
            QVERIFY(font->add_text("x", 0, 0, 0, 1, 1, 1, 1));
        // The queue is full, so text 513 is refused and not stored in place of an older one. After
        // clear_text there is room again.
        QVERIFY(!font->add_text("x", 0, 0, 0, 1, 1, 1, 1));
        QVERIFY(!font->add_text(nullptr, 0, 0, 0, 1, 1, 1, 1));
        QCOMPARE(font->get_num_texts(), 512);
        font->clear_text();
        QVERIFY(font->add_text_screen(3, 4, "x", 1, 1, 1, 1));
    }

    void capacityGrows_data()
    {
        QTest::addColumn<int>("characters");
        QTest::addColumn<int>("capacity");
        QTest::newRow("one") << 1 << 1000;
        QTest::newRow("1000") << 1000 << 1000;
        // The first buffer has room for 1000 characters. One more than that does not fit, and the
        // new capacity is 1001 + 1000 = 2001, leaving room for later growth.
        QTest::newRow("1001") << 1001 << 2001;
    }

    void capacityGrows()
    {
        QFETCH(int, characters);
        QFETCH(int, capacity);
        FontRenderer renderer;
        FontPtr font(new Font);
        font->add_text(QByteArray(characters, 'A').constData(), 0, 0, 0, 1, 1, 1, 1);
        // Without page texture and descriptor there is nothing to build with.
        QVERIFY(!font->update_text_mesh(&renderer, false));
        QCOMPARE(int(font->get_capacity()), 0);
        QVERIFY(font->load_descriptor(Descriptor));
        QVERIFY(font->load_page_texture(&renderer, reinterpret_cast<const unsigned char *>(PageImage.constData()),
                                        size_t(PageImage.size())));
        QVERIFY(font->update_text_mesh(&renderer, false));
        QCOMPARE(int(font->get_capacity()), capacity);
        // Vertices are allocated for the whole capacity, not for the text in use: two triangles,
        // so six vertices, for each character.
        QCOMPARE(int(font->get_text_mesh()->get_mesh_data()->get_num_vertices()), 6 * capacity);
        QCOMPARE(renderer.prepares, 1);
        // No growth the second time.
        QVERIFY(font->update_text_mesh(&renderer, false));
        QCOMPARE(renderer.prepares, 1);
        font->kill(&renderer);
    }

    // Quads from the glyphs: offsets, atlas coordinates, the pen advance
    // and the blank's extra spacing, all scaled.
    void quads()
    {
        FontRenderer renderer;
        FontPtr font(new Font);
        QVERIFY(font->load_descriptor(Descriptor));
        QVERIFY(font->load_page_texture(&renderer, reinterpret_cast<const unsigned char *>(PageImage.constData()),
                                        size_t(PageImage.size())));
        font->set_scale(2.0f);
        // Scale 2 multiplies each glyph measure but not the starting point, and the text holds a
        // blank and a byte above 127 on purpose.
        font->add_text("A A\xc8", 100.0f, 50.0f, -1.0f, 0.5f, 0.25f, 1.0f, 1.0f);
        QVERIFY(font->update_text_mesh(&renderer, false));
        Mesh *mesh = font->get_text_mesh();
        const float *v0 = vertexAt(mesh, 0);
        QCOMPARE(v0[0], 100.0f + 1 * 2.0f); // x0
        // Screen y grows upwards, so the glyph's y offset is subtracted: 50 - 4 = 46.
        QCOMPARE(v0[1], 50.0f - 2 * 2.0f); // y0
        QCOMPARE(v0[2], -1.0f);
        QCOMPARE(v0[4], 0.5f);  // colour
        QCOMPARE(v0[5], 0.25f);
        QCOMPARE(v0[12], 10.0f / 256.0f);   // u0
        // The atlas counts rows from the top and the texture from the bottom, so v is flipped: 1 -
        // 20 / 128 = 0.84375.
        QCOMPARE(v0[13], 1.0f - 20.0f / 128.0f); // v0
        // Vertex 2 is the corner opposite vertex 0, so the two together fix the whole quad: 102 +
        // 16 = 118 and 46 - 24 = 22.
        const float *v2 = vertexAt(mesh, 2);
        QCOMPARE(v2[0], 102.0f + 8 * 2.0f); // x1
        QCOMPARE(v2[1], 46.0f - 12 * 2.0f); // y1
        QCOMPARE(v2[12], 18.0f / 256.0f);
        QCOMPARE(v2[13], 1.0f - 32.0f / 128.0f);
        // "A" advances 9, the blank 4 + spacing 5, all times 2.
        const float *second = vertexAt(mesh, 12);
        // The blank has a quad too, vertices 6 to 11, so the second "A" begins at 12. The pen is
        // at 100 + 18 * 2 = 136, and the x offset makes it 138.
        QCOMPARE(second[0], 100.0f + (9 + 4 + 5) * 2.0f + 1 * 2.0f);
        // Byte 200 draws glyph 200.
        const float *third = vertexAt(mesh, 18);
        QCOMPARE(third[12], 30.0f / 256.0f);
        // Glyph 200 has no xoffset attribute, which counts as 0, so the quad starts at the pen:
        // 100 + 27 * 2 = 154.
        QCOMPARE(third[0], 100.0f + (9 + 4 + 5 + 9) * 2.0f);
        // The new vertices still have to be uploaded; the flag is what tells the renderer so.
        QVERIFY(mesh->get_mesh_data()->positions_dirty);
    }

    void printThroughRenderer()
    {
        FontRenderer renderer;
        FontPtr font(new Font);
        font->print(&renderer, true, 5, 6, 1, 1, 1, 1, "fps %d", 60);
        font->print(&renderer, false, 5, 6, 1, 1, 1, 1, "hidden");
        font->print(nullptr, true, 5, 6, 1, 1, 1, 1, "no renderer");
        // The last argument limits the length, so only "abc" of the six characters is printed.
        font->print_text(&renderer, true, 1, 2, "abcdef", 3);
        // The hidden print and the one without a renderer leave no entry.
        QCOMPARE(renderer.printed, QStringList({"5,6:fps 60", "1,2:abc"}));
    }
};

KORVALITE_TEST_MAIN(TestFont)
#include "tst_font.moc"
