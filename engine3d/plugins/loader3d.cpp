#include "engine3d/plugins/loader3d.h"

#include <string>

namespace gxl3d {

struct Loader3DData
{
    std::string text0;
    std::string text1;
    std::string data_dir;
    std::string extra_dir;
};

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

} // namespace gxl3d
