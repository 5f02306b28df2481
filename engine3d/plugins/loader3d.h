#pragma once

#include "engine3d/plugins/plugin.h"

#include <memory>

namespace gxl3d {

class Model;
struct Loader3DData;

// Plugin base of the 3D model file readers (kind 5). The kernel sets the
// data and extra folders before each load; a loader opens the data folder
// followed by the file name.
class Loader3D : public Plugin
{
public:
    Loader3D();
    ~Loader3D() override;

    // Reads the file into `model` (meshes as children); the base reads
    // nothing and returns false.
    virtual bool load(Model *model, const char *filename);

    // Setters copy the text; a null text keeps the old value. Getters return
    // an empty text, never null, before any set.
    void set_text0(const char *text);
    const char *get_text0() const;
    void set_text1(const char *text);
    const char *get_text1() const;
    void set_data_dir(const char *text);
    const char *get_data_dir() const;
    void set_extra_dir(const char *text);
    const char *get_extra_dir() const;

private:
    std::unique_ptr<Loader3DData> d;
};

} // namespace gxl3d
