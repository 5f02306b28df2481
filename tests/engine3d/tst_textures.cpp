#include "engine3d/plugins/imagecodec.h"
#include "engine3d/resources/image.h"
#include "engine3d/resources/material.h"
#include "engine3d/resources/texture.h"
#include "engine3d/resources/texturemgr.h"
#include "tests/engine3d/recordingrenderer.h"

#include "tests/support/testmain.h"

using namespace gxl3d;

namespace {

// Reads any file whose name ends with its suffix as a 2 x 2 RGBA image.
class FakeCodec : public ImageCodec
{
public:
    FakeCodec(const char *name, const char *suffix)
        : m_suffix(suffix)
    {
        set_name(name);
        set_kind(PluginImageCodec);
    }

    bool load_image_from_file(Image *image, const char *path, bool) override
    {
        tried << QString::fromUtf8(name());
        if (!QByteArray(path).endsWith(m_suffix))
            return false;
        return image->alloc(2, 2, 1, Image::RGBA8, true);
    }

    const char *name() const { return get_name(); }

    static QStringList tried;

private:
    QByteArray m_suffix;
};

QStringList FakeCodec::tried;

// Counts the texture operations.
class TextureRenderer : public RecordingRenderer
{
public:
    bool texture_unload(TextureData *) override
    {
        ++unloads;
        return true;
    }
    bool texture_bind(TextureData *data, int unit) override
    {
        ++binds;
        units << (data ? unit : -1 - unit);
        return true;
    }
    bool texture_2d_update(TextureData *, int, int, int, int) override
    {
        ++updates;
        return true;
    }

    QList<int> units;
    int unloads = 0;
    int binds = 0;
    int updates = 0;
};

} // namespace

class Testtextures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sharedDataIsFreedByTheLastUser();
    void bindUploadsChangedPixelsOnce();
    void uploadByType_data();
    void uploadByType();
    void codecOrder();
    void nullPathTouchesNothing();
    void materialTextureUnits();
    void materialLoadsItsTextureFiles();
};

void Testtextures::sharedDataIsFreedByTheLastUser()
{
    TextureRenderer renderer;
    TextureMgr *manager = TextureMgr::get_instance();
    Texture *first = manager->create_texture_2d(4, 4, Image::RGBA8);
    Texture *second = manager->create_texture();
    QVERIFY(second->share_data(nullptr, first)); // its own fresh data goes, unloaded by nobody
    QCOMPARE(second->get_data(), first->get_data());
    QCOMPARE(first->get_data()->share_count, 2);
    QVERIFY(manager->kill_texture(&renderer, first));
    QCOMPARE(renderer.unloads, 0);
    QCOMPARE(second->get_data()->share_count, 1);
    QCOMPARE(second->get_width(), 4u);
    QVERIFY(manager->kill_texture(&renderer, second));
    QCOMPARE(renderer.unloads, 1);

    // A texture let go without a renderer frees its record all the same.
    auto *alone = new Texture;
    alone->alloc_2d(8, 8, Image::RGB8);
    alone->release_data(nullptr);
    QCOMPARE(alone->get_data(), nullptr);
    QCOMPARE(alone->release(nullptr), 0);
}

void Testtextures::bindUploadsChangedPixelsOnce()
{
    TextureRenderer renderer;
    Texture texture;
    QVERIFY(texture.alloc_2d(2, 2, Image::RGBA8));
    texture.get_data()->pixels_changed = false;
    const float red[4] = {255, 0, 0, 255};
    QVERIFY(texture.set_pixel(1, red));
    QVERIFY(texture.get_data()->pixels_changed);
    QVERIFY(texture.bind(&renderer, 0));
    QVERIFY(texture.bind(&renderer, 0));
    QCOMPARE(renderer.binds, 2);
    QCOMPARE(renderer.updates, 1);
    QVERIFY(!texture.get_data()->pixels_changed);
    QVERIFY(!texture.set_pixel(4, red));
}

void Testtextures::uploadByType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("uploaded");
    QTest::newRow("1D") << 1 << false; // the null renderer's load says false
    QTest::newRow("3: no such type") << 3 << false;
}

void Testtextures::uploadByType()
{
    QFETCH(int, type);
    QFETCH(bool, uploaded);
    EngineLogCapture log;
    Renderer renderer;
    Texture texture;
    texture.set_type(type);
    QCOMPARE(TextureMgr::get_instance()->upload_texture(&renderer, &texture), uploaded);
    QCOMPARE(log.messages().size(), type == 1 ? 1 : 0);
    QVERIFY(!TextureMgr::get_instance()->upload_texture(nullptr, &texture));
}

void Testtextures::codecOrder()
{
    TextureMgr *manager = TextureMgr::get_instance();
    manager->release_codecs();
    manager->add_image_codec(new FakeCodec("first", ".one"));
    manager->add_image_codec(new FakeCodec("second", ".two"));
    FakeCodec::tried.clear();
    Texture *texture = manager->create_texture_from_file("a.two", false);
    QVERIFY(texture);
    QCOMPARE(texture->get_type(), 2);
    QCOMPARE(texture->get_width(), 2u);
    QCOMPARE(FakeCodec::tried, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    QCOMPARE(manager->get_preferred_codec()->get_name(), "second");
    FakeCodec::tried.clear();
    QVERIFY(manager->load_image(texture, "b.two", false));
    QCOMPARE(FakeCodec::tried, QStringList{QStringLiteral("second")});
    // Nobody reads it: the texture made for it is killed.
    const int count = manager->get_num_resources();
    QCOMPARE(manager->create_texture_from_file("c.three", false), nullptr);
    QCOMPARE(manager->get_num_resources(), count);
    manager->kill_texture(nullptr, texture);
    manager->release_codecs();
}

void Testtextures::nullPathTouchesNothing()
{
    Texture texture;
    texture.alloc_2d(3, 3, Image::RGB8);
    QVERIFY(!TextureMgr::get_instance()->load_image(&texture, nullptr, false));
    QCOMPARE(texture.get_width(), 3u);
    QCOMPARE(TextureMgr::get_instance()->create_texture_from_file(nullptr, false), nullptr);
}

void Testtextures::materialTextureUnits()
{
    TextureRenderer renderer;
    Material material;
    material.set_first_texture_unit(2);
    for (int i = 0; i < 3; ++i) {
        auto *texture = new Texture;
        texture->set_tag(10 + i);
        material.add_texture(texture);
    }
    material.add_texture(nullptr);
    QCOMPARE(material.get_num_textures(), 3);
    material.bind(&renderer);
    material.unbind(&renderer);
    QCOMPARE(renderer.units, (QList<int>{2, 3, 4, -3, -4, -5}));
    QVERIFY(material.remove_texture(11));
    QVERIFY(!material.remove_texture(11));
    QCOMPARE(material.get_texture(1), material.find_texture(12));
    material.kill(nullptr);
    QCOMPARE(material.get_num_textures(), 0);
}

void Testtextures::materialLoadsItsTextureFiles()
{
    TextureMgr *manager = TextureMgr::get_instance();
    manager->release_codecs();
    manager->add_image_codec(new FakeCodec("only", ".png"));
    Material material;
    material.add_texture_filename("missing.tga");
    material.add_texture_filename("wood.png");
    QVERIFY(material.async_loading_process_all_texture_filenames(nullptr, "/maps/", 0));
    QCOMPARE(material.get_num_textures(), 1);
    QCOMPARE(material.get_texture(0)->get_width(), 2u);
    QCOMPARE(material.get_num_texture_filenames(), 0);
    material.kill(nullptr);
    manager->release_codecs();
}

KORVALITE_TEST_MAIN(Testtextures)
#include "tst_textures.moc"
