/*
 * Keeps a list of counted resources and gives its references back per renderer. m_resources holds
 * the order and m_held answers membership, so add_resource, forget and kill_all have to change
 * both together. A resource tied to another renderer is not released with the wrong one.
 */
#include "engine3d/resources/resource.h"

#include "engine3d/renderer/renderer.h"

#include <algorithm>
#include <cstring>

namespace gxl3d {

Resource::Resource()
{
    add_type_id(TypeResource);
}

Resource::~Resource() = default;

ResourceMgr::ResourceMgr() = default;

ResourceMgr::~ResourceMgr() = default;

bool ResourceMgr::init()
{
    return true;
}

bool ResourceMgr::terminate(Renderer *ctx)
{
    kill_all(ctx);
    return true;
}

bool ResourceMgr::belongs_to_other_renderer(const Resource *resource, const Renderer *ctx)
{
    const int32_t owner = resource->get_renderer_id();
    // An owner of 0 or less matches any renderer, and so does a null ctx: owner 2 is foreign to
    // renderer 1 but not to null.
    return owner > 0 && ctx && uint32_t(owner) != ctx->get_id();
}

int32_t ResourceMgr::kill_resource(Renderer *ctx, Resource *resource)
{
    if (!resource)
        return 0;
    // A foreign resource stays listed here, whereas remove_resource takes it off the list without
    // releasing it.
    if (belongs_to_other_renderer(resource, ctx))
        return 0;
    // Unlisted first, because the release may destroy the resource.
    forget(resource);
    return resource->release(ctx);
}

bool ResourceMgr::kill_all(Renderer *ctx)
{
    std::vector<Resource *> resources;
    resources.swap(m_resources);
    m_held.clear();
    for (Resource *resource : resources) {
        if (resource->get_renderer_id() > 0 && ctx && uint32_t(resource->get_renderer_id()) != ctx->get_id()) {
            // Resources of other renderers return to the list in their old order.
            m_resources.push_back(resource);
            m_held.insert(resource);
        } else {
            resource->release(ctx);
        }
    }
    return true;
}

bool ResourceMgr::add_resource(Resource *resource)
{
    if (!resource)
        return false;
    // One reference per listed resource, however often it is added.
    if (contains(resource))
        return true;
    resource->add_ref();
    m_resources.push_back(resource);
    m_held.insert(resource);
    return true;
}

bool ResourceMgr::contains(const Resource *resource) const
{
    return m_held.count(resource) != 0;
}

void ResourceMgr::forget(const Resource *resource)
{
    if (m_held.erase(resource) == 0)
        return;
    const auto found = std::find(m_resources.begin(), m_resources.end(), resource);
    if (found != m_resources.end())
        m_resources.erase(found);
}

bool ResourceMgr::remove_resource(Renderer *ctx, Resource *resource)
{
    if (!resource)
        return false;
    forget(resource);
    if (!belongs_to_other_renderer(resource, ctx))
        resource->release(ctx);
    return true;
}

int ResourceMgr::get_num_resources() const
{
    return int(m_resources.size());
}

Resource *ResourceMgr::get_resource(int i) const
{
    if (i < 0 || size_t(i) >= m_resources.size())
        return nullptr;
    // Indices shift down when an earlier resource is removed.
    return m_resources[size_t(i)];
}

Resource *ResourceMgr::find_by_id(uint32_t id) const
{
    for (Resource *resource : m_resources) {
        if (resource->get_id() == id)
            return resource;
    }
    return nullptr;
}

bool ResourceMgr::contains_id(uint32_t id) const
{
    return find_by_id(id) != nullptr;
}

Resource *ResourceMgr::find_by_name(const char *name) const
{
    if (!name)
        return nullptr;
    for (Resource *resource : m_resources) {
        if (strcmp(resource->get_name(), name) == 0)
            return resource;
    }
    return nullptr;
}

} // namespace gxl3d
