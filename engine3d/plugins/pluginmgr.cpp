#include "engine3d/plugins/pluginmgr.h"

#include "engine3d/core/log.h"
#include "engine3d/plugins/plugin.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <string>

namespace gxl3d {

PluginMgr *PluginMgr::get_instance()
{
    static PluginMgr *instance = new PluginMgr;
    return instance;
}

bool PluginMgr::add_plugin(Plugin *plugin)
{
    if (!plugin)
        return false;
    plugin->add_ref();
    m_plugins.push_back(plugin);
    return true;
}

int64_t PluginMgr::load_plugin(const char *path, bool force)
{
    if (!path)
        return -1;
    if (!force) {
        for (Plugin *plugin : m_plugins) {
            if (strncmp(plugin->get_filename(), path, Plugin::FilenameSize - 1) == 0)
                return plugin->get_id();
        }
    }
    GXL3D_LOG(4, "gxl3d::Kernel::load_plugin() - dlopen(%s)", path);
    void *library = dlopen(path, RTLD_LAZY);
    if (!library) {
        if (const char *error = dlerror()) {
            GXL3D_LOG(4, "gxl3d::Kernel::load_plugin() - unable to load filename: %s", path);
            GXL3D_LOG(4, "gxl3d::Kernel::load_plugin() - dlerror: %s", error);
        }
        return -1;
    }
    dlerror();
    auto create = reinterpret_cast<gxl3d_create_plugin_fn>(dlsym(library, "gxl3d_create_plugin"));
    const char *error = dlerror();
    if (!create) {
        if (error)
            GXL3D_LOG(4, "gxl3d::Kernel::load_plugin() - dlsym error: %s", error);
        else
            GXL3D_LOG(4, "gxl3d::Kernel::load_plugin() - dlsym error on gxl3d_create_plugin symbol");
        dlclose(library);
        return -1;
    }
    GXL3D_LOG(4, "gxl3d::Kernel::load_plugin() - dlsym ok, gxl3d_create_plugin symbol found.");
    Plugin *plugin = create();
    if (!plugin) {
        dlclose(library);
        return -1;
    }
    plugin->set_library_handle(library);
    plugin->add_ref();
    m_plugins.push_back(plugin);
    plugin->set_filename(path);
    GXL3D_LOG(4, "gxl3d::Kernel::load_plugin() - Plugin (%s::%d) loaded ok. Plugin filename: %s",
              plugin->get_name(), int(plugin->get_id()), path);
    return plugin->get_id();
}

int32_t PluginMgr::remove_plugin(Plugin *plugin)
{
    if (!plugin || m_plugins.empty())
        return -1;
    // Found by address: a plugin already removed (and freed) is not read.
    auto found = std::find(m_plugins.begin(), m_plugins.end(), plugin);
    if (found == m_plugins.end())
        return -1;
    Plugin *listed = *found;
    const uint32_t id = listed->get_id();
    const std::string name = listed->get_name();
    m_plugins.erase(found);
    const int32_t remaining = listed->release();
    if (remaining < 1) {
        GXL3D_LOG(4, "gxl3d::PluginMgr - plugin (%s::%d) removed and released.", name.c_str(), int(id));
        GXL3D_LOG(3, "Plugin (%s::%d) unloaded.", name.c_str(), int(id));
    } else {
        GXL3D_LOG(4, "gxl3d::PluginMgr - plugin (%s::%d) removed but still referenced (ref=%d).", name.c_str(),
                  int(id), int(remaining));
        GXL3D_LOG(3, "Plugin (%s::%d) not unloaded: still referenced.", name.c_str(), int(id));
    }
    return remaining;
}

int32_t PluginMgr::remove_plugin_by_id(uint32_t id)
{
    for (Plugin *plugin : m_plugins) {
        if (plugin->get_id() == id)
            return remove_plugin(plugin);
    }
    return -1;
}

int PluginMgr::remove_plugins_of_kind(int32_t kind)
{
    std::vector<Plugin *> matching;
    for (Plugin *plugin : m_plugins) {
        if (plugin->get_kind() == kind)
            matching.push_back(plugin);
    }
    for (Plugin *plugin : matching)
        remove_plugin(plugin);
    return int(matching.size());
}

int PluginMgr::remove_all_plugins()
{
    std::vector<Plugin *> plugins;
    plugins.swap(m_plugins);
    for (Plugin *plugin : plugins) {
        const std::string name = plugin->get_name();
        const uint32_t id = plugin->get_id();
        const int32_t remaining = plugin->release();
        if (remaining < 1)
            GXL3D_LOG(4, "gxl3d::PluginMgr - plugin (%s::%d) removed and released.", name.c_str(), int(id));
        else
            GXL3D_LOG(4, "gxl3d::PluginMgr - plugin (%s::%d) removed but still referenced (ref=%d).",
                      name.c_str(), int(id), int(remaining));
    }
    return int(plugins.size());
}

int PluginMgr::get_num_plugins() const
{
    return int(m_plugins.size());
}

Plugin *PluginMgr::get_plugin(int i) const
{
    if (i < 0 || size_t(i) >= m_plugins.size())
        return nullptr;
    return m_plugins[size_t(i)];
}

Plugin *PluginMgr::find_plugin(uint32_t id) const
{
    for (Plugin *plugin : m_plugins) {
        if (plugin->get_id() == id)
            return plugin;
    }
    return nullptr;
}

int PluginMgr::get_num_plugins_of_kind(int32_t kind) const
{
    return int(std::count_if(m_plugins.begin(), m_plugins.end(), [kind](Plugin *p) { return p->get_kind() == kind; }));
}

Plugin *PluginMgr::get_plugin_of_kind(int32_t kind, int n) const
{
    int seen = 0;
    for (Plugin *plugin : m_plugins) {
        if (plugin->get_kind() != kind)
            continue;
        if (seen++ == n)
            return plugin;
    }
    return nullptr;
}

} // namespace gxl3d
