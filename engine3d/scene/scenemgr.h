#pragma once

#include "engine3d/scene/object.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace gxl3d {

class Camera;
class GpuProgram;
class MeshQuad;
class Mutex;
class Texture;

// A named root object. The scene frees its record, not its tree: the scene
// manager kills the tree.
class Scene
{
public:
    Scene();
    virtual ~Scene();
    Scene(const Scene &) = delete;
    Scene &operator=(const Scene &) = delete;

    bool init() { return true; }
    bool terminate() { return true; }
    uint32_t get_id() const { return m_id; }
    // A null name changes nothing.
    void set_name(const char *name);
    const char *get_name() const { return m_name.c_str(); }
    Object *get_root() const { return m_root; }
    bool add_object(Object *object);
    // The object forgets its parent; the root keeps it.
    bool clear_parent(Object *object);
    Node *find_object(uint32_t id, Node *node = nullptr) const;

private:
    uint32_t m_id = 0;
    std::string m_name;
    Object *m_root = nullptr;
};

// The process's scenes, created on first use. Creating and destroying lock
// the list; the getters do not.
class SceneMgr
{
public:
    static SceneMgr *get_instance();
    virtual ~SceneMgr();
    virtual bool init() { return true; }
    virtual bool terminate(Renderer *ctx);

    Scene *create_scene();
    // Kills the scene's tree and deletes the scene; an unlisted scene
    // changes nothing.
    bool destroy_scene(Renderer *ctx, Scene *scene);
    bool kill_scene_objects(Renderer *ctx, Scene *scene);
    bool destroy_all(Renderer *ctx);
    int get_num_scenes() const { return static_cast<int>(m_scenes.size()); }
    Scene *get_scene(int i) const;
    Scene *find_scene(uint32_t id) const;

    // Kills the children first, depth first, then the object through the
    // manager of its kind: GPU programs, textures and materials through
    // theirs, anything else by its release.
    static void kill_tree(Renderer *ctx, Node *object);

private:
    SceneMgr();

    std::vector<Scene *> m_scenes;
    std::unique_ptr<Mutex> m_mutex;
};

// Draws a scene's plain objects through a camera.
class SceneRenderer
{
public:
    virtual ~SceneRenderer() = default;
    virtual bool init() { return true; }
    virtual bool terminate() { return true; }
    virtual void render(Renderer *ctx, Scene *scene, Camera *camera, Object *root);
};

// A cube-map background drawn on a screen quad.
class Skybox : public Object
{
public:
    Skybox();
    ~Skybox() override;

    bool set_cube_map(Renderer *ctx, const char *const files[6], int pixelFormat);
    bool set_cube_map(Renderer *ctx, const char *f0, const char *f1, const char *f2, const char *f3, const char *f4,
                      const char *f5, int pixelFormat);
    void set_gpu_program(GpuProgram *program);
    GpuProgram *get_gpu_program() const { return m_program; }
    Texture *get_cube_texture() const { return m_cube; }
    void set_quad_size(float width, float height);
    MeshQuad *get_quad() const { return m_quad; }

    bool kill(Renderer *ctx) override;
    void render_object(Renderer *ctx) override;
    void render_geometry(Renderer *ctx) override;
    void render_prepare(Renderer *ctx) override;
    void render_draw(Renderer *ctx) override;
    void render_finish(Renderer *ctx) override;

private:
    void release_cube(Renderer *ctx);
    void release_program(Renderer *ctx);

    MeshQuad *m_quad = nullptr;
    Texture *m_cube = nullptr;
    GpuProgram *m_program = nullptr;
};

} // namespace gxl3d
