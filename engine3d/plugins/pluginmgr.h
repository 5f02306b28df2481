#pragma once

#include <cstdint>
#include <vector>

namespace gxl3d {

class Plugin;

// The process-wide ordered list of registered plugins; each entry holds one
// reference. Used from the engine's thread only.
class PluginMgr
{
public:
    static PluginMgr *get_instance();

    // Appends the plugin (again, when already listed) with one reference.
    bool add_plugin(Plugin *plugin);
    // Loads a plugin library and registers its plugin; its id or -1. Without
    // `force` a plugin already loaded from the same path is reused.
    int64_t load_plugin(const char *path, bool force);
    // Remaining reference count, -1 when not listed.
    int32_t remove_plugin(Plugin *plugin);
    int32_t remove_plugin_by_id(uint32_t id);
    int remove_plugins_of_kind(int32_t kind);
    int remove_all_plugins();

    int get_num_plugins() const;
    Plugin *get_plugin(int i) const;
    Plugin *find_plugin(uint32_t id) const;
    int get_num_plugins_of_kind(int32_t kind) const;
    Plugin *get_plugin_of_kind(int32_t kind, int n) const;

private:
    PluginMgr() = default;

    std::vector<Plugin *> m_plugins;
};

} // namespace gxl3d
