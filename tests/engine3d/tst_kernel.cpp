/*
 * Drives the engine's kernel, plugin manager, texture manager and base renderer through Qt Test,
 * using small fake loaders and codecs in place of real file readers. The slots run in declaration
 * order in one process and share the singletons, so their order matters: the first checks need a
 * kernel that has not started, and later ones use the renderer and lists that startUp leaves
 * behind. Slots that add to a shared list take its count first and compare against that.
 */
#include "engine3d/core/kernel.h"
#include "engine3d/core/log.h"
#include "engine3d/plugins/imagecodec.h"
#include "engine3d/plugins/loader3d.h"
#include "engine3d/plugins/pluginmgr.h"
#include "engine3d/renderer/renderer.h"
#include "engine3d/resources/texturemgr.h"
#include "engine3d/scene/object.h"
#include "tests/engine3d/recordingrenderer.h"

#include "tests/support/testmain.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

#include <unistd.h>

using namespace gxl3d;

namespace {

// A model loader that accepts files whose name ends with its suffix and
// records the folders it was given.
class FakeLoader : public Loader3D
{
public:
    // The suffix is copied into a QByteArray, so the caller's string need not outlive the
    // constructor.
    explicit FakeLoader(const char *suffix)
        : m_suffix(suffix)
    {
        // The joined name is a temporary: its constData() is valid only until this statement ends.
        set_name(QByteArray("Fake loader ").append(suffix).constData());
        set_kind(PluginLoader3D);
    }

    // Counts the call before looking at the suffix, so a refused file is counted too. For
    // "box.second" the ".first" loader returns false, yet its counter goes from 0 to 1.
    bool load(Model *model, const char *filename) override
    {
        ++calls;
        // Copied during the call, which shows that the folder was set before load ran and not
        // after it.
        seenDataDir = QString::fromUtf8(get_data_dir());
        if (!QByteArray(filename).endsWith(m_suffix))
            return false;
        // One child per accepted file: a model with exactly one child was filled by one loader
        // only.
        model->add_child(new Object);
        return true;
    }

    int calls = 0;
    QString seenDataDir;

private:
    QByteArray m_suffix;
};

// A kind-5 plugin that does not read anything: the base load.
class SilentLoader : public Loader3D
{
public:
    // With load not overridden, the base class answers. Registered ahead of the fake loaders, it
    // must refuse the file or they would never be asked.
    SilentLoader() { set_kind(PluginLoader3D); }
};

// Overrides nothing: the tests need only its name, its kind and its reference count.
class FakeCodec : public ImageCodec
{
public:
    explicit FakeCodec(const char *name)
    {
        set_name(name);
        set_kind(PluginImageCodec);
    }
};

} // namespace

class Testkernel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Has to stay ahead of startUp, because the singleton is not started anew between slots.
    void logIsNullBeforeStartUp();
    void startUp();
    void secondStartUpAddsNothing();
    void noRendererPluginYet();
    void nullRendererTracesEveryCall_data();
    void nullRendererTracesEveryCall();
    void nullRendererResults();
    void loadModelOffersTheFileInOrder();
    void pluginLibrary();
    void pluginKinds();
    void codecsGoToTheTextureManager();

private:
    // Working folder for the whole run, deleted with its contents when the test object goes.
    QTemporaryDir m_dir;
};

// Qt Test runs this before the other slots and skips them if it fails, so no slot runs in a folder
// that was not meant for it.
void Testkernel::initTestCase()
{
    // The engine log file lands in the working folder.
    QVERIFY(QDir::setCurrent(m_dir.path()));
}

void Testkernel::logIsNullBeforeStartUp()
{
    QCOMPARE(Kernel::get_instance()->get_log(), nullptr);
    QCOMPARE(Kernel::get_instance()->get_renderer(), nullptr);
    // A null file name before start-up gives a null model.
    QCOMPARE(Kernel::get_instance()->load_model(nullptr, "", ""), nullptr);
}

void Testkernel::startUp()
{
    Kernel *kernel = Kernel::get_instance();
    QVERIFY(kernel->start_up());
    QVERIFY(kernel->is_started());
    QVERIFY(kernel->get_log());
    // The free function and the kernel must hand out the same log, otherwise switching one off
    // would leave the other writing.
    QCOMPARE(get_log(), kernel->get_log());
    QVERIFY(kernel->get_log()->is_enabled());
    QCOMPARE(QString::fromUtf8(kernel->get_log_file_name()), QStringLiteral("_gxl3d_log.txt"));
    QVERIFY(kernel->get_renderer());
    QCOMPARE(QString::fromUtf8(kernel->get_renderer()->get_renderer_name()), QStringLiteral("GXL3D_NULL_Renderer"));
    // Start-up writes only trace lines, which the default level drops: no file.
    QVERIFY(!QFile::exists(QStringLiteral("_gxl3d_log.txt")));
    // As the program does: the log goes off, and nothing reaches a file.
    kernel->get_log()->disable();
    // Level 1 passes the default threshold, so only the disabled state can keep this line out of a
    // file.
    kernel->get_log()->write(1, "an error");
    QVERIFY(!QFile::exists(QStringLiteral("_gxl3d_log.txt")));
}

// A repeated start_up reports success but builds nothing: the plugin count stays, and so does the
// renderer's address, so pointers taken earlier remain usable.
void Testkernel::secondStartUpAddsNothing()
{
    PluginMgr *plugins = PluginMgr::get_instance();
    const int before = plugins->get_num_plugins();
    Renderer *renderer = Kernel::get_instance()->get_renderer();
    QVERIFY(Kernel::get_instance()->start_up());
    QCOMPARE(plugins->get_num_plugins(), before);
    QCOMPARE(Kernel::get_instance()->get_renderer(), renderer);
}

// The renderer found by startUp does not come from the plugin list, which holds none of that kind.
// With nothing to choose from, create_renderer returns null.
void Testkernel::noRendererPluginYet()
{
    QCOMPARE(PluginMgr::get_instance()->get_plugin_of_kind(PluginRenderer, 0), nullptr);
    QCOMPARE(Kernel::get_instance()->create_renderer(false), nullptr);
}

// The "call" number selects the case in nullRendererTracesEveryCall, so both must change together.
// A number without a case of its own lands in the default branch and calls gl2_matrix_load.
void Testkernel::nullRendererTracesEveryCall_data()
{
    QTest::addColumn<int>("call");
    QTest::addColumn<QString>("line");
    QTest::newRow("init") << 0 << QStringLiteral("gxl3d::Renderer::init()");
    QTest::newRow("vertex_buffer_prepare") << 1 << QStringLiteral("gxl3d::Renderer::vertex_buffer_prepare()");
    QTest::newRow("get_view_matrix") << 2 << QStringLiteral("gxl3d::Renderer::get_view_matrix()");
    QTest::newRow("uniform 3f by location")
        << 3 << QStringLiteral("gxl3d::Renderer::gpu_program_set_uniform_3f()");
    QTest::newRow("kill_render_target by id") << 4 << QStringLiteral("gxl3d::Renderer::kill_render_target()");
    QTest::newRow("set_texture2d_state") << 5 << QStringLiteral("gxl3d::Renderer::set_texture2d_state()");
    QTest::newRow("gl2_matrix_load") << 6 << QStringLiteral("gxl3d::Renderer::gl2_matrix_load()");
}

void Testkernel::nullRendererTracesEveryCall()
{
    QFETCH(int, call);
    QFETCH(QString, line);
    // Created before the renderer, so a trace line from the constructor would be captured as well
    // and break the comparison below.
    EngineLogCapture log;
    Renderer renderer;
    switch (call) {
    case 0: QVERIFY(renderer.init()); break;
    case 1: QVERIFY(!renderer.vertex_buffer_prepare(nullptr)); break;
    case 2: QVERIFY(renderer.get_view_matrix()); break;
    case 3: renderer.gpu_program_set_uniform_3f(4, 1.f, 2.f, 3.f); break;
    // The unsigned literal selects the overload that takes an id.
    case 4: QVERIFY(!renderer.kill_render_target(7u)); break;
    case 5: renderer.set_texture2d_state(true); break;
    default: renderer.gl2_matrix_load(nullptr, nullptr); break;
    }
    // Compares the whole list: a second line fails just as a missing one does.
    QCOMPARE(log.messages(), QStringList{line});
}

void Testkernel::nullRendererResults()
{
    Renderer renderer;
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // A bytewise comparison, stricter than comparing floats: a -0.0 in the matrix would fail.
    QCOMPARE(memcmp(renderer.get_view_matrix(), identity, sizeof identity), 0);
    QCOMPARE(memcmp(renderer.get_projection_matrix(), identity, sizeof identity), 0);
    QCOMPARE(renderer.get_max_texture_anisotropy(), 1.0f);
    QCOMPARE(renderer.vertex_buffer_draw_with_shader_effect(nullptr, nullptr), 0);
    QCOMPARE(renderer.gpu_program_get_active_program(), nullptr);
    QCOMPARE(renderer.get_viewport_ptr(), nullptr);
    QCOMPARE(renderer.get_kind(), 0);
    // A name of 200 characters is cut to 127, and a null name afterwards leaves the cut one in
    // place.
    renderer.set_renderer_name(std::string(200, 'r').c_str());
    QCOMPARE(int(strlen(renderer.get_renderer_name())), 127);
    renderer.set_renderer_name(nullptr);
    QCOMPARE(int(strlen(renderer.get_renderer_name())), 127);
    QVERIFY(renderer.is_owner_thread());
    QVERIFY(renderer.terminate());
}

// Loaders are asked in the order they were added until one accepts. "box.second" is refused by
// silent and first, then read by second, so both counters become 1. "box.first" stops at first,
// giving 2 and 1.
void Testkernel::loadModelOffersTheFileInOrder()
{
    PluginMgr *plugins = PluginMgr::get_instance();
    const int loadersBefore = plugins->get_num_plugins_of_kind(PluginLoader3D);
    auto *silent = new SilentLoader;
    auto *first = new FakeLoader(".first");
    auto *second = new FakeLoader(".second");
    plugins->add_plugin(silent);
    plugins->add_plugin(first);
    plugins->add_plugin(second);

    Kernel *kernel = Kernel::get_instance();
    Model *model = kernel->load_model("box.second", "/data/", "/extra/");
    QVERIFY(model);
    QCOMPARE(model->get_num_children(), 1);
    QCOMPARE(first->calls, 1);
    QCOMPARE(second->calls, 1);
    QCOMPARE(first->seenDataDir, QStringLiteral("/data/"));
    QCOMPARE(QString::fromUtf8(second->get_extra_dir()), QStringLiteral("/extra/"));
    // The model returned by load_model is the caller's to release.
    model->release(nullptr);

    // The extra folder may be null.
    model = kernel->load_model("box.first", "/other/", nullptr);
    QVERIFY(model);
    QCOMPARE(first->calls, 2);
    QCOMPARE(second->calls, 1);
    model->release(nullptr);

    // Nobody reads it: no model, and the folders stay set.
    QCOMPARE(kernel->load_model("box.none", "/last/", "/x/"), nullptr);
    QCOMPARE(second->seenDataDir, QStringLiteral("/last/"));
    // The folders reach a loader even when its load is not overridden.
    QCOMPARE(QString::fromUtf8(silent->get_data_dir()), QStringLiteral("/last/"));
    QCOMPARE(QString::fromUtf8(first->get_extra_dir()), QStringLiteral("/x/"));

    QCOMPARE(plugins->get_num_plugins_of_kind(PluginLoader3D), loadersBefore + 3);
    // The result is the number of references left, so 0 means the list held the last one; -1
    // stands for a plugin that is not listed.
    QCOMPARE(plugins->remove_plugin(silent), 0);
    QCOMPARE(plugins->remove_plugin(first), 0);
    QCOMPARE(plugins->remove_plugin(second), 0);
    QCOMPARE(plugins->remove_plugin(second), -1);
}

void Testkernel::pluginLibrary()
{
    EngineLogCapture log(4);
    Kernel *kernel = Kernel::get_instance();
    PluginMgr *plugins = PluginMgr::get_instance();
    const int before = plugins->get_num_plugins();

    Plugin *plugin = kernel->load_plugin(KORVALITE_TEST_PLUGIN, false);
    QVERIFY(plugin);
    QCOMPARE(QString::fromUtf8(plugin->get_name()), QStringLiteral("Test loader"));
    QVERIFY(plugin->get_library_handle());
    QCOMPARE(QString::fromUtf8(plugin->get_filename()), QStringLiteral(KORVALITE_TEST_PLUGIN));
    QVERIFY(!plugin->is_core());
    // Loaded twice without force: the same plugin and id, nothing new.
    Plugin *again = kernel->load_plugin(KORVALITE_TEST_PLUGIN, false);
    QCOMPARE(again, plugin);
    QCOMPARE(plugins->get_num_plugins(), before + 1);
    // With force a second plugin comes from the library.
    Plugin *forced = kernel->load_plugin(KORVALITE_TEST_PLUGIN, true);
    QVERIFY(forced && forced != plugin);
    QVERIFY(forced->get_id() != plugin->get_id());
    QCOMPARE(plugins->get_num_plugins(), before + 2);
    QVERIFY(log.messages().contains(QStringLiteral("Test loader: reads nothing. By tests")));

    // A failed load returns null, logs the path and leaves the plugin count as it was.
    QCOMPARE(kernel->load_plugin(m_dir.filePath(QStringLiteral("missing.so")).toUtf8().constData(), false), nullptr);
    QVERIFY(log.messages().contains(
        QStringLiteral("gxl3d::Kernel - Plugin (%1) not loaded.").arg(m_dir.filePath(QStringLiteral("missing.so")))));
    QCOMPARE(plugins->get_num_plugins(), before + 2);

    // A reference held elsewhere keeps the plugin when it leaves the list.
    plugin->add_ref();
    QCOMPARE(plugins->remove_plugin(plugin), 1);
    QVERIFY(log.messages().contains(QStringLiteral("Plugin (Test loader::%1) not unloaded: still referenced.")
                                        .arg(plugin->get_id())));
    // The id is read while the plugin still exists, because the next release destroys it; forcedId
    // is taken early for the same reason.
    const uint32_t id = plugin->get_id();
    QCOMPARE(plugin->release(), 0); // destroyed through the library
    const uint32_t forcedId = forced->get_id();
    QCOMPARE(kernel->unload_plugin(forced), 0);
    QVERIFY(log.messages().contains(QStringLiteral("Plugin (Test loader::%1) unloaded.").arg(forcedId)));
    QCOMPARE(plugins->find_plugin(id), nullptr);
    QCOMPARE(plugins->get_num_plugins(), before);
}

// The index counts within one kind: the codec added between a and b does not shift them, so they
// sit at loaders and loaders + 1, and loaders + 2 gives null.
void Testkernel::pluginKinds()
{
    PluginMgr *plugins = PluginMgr::get_instance();
    const int codecs = plugins->get_num_plugins_of_kind(PluginImageCodec);
    const int loaders = plugins->get_num_plugins_of_kind(PluginLoader3D);
    auto *a = new SilentLoader;
    auto *b = new SilentLoader;
    plugins->add_plugin(a);
    plugins->add_plugin(new FakeCodec("codec"));
    plugins->add_plugin(b);
    QCOMPARE(plugins->get_plugin_of_kind(PluginLoader3D, loaders), a);
    QCOMPARE(plugins->get_plugin_of_kind(PluginLoader3D, loaders + 1), b);
    QCOMPARE(plugins->get_plugin_of_kind(PluginLoader3D, loaders + 2), nullptr);
    QCOMPARE(plugins->get_num_plugins_of_kind(PluginImageCodec), codecs + 1);
    // Removes codecs that were listed before this slot too, hence codecs + 1 and not 1.
    QCOMPARE(plugins->remove_plugins_of_kind(PluginImageCodec), codecs + 1);
    QCOMPARE(plugins->remove_plugin_by_id(a->get_id()), 0);
    QCOMPARE(plugins->remove_plugin_by_id(b->get_id()), 0);

    Plugin plugin;
    // Overlong texts are cut, not refused, each field at its own length: 127, 255 and 1023
    // characters.
    plugin.set_name(std::string(300, 'n').c_str());
    QCOMPARE(int(strlen(plugin.get_name())), 127);
    plugin.set_description(std::string(300, 'd').c_str());
    QCOMPARE(int(strlen(plugin.get_description())), 255);
    plugin.set_filename(std::string(2000, 'f').c_str());
    QCOMPARE(int(strlen(plugin.get_filename())), 1023);
    plugin.set_name(nullptr);
    QCOMPARE(int(strlen(plugin.get_name())), 127);
}

void Testkernel::codecsGoToTheTextureManager()
{
    TextureMgr *textures = TextureMgr::get_instance();
    const int before = textures->get_num_image_codecs();
    auto *plain = new FakeCodec("PNG reader");
    auto *stb = new FakeCodec("GXL3D_STB_ImageCodec");
    auto *secondStb = new FakeCodec("STB again");
    QVERIFY(!textures->add_image_codec(nullptr));
    textures->add_image_codec(plain);
    textures->add_image_codec(stb);
    textures->add_image_codec(secondStb);
    QCOMPARE(textures->get_num_image_codecs(), before + 3);
    // A codec present earlier could already be the save codec, so the choice is checked only for a
    // list that began empty.
    if (before == 0) {
        QCOMPARE(textures->get_save_codec(), stb);
        // One reference from its creation and one for the save role. The codec added later does
        // not take the role over and stays at 1.
        QCOMPARE(stb->get_ref_count(), 2);
    }
    QCOMPARE(secondStb->get_ref_count(), 1);
    // Empties the whole list and drops the save codec. The test kept no references of its own, so
    // the three pointers must not be used after this.
    QVERIFY(textures->release_codecs());
    QCOMPARE(textures->get_num_image_codecs(), 0);
    QCOMPARE(textures->get_save_codec(), nullptr);
}

// The moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file.
KORVALITE_TEST_MAIN(Testkernel)
#include "tst_kernel.moc"
