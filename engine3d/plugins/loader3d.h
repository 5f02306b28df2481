#pragma once

#include "engine3d/plugins/plugin.h"

#include <memory>

namespace gxl3d {

class Model;
struct Loader3DData;

// Hears from a loader while it reads one file. Both calls come on the thread
// that runs the load.
class LoadListener
{
public:
    virtual ~LoadListener();
    // The share of the file read so far (0 to 1), now and then; false stops
    // the load, which then fails.
    virtual bool progress(float done);
    // One line about input the loader refused or worked around (a material
    // file that is no regular file, faces it dropped).
    virtual void note(const char *text);
};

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
    // The listener of the next loads (not owned); null for none.
    void set_listener(LoadListener *listener);
    LoadListener *get_listener() const;

protected:
    // Passes the share done to the listener; false when it asks to stop.
    bool report_progress(float done) const;
    // Writes the line to the engine log (level 1) and gives it to the listener.
    void report_note(const char *format, ...) const
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;

private:
    std::unique_ptr<Loader3DData> d;
};

} // namespace gxl3d
