// A plugin library for the kernel's plugin loading: a model loader that
// reads nothing.
#include "engine3d/plugins/loader3d.h"

namespace {

class TestLoader : public gxl3d::Loader3D
{
public:
    TestLoader()
    {
        set_name("Test loader");
        set_description("reads nothing");
        set_author("tests");
        set_kind(gxl3d::PluginLoader3D);
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) gxl3d::Plugin *gxl3d_create_plugin()
{
    return new TestLoader;
}

extern "C" __attribute__((visibility("default"))) void gxl3d_destroy_plugin(gxl3d::Plugin *plugin)
{
    delete plugin;
}
