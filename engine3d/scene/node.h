#pragma once

#include <cstdint>
#include <memory>

namespace gxl3d {

class Renderer;
struct NodeData;

// Class type ids: each constructor level appends its id to the node's list.
enum TypeId : int32_t {
    TypeNode = 0,
    TypeResource = 1,
    TypeGpuProgram = 2,
    TypeTexture = 3,
    TypeMaterial = 4,
    TypeObject = 5,
    TypeMesh = 6,
    TypeMeshPlane = 7,
    TypeMeshQuad = 8,
    TypeMeshQuadHud = 9,
    TypeMeshSphere = 10,
    TypeMeshTorus = 11,
    TypeMeshEllipse = 12,
    TypeMeshTriangle = 13,
    TypeMeshBox = 14,
    TypeMeshTerrain = 15,
    TypeMeshCylinder = 16,
    TypeModel = 17,
    TypeCamera = 18,
    TypeFont = 19,
    TypeVertexPool = 20,
    TypePolyline = 21,
    TypeLine = 22,
    TypePoint = 23,
    TypeMiniSpline = 24,
    TypeSkybox = 25,
    TypeArtifactScanner = 26,
    TypeParticleSystem = 27,
    TypeParticleEmitter = 28,
    TypeParticleAction = 29,
    TypeLight = 30,
    TypeKorLedBar = 31,
};

// A reference-counted tree node with an id, a name, its class type ids and
// its children. A parent holds one reference on each child; `release` drops
// the references of the whole subtree and deletes nodes whose count falls to
// zero. A new node has count 0, so one `release` deletes it. Operations that
// take a `root` visit the children of `root` instead of the node's own.
// Everything runs on the rendering thread; nothing locks.
class Node
{
public:
    Node();
    virtual ~Node();
    Node(const Node &) = delete;
    Node &operator=(const Node &) = delete;

    virtual bool init_tree(Renderer *ctx, Node *root = nullptr);
    virtual bool kill_tree(Renderer *ctx, Node *root = nullptr);
    virtual bool update_tree(Node *root, float dt);
    virtual bool update_geometry_tree(Node *root = nullptr);
    virtual void render(Renderer *ctx, Node *root = nullptr);
    virtual void render_normals(Renderer *ctx);
    virtual bool init(Renderer *ctx);
    virtual bool kill(Renderer *ctx);
    virtual bool update(float dt);
    virtual bool update_geometry();
    virtual void render_object(Renderer *ctx);
    virtual void render_object_normals(Renderer *ctx);
    virtual bool release_tree(Renderer *ctx, Node *root = nullptr);
    // kill(ctx), clears the parent link, deletes the node.
    virtual bool destroy(Renderer *ctx);
    virtual int32_t get_renderer_id() const;
    virtual void set_renderer_id(int32_t id);
    virtual void set_enabled(bool flag, Node *root = nullptr);
    virtual bool update_bounding_sphere();
    virtual bool update_bounding_box();
    virtual void transform_vertices(const float *matrix);
    virtual Node *clone();

    void add_type_id(int32_t id);
    int32_t get_type_id() const;
    bool is_type(int32_t id) const;
    uint32_t get_id() const;
    uint32_t get_node_id() const { return get_id(); }

    // A null name changes nothing.
    void set_name(const char *name);
    const char *get_name() const;

    void add_ref();
    void drop_ref();
    int32_t get_ref_count() const;
    // Count - 1; deletes the node (children untouched) when the count before
    // was 1 or less and returns 0, else the new count.
    int32_t unref(Renderer *ctx);
    // Releases every child of `root` (or of this node), empties that list,
    // then drops this node's reference, deleting it when the count before was
    // 1 or less. Children that survive lose their parent link. Returns the
    // node's remaining count, 0 when it was deleted.
    int32_t release(Renderer *ctx, Node *root = nullptr);

    void add_child(Node *child);
    // Finds `child` anywhere in the subtree, unlinks it from its parent and
    // releases it; its remaining count, 0 when deleted, -1 when not found.
    int32_t remove_child(Node *child);
    void remove_all_children();
    int get_num_children() const;
    Node *get_child(int i) const;
    Node *find_child_by_name(const char *name, Node *root = nullptr) const;
    Node *find_child_by_id(uint32_t id, Node *root = nullptr) const;
    Node *get_parent() const;
    void set_parent(Node *node);

    const void *get_owner_thread() const;
    void set_owner_thread();
    bool is_owner_thread() const;

    int32_t get_tag() const;
    void set_tag(int32_t tag);
    void *get_user_data() const;
    void set_user_data(void *data);
    bool is_enabled() const;

private:
    std::unique_ptr<NodeData> d;
};

} // namespace gxl3d
