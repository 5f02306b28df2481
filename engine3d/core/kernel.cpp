/*
 * Starts and stops the engine, registers its plugins and loads model files through them. start_up
 * sets up the log first so that later steps can report, then makes the renderer and the core
 * plugins, and passes the registered image codecs to the texture manager. A model load either
 * tries the registered loaders in turn or goes straight to one, under a single lock in both cases,
 * because folders and listener are set on the shared loader before it runs. The kernel holds an
 * extra reference on the 3DS and OBJ loaders, which unloading and shutdown must give back.
 */
#include "engine3d/core/kernel.h"

#include "engine3d/core/coreplugins.h"
#include "engine3d/core/log.h"
#include "engine3d/core/mutex.h"
#include "engine3d/plugins/imagecodec.h"
#include "engine3d/plugins/loader3d.h"
#include "engine3d/plugins/pluginmgr.h"
#include "engine3d/renderer/gpuprogram.h"
#include "engine3d/renderer/renderer.h"
#include "engine3d/renderer/rendereropengl.h"
#include "engine3d/resources/texturemgr.h"
#include "engine3d/scene/object.h"

#include <cstring>
#include <mutex>
#include <string>

namespace gxl3d {

struct KernelData
{
    std::string log_file_name;
    // Made by create_log and kept through shut_down; close_log is what deletes it.
    Log *log = nullptr;
    Mutex mutex;
    Renderer *renderer = nullptr;
};

namespace {

const char *const EngineName = "gxl3d";
const char *const Codename = "Lantern";
const char *const DefaultLogFileName = "_gxl3d_log.txt";

void logLoaded(const Plugin *plugin)
{
    // A Log starts with threshold 3, which passes level 3 and drops level 4, so core plugins are
    // reported only at a more verbose setting.
    const int level = plugin->is_core() ? 4 : 3;
    if (plugin->is_core())
        GXL3D_LOG(level, "Core plugin (%s::%d) loaded ok.", plugin->get_name(), int(plugin->get_id()));
    else
        GXL3D_LOG(level, "Plugin (%s::%d) loaded ok.", plugin->get_name(), int(plugin->get_id()));
    GXL3D_LOG(level, "%s: %s. By %s", plugin->get_name(), plugin->get_description(), plugin->get_author());
}

} // namespace

Kernel *Kernel::get_instance()
{
    static Kernel *instance = new Kernel;
    return instance;
}

Kernel::Kernel()
    : d(new KernelData)
{
}

// Defined here, where KernelData is a complete type, because unique_ptr needs the full type to
// delete it.
Kernel::~Kernel() = default;

const char *Kernel::get_name()
{
    return EngineName;
}

const char *Kernel::get_codename()
{
    return Codename;
}

bool Kernel::is_started() const
{
    return m_started;
}

void Kernel::create_log()
{
    // A start after shut_down reuses the Log that is still there, so its line counter runs on. The
    // file itself is not opened here but by the first message the log accepts.
    if (!d->log)
        d->log = new Log;
    d->log->enable();
    set_log(d->log);
    if (d->log_file_name.empty())
        d->log_file_name = DefaultLogFileName;
    d->log->set_filename(d->log_file_name.c_str());
}

Log *Kernel::get_log() const
{
    return d->log;
}

bool Kernel::close_log()
{
    if (d->log) {
        d->log->close();
        // The global pointer is cleared only if it still names this log, so another log installed
        // through set_log stays in use. The file name is kept for the next create_log.
        if (gxl3d::get_log() == d->log)
            set_log(nullptr);
        delete d->log;
        d->log = nullptr;
    }
    return true;
}

void Kernel::set_log_file_name(const char *name)
{
    if (name)
        d->log_file_name = name;
}

const char *Kernel::get_log_file_name() const
{
    return d->log_file_name.c_str();
}

void Kernel::register_core_plugin(Plugin *plugin)
{
    PluginMgr::get_instance()->add_plugin(plugin);
    GXL3D_LOG(4, "Core plugin (%s::%d) loaded ok.", plugin->get_name(), int(plugin->get_id()));
    GXL3D_LOG(4, "%s: %s. By %s", plugin->get_name(), plugin->get_description(), plugin->get_author());
}

bool Kernel::start_up()
{
    if (m_started)
        return true;
    create_log();
    GXL3D_LOG(4, "%s v%d.%d.%d (codename: %s) is starting up...", EngineName, VersionMajor, VersionMinor,
              VersionPatch, Codename);

    d->renderer = new Renderer;
    GpuProgramMgr::get_instance()->init();

    if (ImageCodec *codec = new_core_image_codec())
        register_core_plugin(codec);
    register_core_loaders();

    TextureMgr *textures = TextureMgr::get_instance();
    textures->init();
    // Codecs are found by kind among all registered plugins, so one loaded before start-up is
    // handed over as well as the core codec. This must follow both the registration above and the
    // texture manager's init.
    PluginMgr *plugins = PluginMgr::get_instance();
    for (int i = 0; i < plugins->get_num_plugins(); ++i) {
        Plugin *plugin = plugins->get_plugin(i);
        if (plugin->get_kind() == PluginImageCodec)
            textures->add_image_codec(static_cast<ImageCodec *>(plugin));
    }

    GXL3D_LOG(4, "%s started up ok.", EngineName);
    m_started = true;
    return true;
}

// A loader that is still held is skipped, so a repeated call makes no duplicate. After
// release_core_loaders both pointers are null and both loaders are created again.
void Kernel::register_core_loaders()
{
    // The kernel keeps a reference of its own on each loader.
    if (!m_loader3ds) {
        if (Loader3D *loader = new_core_loader_3ds()) {
            register_core_plugin(loader);
            loader->add_ref();
            m_loader3ds = loader;
        }
    }
    if (!m_loaderObj) {
        if (Loader3D *loader = new_core_loader_obj()) {
            register_core_plugin(loader);
            loader->add_ref();
            m_loaderObj = loader;
        }
    }
}

bool Kernel::shut_down()
{
    if (!m_started)
        return true;
    TextureMgr::get_instance()->terminate(nullptr);
    GpuProgramMgr::get_instance()->terminate(nullptr);
    // The kernel gives up its own loader references before the manager removes the plugins, so
    // neither member is left pointing at a removed loader.
    release_core_loaders();
    PluginMgr::get_instance()->remove_all_plugins();
    delete d->renderer;
    d->renderer = nullptr;
    GXL3D_LOG(4, "%s v%d.%d.%d shutdown ok.", EngineName, VersionMajor, VersionMinor, VersionPatch);
    // With the flag cleared, a later start_up runs in full again. The log stays open, which is why
    // the message above can still be written.
    m_started = false;
    return true;
}

void Kernel::release_core_loaders()
{
    if (m_loader3ds) {
        m_loader3ds->release();
        m_loader3ds = nullptr;
    }
    if (m_loaderObj) {
        m_loaderObj->release();
        m_loaderObj = nullptr;
    }
}

Renderer *Kernel::create_renderer(bool newRenderer)
{
    // A new OpenGL renderer, registered like any plugin; init follows with
    // the caller's context current.
    if (newRenderer) {
        auto *renderer = new RendererOpenGL;
        PluginMgr::get_instance()->add_plugin(renderer);
        logLoaded(renderer);
        return renderer;
    }
    // The kind asked for is what makes the static_cast below valid. Neither branch changes
    // d->renderer, so get_renderer goes on returning the renderer made by start_up.
    Plugin *plugin = PluginMgr::get_instance()->get_plugin_of_kind(PluginRenderer, 0);
    if (!plugin)
        return nullptr;
    logLoaded(plugin);
    return static_cast<Renderer *>(plugin);
}

Renderer *Kernel::get_renderer() const
{
    return d->renderer;
}

namespace {

// One model load at a time, whichever thread runs it.
std::mutex &model_load_mutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

Model *Kernel::load_model(const char *path, const char *dataDir, const char *extraDir, LoadListener *listener)
{
    if (!path)
        return nullptr;
    // std::mutex is not recursive and load_with takes this same one, so the loop must call the
    // loaders directly and not go through load_with.
    std::lock_guard<std::mutex> lock(model_load_mutex());
    auto *model = new Model;
    PluginMgr *plugins = PluginMgr::get_instance();
    const int count = plugins->get_num_plugins_of_kind(PluginLoader3D);
    for (int i = 0; i < count; ++i) {
        auto *loader = static_cast<Loader3D *>(plugins->get_plugin_of_kind(PluginLoader3D, i));
        if (!loader)
            continue;
        loader->set_data_dir(dataDir);
        loader->set_extra_dir(extraDir);
        loader->set_listener(listener);
        const bool loaded = loader->load(model, path);
        // The loader outlives this call but the caller's listener may not, so the pointer is taken
        // back whether or not the load worked.
        loader->set_listener(nullptr);
        if (loaded)
            return model;
    }
    // Reached when no loader read the file, or none is registered: the model made above is dropped
    // instead of returned.
    model->release(nullptr);
    return nullptr;
}

Model *Kernel::load_with(Loader3D *loader, const char *path, const char *dataDir, const char *extraDir,
                         LoadListener *listener)
{
    // The null loader case covers load_model_3ds and load_model_obj while the kernel holds no such
    // loader, as before start_up or after shut_down.
    if (!path || !loader)
        return nullptr;
    std::lock_guard<std::mutex> lock(model_load_mutex());
    auto *model = new Model;
    loader->set_data_dir(dataDir);
    loader->set_extra_dir(extraDir);
    loader->set_listener(listener);
    const bool loaded = loader->load(model, path);
    loader->set_listener(nullptr);
    if (loaded)
        return model;
    model->release(nullptr);
    return nullptr;
}

Model *Kernel::load_model_3ds(const char *path, const char *dataDir, const char *extraDir)
{
    return load_with(m_loader3ds, path, dataDir, extraDir);
}

Model *Kernel::load_model_obj(const char *path, const char *dataDir, const char *extraDir)
{
    return load_with(m_loaderObj, path, dataDir, extraDir);
}

Model *Kernel::load_model_fbx(const char *path, const char *dataDir, const char *extraDir)
{
    PluginMgr *plugins = PluginMgr::get_instance();
    const int count = plugins->get_num_plugins_of_kind(PluginLoader3D);
    for (int i = 0; i < count; ++i) {
        auto *loader = static_cast<Loader3D *>(plugins->get_plugin_of_kind(PluginLoader3D, i));
        // The literal is far shorter than 127 characters, so the comparison reaches its terminator
        // and only an exactly equal name matches. The lock is not held here, since load_with takes
        // it.
        if (loader && strncmp(loader->get_name(), "GXL3D_Loader3D_FBX", 127) == 0)
            return load_with(loader, path, dataDir, extraDir);
    }
    return nullptr;
}

Plugin *Kernel::load_plugin(const char *path, bool force)
{
    if (!path)
        return nullptr;
    PluginMgr *plugins = PluginMgr::get_instance();
    // The id is signed and 64 bits wide so that a negative value can mean failure while the full
    // unsigned 32-bit range stays usable for ids.
    const int64_t id = plugins->load_plugin(path, force);
    Plugin *plugin = id < 0 ? nullptr : plugins->find_plugin(uint32_t(id));
    if (!plugin) {
        GXL3D_LOG(4, "gxl3d::Kernel - Plugin (%s) not loaded.", path);
        return nullptr;
    }
    plugin->set_core(false);
    GXL3D_LOG(3, "%s: %s. By %s", plugin->get_name(), plugin->get_description(), plugin->get_author());
    return plugin;
}

int Kernel::unload_plugin(unsigned int pluginId)
{
    PluginMgr *plugins = PluginMgr::get_instance();
    Plugin *plugin = plugins->find_plugin(pluginId);
    if (!plugin)
        return -1;
    const int remaining = plugins->remove_plugin(plugin);
    // Something still holds the plugin after the manager let go. If it is one of the two core
    // loaders, the kernel's own reference is given back here and the member cleared, and the
    // result is what that last release returns. With nothing remaining, the plugin is not touched
    // again.
    if (remaining > 0) {
        if (plugin == m_loader3ds) {
            m_loader3ds = nullptr;
            return plugin->release();
        }
        if (plugin == m_loaderObj) {
            m_loaderObj = nullptr;
            return plugin->release();
        }
    }
    return remaining;
}

int Kernel::unload_plugin(Plugin *plugin)
{
    // The id is read from the object, so the pointer must still refer to a live plugin; null gives
    // -1, as an unknown id does.
    return plugin ? unload_plugin(plugin->get_id()) : -1;
}

bool Kernel::unload_core_plugins()
{
    release_core_loaders();
    // This is the same removal that shut_down uses, not one limited to core plugins. The started
    // flag, the renderer and the log are left as they are.
    PluginMgr::get_instance()->remove_all_plugins();
    return true;
}

bool Kernel::reload_core_plugins()
{
    if (ImageCodec *codec = new_core_image_codec())
        register_core_plugin(codec);
    register_core_loaders();
    return true;
}

} // namespace gxl3d
