#pragma once

#include "engine3d/scene/node.h"

#include <cstdint>
#include <unordered_set>
#include <vector>

namespace gxl3d {

// A node shared between objects and registered with the manager of its kind
// (materials, textures, GPU programs).
class Resource : public Node
{
public:
    Resource();
    ~Resource() override;
};

// An ordered list of resources, one reference each. A resource whose
// renderer id is above 0 belongs to that renderer: a manager given another
// renderer leaves it alone, so GPU objects are freed by the renderer that
// made them. Used from the engine's thread only.
class ResourceMgr
{
public:
    ResourceMgr();
    virtual ~ResourceMgr();
    ResourceMgr(const ResourceMgr &) = delete;
    ResourceMgr &operator=(const ResourceMgr &) = delete;

    virtual bool init();
    // kill_all(ctx).
    virtual bool terminate(Renderer *ctx);
    // The release's remaining count, false (0) when the resource belongs to
    // another renderer.
    virtual int32_t kill_resource(Renderer *ctx, Resource *resource);
    virtual bool kill_all(Renderer *ctx);

    bool add_resource(Resource *resource);
    bool contains(const Resource *resource) const;
    bool remove_resource(Renderer *ctx, Resource *resource);
    int get_num_resources() const;
    Resource *get_resource(int i) const;
    Resource *find_by_id(uint32_t id) const;
    bool contains_id(uint32_t id) const;
    // Whole-string, case-sensitive match.
    Resource *find_by_name(const char *name) const;

protected:
    static bool belongs_to_other_renderer(const Resource *resource, const Renderer *ctx);

private:
    // Takes the resource out of the lists, if held.
    void forget(const Resource *resource);

    std::vector<Resource *> m_resources;
    // The same resources, for asking whether one is held: a model brings tens
    // of thousands of materials, each added after asking.
    std::unordered_set<const Resource *> m_held;
};

} // namespace gxl3d
