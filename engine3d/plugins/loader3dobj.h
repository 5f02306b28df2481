#pragma once

#include "engine3d/plugins/loader3d.h"

#include <cstddef>
#include <string>
#include <unordered_map>

namespace gxl3d {

class Material;
class Mesh;
struct ObjGroup;
struct ObjMaterial;
struct ObjModel;

// Reads Wavefront OBJ files and the MTL libraries they name into a Model:
// one mesh per group that has faces (every triangle with vertices of its
// own), the materials those faces use, per-face material ids and normals.
// A face of n corners becomes n - 2 triangles that cover it: a fan from its
// first corner when it is convex, else cut ear by ear in its own plane (the
// work of that is bounded by the file's size; past the bound faces keep the
// fan, logged once with a count).
// Numbers are read in the C locale whatever the process's locale. Faces that
// name a vertex, texture coordinate or normal that the file does not hold
// are dropped, and so are faces on a record holding an infinity or a NaN
// (each kind logged once with a count); a negative index counts back from the
// last record read so far. Tokens longer than 511 bytes and MTL lines longer
// than 255 are cut. Only regular files are read (an OBJ file up to 1 GB, a
// material file up to 16 MB, at most 64 material files per model); a
// material file that is anything else is logged and the faces keep default
// materials. A model makes at most GroupsMax meshes and MaterialsMax
// materials besides the default group's and the default material: the faces
// of further groups go into the default group and those of further materials
// take the default material, logged once with a count.
class Loader3D_OBJ : public Loader3D
{
public:
    // Each group with faces is a mesh with buffers of its own and each
    // material with faces an engine material kept for the whole run; a real
    // model has a few hundred of either at most.
    static constexpr size_t GroupsMax = 4096;
    static constexpr size_t MaterialsMax = 4096;

    Loader3D_OBJ();
    ~Loader3D_OBJ() override;

    bool load(Model *model, const char *filename) override;

private:
    bool parse_file(ObjModel &model, const char *path);
    void read_mtl(ObjModel &model, const char *name);
    // False when the listener stopped the load.
    bool build_model(ObjModel &data, Model *model);
    // The engine's material of that name (found in `known`, the engine's
    // materials by name) or a new one, then listed in `known`.
    Material *create_material(const ObjMaterial &material, std::unordered_map<std::string, Material *> &known);
    Mesh *build_group_mesh(ObjModel &data, const ObjGroup &group);
};

} // namespace gxl3d
