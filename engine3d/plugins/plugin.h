#pragma once

#include <cstdint>
#include <memory>

namespace gxl3d {

class Log;
struct PluginData;

// Plugin kinds the kernel looks plugins up by.
enum PluginKind : int32_t {
    PluginRenderer = 1,
    PluginImageCodec = 3,
    PluginLoader3D = 5,
};

// Base of the engine's replaceable components: identity texts, a kind, a
// version, a reference count and the shared library the plugin came from.
// A plugin starts with count 0; the plugin manager and the kernel hold
// references. The release that takes the count from 1 (or less) destroys
// it: through the library's "gxl3d_destroy_plugin" when the plugin came from
// a library (which is then closed), else by deleting it.
class Plugin
{
public:
    Plugin();
    virtual ~Plugin();
    Plugin(const Plugin &) = delete;
    Plugin &operator=(const Plugin &) = delete;

    virtual bool init();
    virtual bool terminate();

    uint32_t get_id() const;
    uint32_t get_plugin_id() const { return get_id(); }
    // The texts are fixed fields; longer texts are cut, a null text changes
    // nothing.
    const char *get_name() const;
    void set_name(const char *text);
    const char *get_description() const;
    void set_description(const char *text);
    const char *get_author() const;
    void set_author(const char *text);
    const char *get_build_info() const;
    void set_build_info(const char *text);
    const char *get_filename() const;
    void set_filename(const char *path);
    void set_version(int major, int minor, int revision);
    int get_version_major() const;
    int get_version_minor() const;
    int get_version_revision() const;
    int32_t get_kind() const;
    void set_kind(int32_t kind);
    bool is_core() const;
    void set_core(bool flag);
    void *get_library_handle() const;
    void set_library_handle(void *handle);
    const void *get_owner_thread() const;
    void set_owner_thread();
    bool is_owner_thread() const;
    Log *get_log() const;

    int32_t get_ref_count() const;
    void add_ref();
    // Remaining count, 0 when the plugin was destroyed.
    int32_t release();

    // Capacities of the text fields, terminating zero included.
    static constexpr int NameSize = 128;
    static constexpr int FilenameSize = 1024;
    static constexpr int DescriptionSize = 256;
    static constexpr int AuthorSize = 128;
    static constexpr int BuildInfoSize = 128;

protected:
    // Name, description, author, version 0.1.0, the build stamp and the kind
    // of a plugin compiled into the engine.
    void set_core_identity(const char *name, const char *description, int32_t kind);

private:
    std::unique_ptr<PluginData> d;
};

// A plugin base with no operations of its own.
class Audio : public Plugin
{
public:
    Audio() = default;
};

} // namespace gxl3d

// Entry points a plugin library exports.
extern "C" {
typedef gxl3d::Plugin *(*gxl3d_create_plugin_fn)();
typedef void (*gxl3d_destroy_plugin_fn)(gxl3d::Plugin *);
}
