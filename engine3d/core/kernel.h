#pragma once

#include <cstdint>
#include <memory>

namespace gxl3d {

class Light;
class LoadListener;
class Loader3D;
class Log;
class Material;
class Mesh;
class Model;
class Plugin;
class Renderer;
struct KernelData;
struct vec4;

// The engine's entry point, created on first use and never deleted. Its
// start-up switches the engine log on, creates the null renderer and the
// managers and registers the core plugins (image codec, 3DS loader, OBJ
// loader, in that order). Main thread only, except the model loads, which
// may run on a worker thread once the kernel has started.
class Kernel
{
public:
    static Kernel *get_instance();

    static constexpr int VersionMajor = 0;
    static constexpr int VersionMinor = 7;
    static constexpr int VersionPatch = 0;
    static const char *get_name();
    static const char *get_codename();

    // Once per run; a second call does nothing. Always true.
    bool start_up();
    bool shut_down();
    bool is_started() const;

    // The kernel's log writer, null before the first start-up.
    Log *get_log() const;
    bool close_log();
    // Start-up replaces only an empty name (with "_gxl3d_log.txt").
    void set_log_file_name(const char *name);
    const char *get_log_file_name() const;

    // With `newRenderer`, creates and registers an OpenGL renderer; without,
    // the first registered renderer plugin, or null.
    Renderer *create_renderer(bool newRenderer);
    // The current (null) renderer.
    Renderer *get_renderer() const;

    // Offers the file to every model loader in registration order; the first
    // that reads it wins. The caller owns the model; null when none read it.
    // The listener (not owned) hears of progress and refused input and may
    // stop the load. Loads are serialised: the loaders keep the folders of the
    // current load and fill the shared material manager.
    Model *load_model(const char *path, const char *dataDir, const char *extraDir,
                      LoadListener *listener = nullptr);
    Model *load_model_3ds(const char *path, const char *dataDir, const char *extraDir);
    Model *load_model_obj(const char *path, const char *dataDir, const char *extraDir);
    Model *load_model_fbx(const char *path, const char *dataDir, const char *extraDir);

    Plugin *load_plugin(const char *path, bool force);
    int unload_plugin(unsigned int pluginId);
    int unload_plugin(Plugin *plugin);
    bool unload_core_plugins();
    bool reload_core_plugins();

    // The colour of one mesh vertex lit on the processor:
    // a (k (D Md) + A (colour Ma)), with A and D the light's ambient and
    // diffuse colours (white without a light), Ma and Md the material's
    // (white without one), k = -(L . N) for the unit light-to-vertex
    // direction L and the unit world normal N (1 without a light) and the
    // attenuation a = 1 - distance / radius limited to 0 to 1. False, and
    // nothing written, for no mesh or a vertex it does not have.
    bool compute_vertex_light(Mesh *mesh, uint32_t vertex, vec4 *out, Material *material, Light *light, bool clamp);
    bool compute_vertex_light_with_matrix(Mesh *mesh, const float *world, uint32_t vertex, vec4 *out,
                                          Material *material, Light *light, const float *lightPosition, bool clamp);

private:
    Kernel();
    ~Kernel();
    void create_log();
    void register_core_plugin(Plugin *plugin);
    void register_core_loaders();
    void release_core_loaders();
    Model *load_with(Loader3D *loader, const char *path, const char *dataDir, const char *extraDir,
                     LoadListener *listener = nullptr);

    std::unique_ptr<KernelData> d;
    bool m_started = false;
    Loader3D *m_loader3ds = nullptr;
    Loader3D *m_loaderObj = nullptr;
};

} // namespace gxl3d
