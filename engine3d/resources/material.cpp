#include "engine3d/resources/material.h"

#include "engine3d/renderer/gpuprogram.h"
#include "engine3d/renderer/renderer.h"

#include <string>
#include <vector>

namespace gxl3d {

struct MaterialData
{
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

Material::~Material() = default;

bool Material::kill(Renderer *ctx)
{
    if (d->gpu_program) {
        d->gpu_program->release(ctx);
        d->gpu_program = nullptr;
    }
    d->texture_filenames.clear();
    return Resource::kill(ctx);
}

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

void Material::bind_textures(Renderer *)
{
}

void Material::unbind_textures(Renderer *)
{
}

void Material::apply_colors(Renderer *ctx)
{
    if (ctx && d->lighting)
        ctx->material_set_colors(d->ambient.ptr(), d->diffuse.ptr(), d->specular.ptr(), d->shininess);
}

bool Material::async_loading_process_all_texture_filenames(Renderer *, const char *, int)
{
    d->texture_filenames.clear();
    return true;
}

} // namespace gxl3d

namespace gxl3d {

MaterialMgr *MaterialMgr::get_instance()
{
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

Material *MaterialMgr::create_material(const char *name)
{
    auto *material = new Material;
    material->set_name(name);
    add_resource(material);
    return material;
}

bool MaterialMgr::add_material(Material *material)
{
    if (!material)
        return false;
    add_resource(material);
    return true;
}

Material *MaterialMgr::find_material(const char *name) const
{
    return static_cast<Material *>(find_by_name(name));
}

} // namespace gxl3d
