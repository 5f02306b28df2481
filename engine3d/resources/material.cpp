/*
 * Keeps a material's settings in a private MaterialData block and hands them to a renderer on
 * request. The setters only store values; bind then activates the program, binds the textures and
 * sends the colours, and unbind undoes the first two. References are taken in set_gpu_program and
 * add_texture and given back on replacement, removal or kill. Queued file names become textures in
 * async_loading_process_all_texture_filenames. MaterialMgr lists materials by way of ResourceMgr.
 */
#include "engine3d/resources/material.h"

#include "engine3d/renderer/gpuprogram.h"
#include "engine3d/renderer/renderer.h"
#include "engine3d/core/log.h"
#include "engine3d/resources/texture.h"
#include "engine3d/resources/texturemgr.h"

#include <string>
#include <vector>

namespace gxl3d {

struct MaterialData
{
    // The program and the textures are counted by hand with add_ref and release; these plain
    // pointers give nothing back when the struct is destroyed.
    GpuProgram *gpu_program = nullptr;
    std::vector<Texture *> textures;
    std::vector<std::string> texture_filenames;
    vec4 ambient{0.5f, 0.5f, 0.6f, 1.0f};
    vec4 diffuse{0.8f, 0.8f, 0.9f, 1.0f};
    vec4 specular{0.9f, 0.9f, 0.9f, 1.0f};
    float shininess = 16.0f;
    float opacity = 1.0f;
    bool lighting = false;
    uint64_t first_texture_unit = 0;
    void *material_data = nullptr;
};

Material::Material()
    : d(new MaterialData)
{
    add_type_id(TypeMaterial);
}

// Defined here because unique_ptr needs the complete MaterialData to delete it. No reference is
// released at this point, so kill has to run earlier.
Material::~Material() = default;

// Own references go back before the base class part runs. The pointer and the lists are left
// empty, so a repeated call does not release them twice.
bool Material::kill(Renderer *ctx)
{
    if (d->gpu_program) {
        d->gpu_program->release(ctx);
        d->gpu_program = nullptr;
    }
    release_textures_with(ctx);
    d->texture_filenames.clear();
    return Resource::kill(ctx);
}

// A null program just drops the current one.
void Material::set_gpu_program(GpuProgram *program)
{
    if (d->gpu_program)
        d->gpu_program->release(nullptr);
    d->gpu_program = program;
    if (program)
        program->add_ref();
}

GpuProgram *Material::get_gpu_program() const
{
    return d->gpu_program;
}

void Material::bind(Renderer *ctx)
{
    bind_gpu_program(ctx);
    bind_textures(ctx);
    apply_colors(ctx);
}

void Material::unbind(Renderer *ctx)
{
    unbind_gpu_program(ctx);
    unbind_textures(ctx);
}

void Material::bind_gpu_program(Renderer *ctx)
{
    if (d->gpu_program)
        d->gpu_program->activate(ctx);
}

void Material::unbind_gpu_program(Renderer *ctx)
{
    if (d->gpu_program)
        d->gpu_program->deactivate(ctx);
}

void Material::set_ambient(float r, float g, float b, float a)
{
    d->ambient = {r, g, b, a};
}

void Material::set_ambient(const vec4 &color)
{
    d->ambient = color;
}

const float *Material::get_ambient() const
{
    return d->ambient.ptr();
}

void Material::set_diffuse(float r, float g, float b, float a)
{
    d->diffuse = {r, g, b, a};
}

void Material::set_diffuse(const vec4 &color)
{
    d->diffuse = color;
}

const float *Material::get_diffuse() const
{
    return d->diffuse.ptr();
}

void Material::set_specular(float r, float g, float b, float a)
{
    d->specular = {r, g, b, a};
}

void Material::set_specular(const vec4 &color)
{
    d->specular = color;
}

const float *Material::get_specular() const
{
    return d->specular.ptr();
}

void Material::set_shininess(float value)
{
    d->shininess = value;
}

float Material::get_shininess() const
{
    return d->shininess;
}

void Material::set_opacity(float value)
{
    // apply_colors does not send the opacity; code that wants it has to ask get_opacity.
    d->opacity = value;
}

float Material::get_opacity() const
{
    return d->opacity;
}

void Material::set_lighting(bool flag)
{
    d->lighting = flag;
}

bool Material::is_lighting() const
{
    return d->lighting;
}

void Material::set_first_texture_unit(uint64_t unit)
{
    d->first_texture_unit = unit;
}

uint64_t Material::get_first_texture_unit() const
{
    return d->first_texture_unit;
}

bool Material::add_texture_filename(const char *name)
{
    if (!name)
        return false;
    d->texture_filenames.emplace_back(name);
    return true;
}

int Material::get_num_texture_filenames() const
{
    return int(d->texture_filenames.size());
}

// The pointer belongs to the stored string and must not be used after a name is added or the list
// is cleared.
const char *Material::get_texture_filename(int index) const
{
    if (index < 0 || size_t(index) >= d->texture_filenames.size())
        return nullptr;
    return d->texture_filenames[size_t(index)].c_str();
}

void Material::clear_texture_filenames()
{
    d->texture_filenames.clear();
}

void Material::set_material_data(void *data)
{
    d->material_data = data;
}

void *Material::get_material_data() const
{
    return d->material_data;
}

// Duplicates are accepted: a texture added twice holds two references and takes two units.
void Material::add_texture(Texture *texture)
{
    if (!texture)
        return;
    d->textures.push_back(texture);
    texture->add_ref();
}

void Material::release_textures_with(Renderer *ctx)
{
    std::vector<Texture *> textures;
    // The list is emptied before the first release, so nothing reached from a release can find a
    // texture that is already being given up.
    textures.swap(d->textures);
    for (Texture *texture : textures)
        texture->release(ctx);
}

bool Material::release_textures()
{
    release_textures_with(nullptr);
    return true;
}

// Removes the first texture with this tag only. Later ones move down a unit: with first unit 0,
// removing the second of three moves the third from unit 2 to unit 1.
bool Material::remove_texture(int32_t tag)
{
    for (auto it = d->textures.begin(); it != d->textures.end(); ++it) {
        if ((*it)->get_tag() == tag) {
            Texture *texture = *it;
            // Erased before the release, which may destroy the texture, so the list does not keep
            // a dangling pointer.
            d->textures.erase(it);
            texture->release(nullptr);
            return true;
        }
    }
    return false;
}

Texture *Material::find_texture(int32_t tag) const
{
    for (Texture *texture : d->textures) {
        if (texture->get_tag() == tag)
            return texture;
    }
    return nullptr;
}

int Material::get_num_textures() const
{
    return int(d->textures.size());
}

Texture *Material::get_texture(int index) const
{
    if (index < 0 || size_t(index) >= d->textures.size())
        return nullptr;
    return d->textures[size_t(index)];
}

void Material::bind_textures(Renderer *ctx)
{
    // Units follow list order: with first unit 2, three textures go to units 2, 3 and 4.
    for (size_t i = 0; i < d->textures.size(); ++i)
        d->textures[i]->bind(ctx, int(d->first_texture_unit + i));
}

void Material::unbind_textures(Renderer *ctx)
{
    // Units are worked out again from the current list and first unit, so neither may change
    // between bind_textures and this call, or other units get unbound.
    for (size_t i = 0; i < d->textures.size(); ++i)
        d->textures[i]->unbind(ctx, int(d->first_texture_unit + i));
}

void Material::apply_colors(Renderer *ctx)
{
    // Lighting starts out false, so a new material sends no colours until set_lighting(true).
    if (ctx && d->lighting)
        ctx->material_set_colors(d->ambient.ptr(), d->diffuse.ptr(), d->specular.ptr(), d->shininess);
}

bool Material::async_loading_process_all_texture_filenames(Renderer *ctx, const char *folder, int pixelFormat)
{
    TextureMgr *textures = TextureMgr::get_instance();
    for (size_t i = 0; i < d->texture_filenames.size(); ++i) {
        // Plain concatenation: folder "data" and name "a.png" give "dataa.png", so the folder must
        // bring its own separator.
        const std::string path = (folder ? std::string(folder) : std::string()) + d->texture_filenames[i];
        GXL3D_LOG(4,
                  "gxl3d::Material::async_loading_process_all_texture_filenames() - loading texture %zu with "
                  "filename: %s",
                  i, path.c_str());
        Texture *texture = textures->create_texture_from_file(path.c_str(), false);
        if (!texture) {
            GXL3D_LOG(1, "gxl3d::Material::async_loading_process_all_texture_filenames() - texture %zu (%s) NOT loaded.",
                      i, path.c_str());
            // A failed file leaves no gap: if the second of three fails, the third becomes the
            // second texture and takes its unit. Callers cannot match textures to names by index,
            // and the method still returns true.
            continue;
        }
        add_texture(texture);
        // Conversion comes before the upload so that the renderer receives the requested format.
        if (pixelFormat != 0)
            texture->convert_pixel_format(pixelFormat);
        if (ctx)
            textures->upload_texture(ctx, texture);
        GXL3D_LOG(4, "gxl3d::Material::async_loading_process_all_texture_filenames() - texture %zu (%s) loaded ok.", i,
                  path.c_str());
    }
    // Failed names are dropped as well, so another call does not retry them.
    d->texture_filenames.clear();
    return true;
}

} // namespace gxl3d

namespace gxl3d {

MaterialMgr *MaterialMgr::get_instance()
{
    // Created once, on the first call, and never deleted here, so listed materials are given up
    // through terminate rather than by a destructor at exit.
    static MaterialMgr *instance = new MaterialMgr;
    return instance;
}

MaterialMgr::~MaterialMgr() = default;

bool MaterialMgr::init()
{
    ResourceMgr::init();
    return true;
}

bool MaterialMgr::terminate(Renderer *ctx)
{
    ResourceMgr::terminate(ctx);
    return true;
}

// Names are not checked for duplicates; with two equal names find_material returns the one listed
// first.
Material *MaterialMgr::create_material(const char *name)
{
    auto *material = new Material;
    material->set_name(name);
    add_resource(material);
    return material;
}

// Adding a listed material again returns true without taking another reference.
bool MaterialMgr::add_material(Material *material)
{
    if (!material)
        return false;
    add_resource(material);
    return true;
}

Material *MaterialMgr::find_material(const char *name) const
{
    // The cast is unchecked, so only Material objects may be put in this manager.
    return static_cast<Material *>(find_by_name(name));
}

} // namespace gxl3d
