#pragma once

#include "engine3d/core/math.h"
#include "engine3d/resources/resource.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace gxl3d {

class GpuProgram;
class Texture;
struct MaterialData;

// Surface appearance of a mesh (type id 4): fixed-function colours, a
// shininess, an opacity, an optional GPU program, textures bound to
// consecutive units from the first unit on, and the texture file names read
// from a model file. The program and textures hold one reference each,
// dropped by `kill`.
class Material : public Resource
{
public:
    Material();
    ~Material() override;

    bool kill(Renderer *ctx) override;

    void set_gpu_program(GpuProgram *program);
    GpuProgram *get_gpu_program() const;

    void add_texture(Texture *texture);
    bool release_textures();
    bool remove_texture(int32_t tag);
    int get_num_textures() const;
    Texture *get_texture(int index) const;
    Texture *find_texture(int32_t tag) const;

    void set_ambient(float r, float g, float b, float a);
    void set_ambient(const vec4 &color);
    const float *get_ambient() const;
    void set_diffuse(float r, float g, float b, float a);
    void set_diffuse(const vec4 &color);
    const float *get_diffuse() const;
    void set_specular(float r, float g, float b, float a);
    void set_specular(const vec4 &color);
    const float *get_specular() const;
    void set_shininess(float value);
    float get_shininess() const;
    void set_opacity(float value);
    float get_opacity() const;
    void set_lighting(bool flag);
    bool is_lighting() const;
    void set_first_texture_unit(uint64_t unit);
    uint64_t get_first_texture_unit() const;

    bool add_texture_filename(const char *name);
    int get_num_texture_filenames() const;
    const char *get_texture_filename(int index) const;
    void clear_texture_filenames();

    // Stored for the caller; the engine never reads it.
    void set_material_data(void *data);
    void *get_material_data() const;

    void bind(Renderer *ctx);
    void unbind(Renderer *ctx);
    void bind_gpu_program(Renderer *ctx);
    void bind_textures(Renderer *ctx);
    void apply_colors(Renderer *ctx);
    void unbind_gpu_program(Renderer *ctx);
    void unbind_textures(Renderer *ctx);

    // Loads every texture file name (folder + name, no separator added)
    // through the texture manager, converting to `pixelFormat` when it is
    // not 0 and uploading with `ctx` when given; empties the name list.
    bool async_loading_process_all_texture_filenames(Renderer *ctx, const char *folder, int pixelFormat);

private:
    void release_textures_with(Renderer *ctx);

    std::unique_ptr<MaterialData> d;
};

// The process-wide registry of materials; created on first use.
class MaterialMgr : public ResourceMgr
{
public:
    static MaterialMgr *get_instance();

    ~MaterialMgr() override;
    bool init() override;
    bool terminate(Renderer *ctx) override;

    // A new material named `name` (a null name keeps the node name), listed
    // with one reference.
    Material *create_material(const char *name);
    bool add_material(Material *material);
    Material *find_material(const char *name) const;

private:
    MaterialMgr() = default;
};

} // namespace gxl3d
