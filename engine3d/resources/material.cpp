#include "engine3d/resources/material.h"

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
    d->texture_filenames.clear();
    return Resource::kill(ctx);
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
