/*
 * Keeps the settings and the listener that 3D file readers share, in a private data object behind
 * the base class. A derived loader overrides load, reads its folders through the getters and sends
 * progress and notes through the two report methods, which reach the listener if one is set.
 */
#include "engine3d/plugins/loader3d.h"

#include "engine3d/core/log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace gxl3d {

struct Loader3DData
{
    std::string text0;
    std::string text1;
    std::string data_dir;
    std::string extra_dir;
    LoadListener *listener = nullptr;
};

LoadListener::~LoadListener() = default;

bool LoadListener::progress(float)
{
    return true;
}

void LoadListener::note(const char *)
{
}

namespace {

void setText(std::string &field, const char *text)
{
    if (text)
        field = text;
}

} // namespace

Loader3D::Loader3D()
    : d(new Loader3DData)
{
}

// Defined here, where Loader3DData is complete, as the unique_ptr must be able to delete it.
Loader3D::~Loader3D() = default;

bool Loader3D::load(Model *, const char *)
{
    return false;
}

void Loader3D::set_text0(const char *text)
{
    setText(d->text0, text);
}

const char *Loader3D::get_text0() const
{
    return d->text0.c_str();
}

void Loader3D::set_text1(const char *text)
{
    setText(d->text1, text);
}

const char *Loader3D::get_text1() const
{
    return d->text1.c_str();
}

void Loader3D::set_data_dir(const char *text)
{
    setText(d->data_dir, text);
}

const char *Loader3D::get_data_dir() const
{
    return d->data_dir.c_str();
}

void Loader3D::set_extra_dir(const char *text)
{
    setText(d->extra_dir, text);
}

const char *Loader3D::get_extra_dir() const
{
    return d->extra_dir.c_str();
}

void Loader3D::set_listener(LoadListener *listener)
{
    d->listener = listener;
}

LoadListener *Loader3D::get_listener() const
{
    return d->listener;
}

bool Loader3D::report_progress(float done) const
{
    // Without a listener the load simply goes on.
    return !d->listener || d->listener->progress(done);
}

void Loader3D::report_note(const char *format, ...) const
{
    // A longer note is cut to 511 characters, for the log and the listener alike.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Passed as an argument, so percent signs in the finished text are not read as formats.
    GXL3D_LOG(1, "%s", text);
    if (d->listener)
        d->listener->note(text);
}

} // namespace gxl3d
