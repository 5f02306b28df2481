/*
 * Keeps the process's list of scenes, tears down their object trees, and draws a scene's objects
 * and a cube-map sky. A scene made by create_scene() stays listed until destroy_scene() or
 * destroy_all() kills its tree through kill_tree() and then deletes the record. One mutex guards
 * changes to the list. The sky holds counted references to its quad, cube texture and GPU program;
 * kill() gives them up while a renderer is at hand, and render_object() needs the quad and a cube
 * set beforehand.
 */
#include "engine3d/scene/scenemgr.h"

#include "engine3d/core/idcounter.h"
#include "engine3d/core/mutex.h"
#include "engine3d/mesh/meshquad.h"
#include "engine3d/renderer/gpuprogram.h"
#include "engine3d/renderer/renderer.h"
#include "engine3d/resources/material.h"
#include "engine3d/resources/texture.h"
#include "engine3d/resources/texturemgr.h"
#include "engine3d/scene/camera.h"

#include <algorithm>

namespace gxl3d {

// The name is built from m_id, which works because m_id is declared before m_name and so is
// initialised first. Id 7 gives "scene_7".
Scene::Scene()
    : m_id(next_id())
    , m_name("scene_" + std::to_string(m_id))
    , m_root(new Object)
{
}

Scene::~Scene() = default;

void Scene::set_name(const char *name)
{
    if (name)
        m_name = name;
}

bool Scene::add_object(Object *object)
{
    if (!object)
        return false;
    m_root->add_child(object);
    return true;
}

bool Scene::clear_parent(Object *object)
{
    if (!object)
        return false;
    object->set_parent(nullptr);
    return true;
}

// Without a start node the search begins at the scene's root.
Node *Scene::find_object(uint32_t id, Node *node) const
{
    return (node ? node : m_root)->find_child_by_id(id);
}

SceneMgr::SceneMgr()
    : m_mutex(std::make_unique<Mutex>())
{
}

// A function-local static is initialised once even if several threads make the first call
// together. The static is a plain pointer, so process exit does not run the destructor;
// terminate() is the call that frees the scenes with a renderer.
SceneMgr *SceneMgr::get_instance()
{
    static SceneMgr *instance = new SceneMgr;
    return instance;
}

SceneMgr::~SceneMgr()
{
    destroy_all(nullptr);
}

bool SceneMgr::terminate(Renderer *ctx)
{
    destroy_all(ctx);
    return true;
}

Scene *SceneMgr::create_scene()
{
    // Built before the lock is taken, so the mutex covers only the change to the list.
    auto *scene = new Scene;
    m_mutex->lock();
    m_scenes.push_back(scene);
    m_mutex->unlock();
    return scene;
}

void SceneMgr::kill_tree(Renderer *ctx, Node *object)
{
    if (!object)
        return;
    for (int i = 0; i < object->get_num_children(); ++i)
        kill_tree(ctx, object->get_child(i));
    // The children have been killed by now, so the list is emptied before the object itself goes
    // and its own teardown does not meet them again.
    object->remove_all_children();
    // The exact type id picks the manager, and each static_cast relies on it. A new kind of object
    // that a manager keeps track of needs its own case here, or it falls through to a plain
    // release.
    switch (object->get_type_id()) {
    case TypeGpuProgram:
        GpuProgramMgr::get_instance()->kill_resource(ctx, static_cast<Resource *>(object));
        break;
    case TypeTexture:
        TextureMgr::get_instance()->kill_texture(ctx, static_cast<Texture *>(object));
        break;
    case TypeMaterial:
        MaterialMgr::get_instance()->kill_resource(ctx, static_cast<Resource *>(object));
        break;
    default:
        object->release(ctx);
        break;
    }
}

bool SceneMgr::destroy_scene(Renderer *ctx, Scene *scene)
{
    m_mutex->lock();
    // Only pointer values are compared, so a scene that is not in the list is never dereferenced.
    // A null scene is refused as well.
    const auto it = std::find(m_scenes.begin(), m_scenes.end(), scene);
    const bool found = scene && it != m_scenes.end();
    if (found) {
        // The root is read from the scene, so the tree has to go before the record. The lock stays
        // held throughout, which makes a create_scene() on another thread wait until the kill is
        // done.
        kill_tree(ctx, scene->get_root());
        delete scene;
        // The iterator is still valid here: deleting the scene frees what the element points to,
        // not the element.
        m_scenes.erase(it);
    }
    m_mutex->unlock();
    return found;
}

// Takes no lock and leaves the scene in the list; only the tree is killed.
bool SceneMgr::kill_scene_objects(Renderer *ctx, Scene *scene)
{
    if (!scene)
        return false;
    kill_tree(ctx, scene->get_root());
    return true;
}

bool SceneMgr::destroy_all(Renderer *ctx)
{
    m_mutex->lock();
    for (Scene *scene : m_scenes) {
        kill_tree(ctx, scene->get_root());
        delete scene;
    }
    // Emptying the list makes a second call harmless, such as the destructor's after terminate().
    m_scenes.clear();
    m_mutex->unlock();
    return true;
}

// An index outside 0 to get_num_scenes() - 1 gives null.
Scene *SceneMgr::get_scene(int i) const
{
    return i >= 0 && i < get_num_scenes() ? m_scenes[size_t(i)] : nullptr;
}

Scene *SceneMgr::find_scene(uint32_t id) const
{
    for (Scene *scene : m_scenes) {
        if (scene->get_id() == id)
            return scene;
    }
    return nullptr;
}

void SceneRenderer::render(Renderer *ctx, Scene *scene, Camera *camera, Object *root)
{
    if (!ctx)
        return;
    // An explicit root wins over the scene, so scene may be null when root is given. The top
    // object itself is not drawn, only its direct children are asked to render.
    Object *top = root ? root : scene ? scene->get_root() : nullptr;
    if (!top)
        return;
    // Without a camera the draw uses whatever view state the renderer already has.
    if (camera)
        camera->bind(ctx, true, true, true, true, true);
    for (int i = 0; i < top->get_num_children(); ++i) {
        Node *child = top->get_child(i);
        // Plain objects only: meshes and models hung on the root are skipped.
        if (child && child->get_type_id() == TypeObject)
            child->render(ctx);
    }
}

namespace {

// The quad's vertices go out as clip coordinates untouched, so the matrices shape only the lookup
// direction. Clearing the translation column keeps the sky centred on the viewer however far the
// camera moves. With a usual symmetric OpenGL perspective matrix, clip point (0, 0, z, 1)
// unprojects to xyz (0, 0, -1) for any z, so the direction needs no division by w.
const char *SkyboxVertex150 = "#version 150\n"
                              "in vec4 gxl3d_Position;\n"
                              "uniform mat4 gxl3d_ModelViewMatrix;\n"
                              "uniform mat4 gxl3d_ProjectionMatrix;\n"
                              "out vec4 Vertex_UV;\n"
                              "void main()\n"
                              "{\n"
                              "  mat4 r = gxl3d_ModelViewMatrix;\n"
                              "  r[3][0] = 0.0; r[3][1] = 0.0; r[3][2] = 0.0;\n"
                              "  Vertex_UV = inverse(r) * inverse(gxl3d_ProjectionMatrix) * gxl3d_Position;\n"
                              "  gl_Position = gxl3d_Position;\n"
                              "}\n";
// Negating x mirrors the lookup, since cube maps follow a left-handed convention: direction (1, 0,
// 0) reads the -X face. The interpolated direction is not unit length, hence the normalize.
const char *SkyboxPixel150 = "#version 150\n"
                             "uniform samplerCube cubemap;\n"
                             "in vec4 Vertex_UV;\n"
                             "out vec4 Out_Color;\n"
                             "void main()\n"
                             "{\n"
                             "  vec3 uv = vec3(-Vertex_UV.x, Vertex_UV.y, Vertex_UV.z);\n"
                             "  Out_Color = texture(cubemap, normalize(uv));\n"
                             "}\n";
// GLSL 1.20 has no inverse(): the matrices are inverted by hand.
const char *SkyboxVertex120 = "#version 120\n"
                              "uniform mat4 gxl3d_ModelViewMatrix;\n"
                              "uniform mat4 gxl3d_ProjectionMatrix;\n"
                              "varying vec4 Vertex_UV;\n"
                              "mat4 inverse4(mat4 m)\n"
                              "{\n"
                              "  float a00 = m[0][0], a01 = m[0][1], a02 = m[0][2], a03 = m[0][3];\n"
                              "  float a10 = m[1][0], a11 = m[1][1], a12 = m[1][2], a13 = m[1][3];\n"
                              "  float a20 = m[2][0], a21 = m[2][1], a22 = m[2][2], a23 = m[2][3];\n"
                              "  float a30 = m[3][0], a31 = m[3][1], a32 = m[3][2], a33 = m[3][3];\n"
                              "  float b00 = a00 * a11 - a01 * a10, b01 = a00 * a12 - a02 * a10;\n"
                              "  float b02 = a00 * a13 - a03 * a10, b03 = a01 * a12 - a02 * a11;\n"
                              "  float b04 = a01 * a13 - a03 * a11, b05 = a02 * a13 - a03 * a12;\n"
                              "  float b06 = a20 * a31 - a21 * a30, b07 = a20 * a32 - a22 * a30;\n"
                              "  float b08 = a20 * a33 - a23 * a30, b09 = a21 * a32 - a22 * a31;\n"
                              "  float b10 = a21 * a33 - a23 * a31, b11 = a22 * a33 - a23 * a32;\n"
                              "  float det = b00 * b11 - b01 * b10 + b02 * b09 + b03 * b08 - b04 * b07 + b05 * b06;\n"
                              "  return mat4(a11 * b11 - a12 * b10 + a13 * b09, a02 * b10 - a01 * b11 - a03 * b09,\n"
                              "              a31 * b05 - a32 * b04 + a33 * b03, a22 * b04 - a21 * b05 - a23 * b03,\n"
                              "              a12 * b08 - a10 * b11 - a13 * b07, a00 * b11 - a02 * b08 + a03 * b07,\n"
                              "              a32 * b02 - a30 * b05 - a33 * b01, a20 * b05 - a22 * b02 + a23 * b01,\n"
                              "              a10 * b10 - a11 * b08 + a13 * b06, a01 * b08 - a00 * b10 - a03 * b06,\n"
                              "              a30 * b04 - a31 * b02 + a33 * b00, a21 * b02 - a20 * b04 - a23 * b00,\n"
                              "              a11 * b07 - a10 * b09 - a12 * b06, a00 * b09 - a01 * b07 + a02 * b06,\n"
                              "              a31 * b01 - a30 * b03 - a32 * b00, a20 * b03 - a21 * b01 + a22 * b00) / det;\n"
                              "}\n"
                              "void main()\n"
                              "{\n"
                              "  mat4 r = gxl3d_ModelViewMatrix;\n"
                              "  r[3][0] = 0.0; r[3][1] = 0.0; r[3][2] = 0.0;\n"
                              "  Vertex_UV = inverse4(r) * inverse4(gxl3d_ProjectionMatrix) * gl_Vertex;\n"
                              "  gl_Position = gl_Vertex;\n"
                              "}\n";
// The same lookup in GLSL 1.20 terms, which has textureCube and gl_FragColor instead of texture()
// on a cube and a declared output. A change to the direction in one pixel shader belongs in the
// other too.
const char *SkyboxPixel120 = "#version 120\n"
                             "uniform samplerCube cubemap;\n"
                             "varying vec4 Vertex_UV;\n"
                             "void main()\n"
                             "{\n"
                             "  vec3 uv = vec3(-Vertex_UV.x, Vertex_UV.y, Vertex_UV.z);\n"
                             "  gl_FragColor = textureCube(cubemap, normalize(uv));\n"
                             "}\n";

} // namespace

Skybox::Skybox()
    : m_quad(new MeshQuad)
{
    add_type_id(TypeSkybox);
    m_quad->set_params(800.0f, 600.0f);
    m_quad->update_geometry_tree();
    // This reference is the one that the release in kill() or the destructor gives back.
    m_quad->add_ref();
}

Skybox::~Skybox()
{
    // kill() sets m_quad to null, so the quad is not released twice.
    if (m_quad)
        m_quad->release(nullptr);
}

void Skybox::release_cube(Renderer *ctx)
{
    if (!m_cube)
        return;
    if (m_cube->unref(ctx) > 0)
        TextureMgr::get_instance()->kill_texture(ctx, m_cube);
    // Clearing the pointer turns a repeated call into a no-op and makes render_object() skip the
    // sky.
    m_cube = nullptr;
}

void Skybox::release_program(Renderer *ctx)
{
    if (!m_program)
        return;
    if (m_program->unref(ctx) > 0)
        GpuProgramMgr::get_instance()->kill_resource(ctx, m_program);
    m_program = nullptr;
}

bool Skybox::set_cube_map(Renderer *ctx, const char *const files[6], int pixelFormat)
{
    // The old cube goes first, so after any failure below there is no cube and no sky is drawn.
    // Passing null files therefore also removes the current cube.
    release_cube(ctx);
    if (!files)
        return false;
    TextureMgr *manager = TextureMgr::get_instance();
    Texture *cube = manager->create_cube_texture_from_files(files, true);
    if (!cube)
        return false;
    // Mode and pixel format are settled before the upload, which sends the converted texels.
    cube->set_mode(0);
    cube->convert_pixel_format(pixelFormat);
    if (!manager->upload_texture(ctx, cube))
        return false;
    // Stored only after a successful upload, so render_object() does not bind a cube that failed
    // to load.
    m_cube = cube;
    m_cube->add_ref();
    return true;
}

bool Skybox::set_cube_map(Renderer *ctx, const char *f0, const char *f1, const char *f2, const char *f3,
                          const char *f4, const char *f5, int pixelFormat)
{
    const char *const files[6] = {f0, f1, f2, f3, f4, f5};
    return set_cube_map(ctx, files, pixelFormat);
}

// Null returns to the built-in program, which the next render_object() creates. The "cubemap"
// uniform is set only for the built-in one; a caller's program must have its cube sampler on unit
// 0, where the cube is bound.
void Skybox::set_gpu_program(GpuProgram *program)
{
    if (m_program)
        m_program->unref(nullptr);
    m_program = program;
    if (m_program)
        m_program->add_ref();
}

void Skybox::set_quad_size(float width, float height)
{
    if (m_quad)
        m_quad->resize(width, height);
}

bool Skybox::kill(Renderer *ctx)
{
    if (m_quad) {
        m_quad->release(ctx);
        m_quad = nullptr;
    }
    // The references are given up before Object::kill(), while the renderer can still free what
    // they name.
    release_cube(ctx);
    release_program(ctx);
    return Object::kill(ctx);
}

void Skybox::render_object(Renderer *ctx)
{
    if (ctx && m_quad && m_cube) {
        // Created on the first draw, because that needs a renderer. The GL2 flag is read only
        // here, so changing it later does not swap a program already held. If creation fails, the
        // next draw tries again.
        if (!m_program) {
            const bool gl2 = get_gl2_vertex_arrays();
            GpuProgram *program = GpuProgramMgr::get_instance()->create_gpu_program(
                ctx, gl2 ? SkyboxVertex120 : SkyboxVertex150, gl2 ? SkyboxPixel120 : SkyboxPixel150, nullptr, nullptr,
                nullptr, nullptr, gl2 ? "gxl3d_skybox_gl2_prog" : "gxl3d_skybox_gl3_prog");
            if (program) {
                m_program = program;
                m_program->add_ref();
                m_program->activate(ctx);
                m_program->set_uniform_1i(ctx, "cubemap", 0);
            }
        } else {
            m_program->activate(ctx);
        }
        // The transform goes to the active program, so this has to follow activate().
        apply_transform(ctx, ctx->gpu_program_get_active_program(), get_transform_flag());
        m_cube->bind(ctx, 0);
        m_quad->render(ctx);
    }
    // Runs even when the sky was not drawn.
    Object::render_object(ctx);
}

// This and the three methods below only forward to the quad: they bind neither program nor cube,
// so the caller must have done so. After kill() they do nothing.
void Skybox::render_geometry(Renderer *ctx)
{
    if (m_quad)
        m_quad->render_geometry(ctx);
}

void Skybox::render_prepare(Renderer *ctx)
{
    if (m_quad)
        m_quad->render_prepare(ctx);
}

void Skybox::render_draw(Renderer *ctx)
{
    if (m_quad)
        m_quad->render_draw(ctx);
}

void Skybox::render_finish(Renderer *ctx)
{
    if (m_quad)
        m_quad->render_finish(ctx);
}

} // namespace gxl3d
