#include "engine3d/plugins/plugin.h"

#include "engine3d/core/idcounter.h"
#include "engine3d/core/log.h"
#include "engine3d/core/mutex.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <thread>

namespace gxl3d {

struct PluginData
{
    uint32_t id = next_id();
    char name[Plugin::NameSize] = {};
    char filename[Plugin::FilenameSize] = {};
    char description[Plugin::DescriptionSize] = {};
    char author[Plugin::AuthorSize] = {};
    char build_info[Plugin::BuildInfoSize] = {};
    int32_t version_major = 0;
    int32_t version_minor = 0;
    int32_t version_revision = 0;
    int32_t kind = 0;
    bool core = false;
    int32_t ref_count = 0;
    Mutex mutex;
    std::thread::id owner_thread = std::this_thread::get_id();
    Log *log = gxl3d::get_log();
    void *library = nullptr;
};

namespace {

// Clears the field, then copies at most its capacity minus one characters.
template <size_t N>
void setText(char (&field)[N], const char *text)
{
    if (!text)
        return;
    memset(field, 0, N);
    strncpy(field, text, N - 1);
}

} // namespace

Plugin::Plugin()
    : d(new PluginData)
{
}

Plugin::~Plugin() = default;

bool Plugin::init()
{
    return true;
}

bool Plugin::terminate()
{
    return true;
}

uint32_t Plugin::get_id() const
{
    return d->id;
}

const char *Plugin::get_name() const
{
    return d->name;
}

void Plugin::set_name(const char *text)
{
    setText(d->name, text);
}

const char *Plugin::get_description() const
{
    return d->description;
}

void Plugin::set_description(const char *text)
{
    setText(d->description, text);
}

const char *Plugin::get_author() const
{
    return d->author;
}

void Plugin::set_author(const char *text)
{
    setText(d->author, text);
}

const char *Plugin::get_build_info() const
{
    return d->build_info;
}

void Plugin::set_build_info(const char *text)
{
    setText(d->build_info, text);
}

const char *Plugin::get_filename() const
{
    return d->filename;
}

void Plugin::set_filename(const char *path)
{
    // Not cleared first: the field was zero-filled at construction and the
    // copy stops at the last character but one.
    if (path)
        strncpy(d->filename, path, FilenameSize - 1);
}

void Plugin::set_version(int major, int minor, int revision)
{
    d->version_major = major;
    d->version_minor = minor;
    d->version_revision = revision;
}

int Plugin::get_version_major() const
{
    return d->version_major;
}

int Plugin::get_version_minor() const
{
    return d->version_minor;
}

int Plugin::get_version_revision() const
{
    return d->version_revision;
}

int32_t Plugin::get_kind() const
{
    return d->kind;
}

void Plugin::set_kind(int32_t kind)
{
    d->kind = kind;
}

bool Plugin::is_core() const
{
    return d->core;
}

void Plugin::set_core(bool flag)
{
    d->core = flag;
}

void *Plugin::get_library_handle() const
{
    return d->library;
}

void Plugin::set_library_handle(void *handle)
{
    d->library = handle;
}

const void *Plugin::get_owner_thread() const
{
    return &d->owner_thread;
}

void Plugin::set_owner_thread()
{
    d->owner_thread = std::this_thread::get_id();
}

bool Plugin::is_owner_thread() const
{
    return d->owner_thread == std::this_thread::get_id();
}

Log *Plugin::get_log() const
{
    return d->log;
}

int32_t Plugin::get_ref_count() const
{
    return d->ref_count;
}

void Plugin::add_ref()
{
    ++d->ref_count;
}

int32_t Plugin::release()
{
    const int32_t before = d->ref_count--;
    if (before > 1)
        return d->ref_count;
    if (void *library = d->library) {
        dlerror();
        auto destroy = reinterpret_cast<gxl3d_destroy_plugin_fn>(dlsym(library, "gxl3d_destroy_plugin"));
        if (!dlerror() && destroy)
            destroy(this);
        dlclose(library);
    } else {
        delete this;
    }
    return 0;
}

void Plugin::set_core_identity(const char *name, const char *description, int32_t kind)
{
    set_name(name);
    set_description(description);
    set_author("Korvalite");
    set_version(0, 1, 0);
    char buildInfo[BuildInfoSize] = {};
    snprintf(buildInfo, sizeof buildInfo, "BUILD_DATE: [%s] - BUILD_TIME: [%s]", __DATE__, __TIME__);
    set_build_info(buildInfo);
    set_kind(kind);
}

} // namespace gxl3d
