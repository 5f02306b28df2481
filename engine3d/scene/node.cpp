/*
 * Keeps a tree of reference-counted nodes and carries calls through it. The init, update and
 * render walks run the node's own virtual hook first and then recurse over a child list, while
 * kill_tree goes children first. add_child takes a reference and release or remove_child gives it
 * back, which can end in destroy and delete this. After a release the pointer is dead unless the
 * returned count is above zero. Parent links are plain pointers that hold no reference, so they
 * are cleared when a parent lets go.
 */
#include "engine3d/scene/node.h"

#include "engine3d/core/idcounter.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace gxl3d {

struct NodeData
{
    // Must stay above the name: members initialise in declaration order and the default name is
    // built from this id, so id 7 gives node_7.
    uint32_t id = next_id();
    std::string name = "node_" + std::to_string(id);
    // Shared materials are referenced by models that a worker thread loads
    // while the main thread releases others.
    std::atomic<int32_t> ref_count{0};
    std::thread::id owner_thread = std::this_thread::get_id();
    // Runs from base to most derived. A Model ends up with 0, 5, 17, so is_type(5) holds and
    // get_type_id returns 17.
    std::vector<int32_t> type_ids{TypeNode};
    // add_child overwrites this link, so a child listed under two parents points at the later one.
    Node *parent = nullptr;
    std::vector<Node *> children;
    int32_t tag = 0;
    int32_t renderer_id = 0;
    void *user_data = nullptr;
    bool enabled = true;
};

Node::Node()
    : d(new NodeData)
{
}

Node::~Node() = default;

bool Node::init_tree(Renderer *ctx, Node *root)
{
    init(ctx);
    const Node *from = root ? root : this;
    for (Node *child : from->d->children)
        child->init_tree(ctx);
    return true;
}

// Runs in the reverse order of init_tree, so what a parent set up in init outlives its children's
// kill. The result is that of this node's own kill.
bool Node::kill_tree(Renderer *ctx, Node *root)
{
    const Node *from = root ? root : this;
    for (Node *child : from->d->children)
        child->kill_tree(ctx);
    return kill(ctx);
}

bool Node::update_tree(Node *root, float dt)
{
    update(dt);
    const Node *from = root ? root : this;
    for (Node *child : from->d->children)
        child->update_tree(nullptr, dt);
    return true;
}

bool Node::update_geometry_tree(Node *root)
{
    update_geometry();
    const Node *from = root ? root : this;
    for (Node *child : from->d->children)
        child->update_geometry_tree();
    return true;
}

// A disabled node hides its whole subtree, because the walk reaches the children only through it.
// Passing a root does not get round that check.
void Node::render(Renderer *ctx, Node *root)
{
    if (!d->enabled)
        return;
    render_object(ctx);
    const Node *from = root ? root : this;
    for (Node *child : from->d->children)
        child->render(ctx);
}

void Node::render_normals(Renderer *ctx)
{
    if (!d->enabled)
        return;
    render_object_normals(ctx);
    for (Node *child : d->children)
        child->render_normals(ctx);
}

bool Node::init(Renderer *)
{
    return true;
}

bool Node::kill(Renderer *)
{
    return true;
}

bool Node::update(float)
{
    return true;
}

bool Node::update_geometry()
{
    return true;
}

void Node::render_object(Renderer *)
{
}

void Node::render_object_normals(Renderer *)
{
}

bool Node::release_tree(Renderer *ctx, Node *root)
{
    release(ctx, root);
    return true;
}

bool Node::destroy(Renderer *ctx)
{
    // kill has to be called before the delete: inside the base destructor the derived part is gone
    // and the virtual call would stop at the base version.
    kill(ctx);
    d->parent = nullptr;
    delete this;
    return true;
}

int32_t Node::get_renderer_id() const
{
    return d->renderer_id;
}

void Node::set_renderer_id(int32_t id)
{
    d->renderer_id = id;
}

void Node::set_enabled(bool flag, Node *root)
{
    d->enabled = flag;
    if (root) {
        for (Node *child : root->d->children)
            child->set_enabled(flag, child);
    }
}

bool Node::update_bounding_sphere()
{
    bool ok = true;
    // The call stands left of && so that each child is updated even after an earlier one has
    // failed.
    for (Node *child : d->children)
        ok = child->update_bounding_sphere() && ok;
    return ok;
}

bool Node::update_bounding_box()
{
    bool ok = true;
    for (Node *child : d->children)
        ok = child->update_bounding_box() && ok;
    return ok;
}

void Node::transform_vertices(const float *matrix)
{
    for (Node *child : d->children)
        child->transform_vertices(matrix);
}

Node *Node::clone()
{
    return new Node;
}

void Node::add_type_id(int32_t id)
{
    d->type_ids.push_back(id);
}

int32_t Node::get_type_id() const
{
    return d->type_ids.back();
}

bool Node::is_type(int32_t id) const
{
    return std::find(d->type_ids.begin(), d->type_ids.end(), id) != d->type_ids.end();
}

uint32_t Node::get_id() const
{
    return d->id;
}

void Node::set_name(const char *name)
{
    if (name)
        d->name = name;
}

const char *Node::get_name() const
{
    return d->name.c_str();
}

void Node::add_ref()
{
    ++d->ref_count;
}

void Node::drop_ref()
{
    --d->ref_count;
}

int32_t Node::get_ref_count() const
{
    return d->ref_count;
}

int32_t Node::unref(Renderer *ctx)
{
    // The decrement yields the old value in one atomic step, so two threads dropping references
    // cannot read the same count.
    const int32_t before = d->ref_count--;
    if (before <= 1) {
        destroy(ctx);
        return 0;
    }
    return before - 1;
}

// Children are let go even when this node survives: without a root, a node with count 2 comes back
// with 1 and an empty child list.
int32_t Node::release(Renderer *ctx, Node *root)
{
    Node *from = root ? root : this;
    // Take the list first: a child's release must not see it half walked.
    std::vector<Node *> children;
    children.swap(from->d->children);
    for (Node *child : children) {
        // A child that survives (it holds other references) must not keep
        // pointing at a parent that may be deleted below.
        if (child->d->parent == from)
            child->d->parent = nullptr;
        child->release(ctx);
    }
    const int32_t before = d->ref_count--;
    if (before > 1)
        return before - 1;
    destroy(ctx);
    return 0;
}

void Node::add_child(Node *child)
{
    if (!child)
        return;
    child->add_ref();
    d->children.push_back(child);
    child->d->parent = this;
}

int32_t Node::remove_child(Node *child)
{
    if (!child)
        return -1;
    auto found = std::find(d->children.begin(), d->children.end(), child);
    if (found != d->children.end()) {
        // The entry leaves the list before the release that may delete the child. One match is
        // removed, so a child added twice keeps its other entry.
        d->children.erase(found);
        if (child->d->parent == this)
            child->d->parent = nullptr;
        return child->release(nullptr);
    }
    for (Node *node : d->children) {
        // A result of 0 also ends the search, since it means found and deleted; -1 moves on to the
        // next subtree.
        const int32_t result = node->remove_child(child);
        if (result >= 0)
            return result;
    }
    return -1;
}

void Node::remove_all_children()
{
    d->children.clear();
}

int Node::get_num_children() const
{
    return int(d->children.size());
}

Node *Node::get_child(int i) const
{
    if (i < 0 || size_t(i) >= d->children.size())
        return nullptr;
    return d->children[size_t(i)];
}

// Checks the direct children first and goes deeper only when a root is given. The recursion passes
// each child as its own root to reach the levels below it.
Node *Node::find_child_by_name(const char *name, Node *root) const
{
    if (!name)
        return nullptr;
    for (Node *child : d->children) {
        if (child->d->name == name)
            return child;
    }
    if (root) {
        for (Node *child : root->d->children) {
            if (Node *found = child->find_child_by_name(name, child))
                return found;
        }
    }
    return nullptr;
}

Node *Node::find_child_by_id(uint32_t id, Node *root) const
{
    for (Node *child : d->children) {
        if (child->d->id == id)
            return child;
    }
    if (root) {
        for (Node *child : root->d->children) {
            if (Node *found = child->find_child_by_id(id, child))
                return found;
        }
    }
    return nullptr;
}

Node *Node::get_parent() const
{
    return d->parent;
}

void Node::set_parent(Node *node)
{
    d->parent = node;
}

// The address points into the node, so it is valid only while the node lives, and set_owner_thread
// changes what it shows.
const void *Node::get_owner_thread() const
{
    return &d->owner_thread;
}

void Node::set_owner_thread()
{
    d->owner_thread = std::this_thread::get_id();
}

bool Node::is_owner_thread() const
{
    return d->owner_thread == std::this_thread::get_id();
}

int32_t Node::get_tag() const
{
    return d->tag;
}

void Node::set_tag(int32_t tag)
{
    d->tag = tag;
}

void *Node::get_user_data() const
{
    return d->user_data;
}

void Node::set_user_data(void *data)
{
    d->user_data = data;
}

bool Node::is_enabled() const
{
    return d->enabled;
}

} // namespace gxl3d
