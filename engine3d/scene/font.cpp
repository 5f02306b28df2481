/*
 * Draws text in two ways. For atlas text, a descriptor supplies glyph rectangles and a page
 * texture the pixels; add_text queues lines, update_text_mesh turns the queue into quads of one
 * mesh, and render_text draws what the last update built. A change to the queue, scale or
 * descriptor therefore shows only after another update. Descriptor and page must be in place
 * before the first update that needs vertex storage, because grow refuses to allocate without
 * them. The print functions bypass queue and mesh and send one string straight to the renderer's
 * bitmap font.
 */
#include "engine3d/scene/font.h"

#include "engine3d/mesh/mesh.h"
#include "engine3d/mesh/meshdata.h"
#include "engine3d/renderer/bitmapfont.h"
#include "engine3d/renderer/renderer.h"
#include "engine3d/resources/image.h"
#include "engine3d/resources/texture.h"
#include "engine3d/resources/texturemgr.h"

#include <tinyxml2.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace gxl3d {

namespace {

// The limit of 64 exceeds the names passed in, so the terminating null takes part in the
// comparison and "char" does not match "chars".
bool named(const tinyxml2::XMLElement *element, const char *name)
{
    return std::strncmp(element->Name(), name, 64) == 0;
}

// Writes the attribute into `value` when it is present and an integer.
void read_u16(const tinyxml2::XMLElement *element, const char *name, uint16_t *value)
{
    int v = 0;
    if (element->QueryIntAttribute(name, &v) == tinyxml2::XML_SUCCESS)
        *value = static_cast<uint16_t>(v);
}

// One vertex of the text mesh: position, colour, normal, first UV, second
// UV, tangent.
void write_vertex(unsigned char *base, size_t index, float x, float y, float z, float u, float v, const float *color)
{
    // Each attribute takes four floats, so the first UV starts at float 12. The normal in floats 8
    // to 11 and everything past float 15 keep what the buffer already holds.
    float *f = reinterpret_cast<float *>(base + index * MeshData::kVertexStride);
    f[0] = x;
    f[1] = y;
    f[2] = z;
    f[3] = 1.0f;
    std::memcpy(f + 4, color, 4 * sizeof(float));
    f[12] = u;
    f[13] = v;
    f[14] = 0.0f;
    f[15] = 1.0f;
}

} // namespace

Font::Font()
    : m_texts(new TextEntry[MaxTexts])
    , m_mesh(new_mesh())
{
    add_type_id(TypeFont);
    m_mesh->add_ref();
}

Font::~Font()
{
    if (m_mesh)
        m_mesh->release(nullptr);
}

bool Font::kill(Renderer *ctx)
{
    if (ctx)
        ctx->font_bitmap_windows_kill();
    release_page_texture(ctx);
    m_capacity = 0;
    if (m_mesh) {
        // The buffer goes while the mesh is still held, since the release below may free the data
        // that describes it.
        if (ctx)
            ctx->vertex_buffer_kill(m_mesh->get_mesh_data());
        m_mesh->release(ctx);
        m_mesh = nullptr;
    }
    m_descriptor.reset();
    return Object::kill(ctx);
}

int32_t Font::get_renderer_id() const
{
    return m_system.renderer_id;
}

void Font::set_transform_flag(int flag, Object *root)
{
    if (m_mesh)
        m_mesh->set_transform_flag(flag);
    Object::set_transform_flag(flag, root);
}

void Font::scale_vertices(const vec4 &scale, Object *root)
{
    if (m_mesh)
        m_mesh->scale_vertices(scale);
    Object::scale_vertices(scale, root);
}

bool Font::load_descriptor_file(const char *path)
{
    if (!path)
        return false;
    FILE *file = std::fopen(path, "rb");
    if (!file)
        return false;
    std::vector<char> text;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text.insert(text.end(), chunk, chunk + n);
    std::fclose(file);
    text.push_back(0);
    return load_descriptor(text.data());
}

bool Font::load_descriptor(const char *text)
{
    if (!text)
        return false;
    tinyxml2::XMLDocument document;
    if (document.Parse(text) != tinyxml2::XML_SUCCESS)
        return false;
    const tinyxml2::XMLElement *root = document.RootElement();
    if (!root)
        return false;
    // Replaced only once the text has parsed, so a failed load keeps the previous descriptor. A
    // successful one frees it, which invalidates pointers taken earlier from get_descriptor or
    // get_page_file_name.
    m_descriptor = std::make_unique<FontDescriptor>();
    FontDescriptor &d = *m_descriptor;
    for (const tinyxml2::XMLElement *e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (named(e, "info")) {
            if (const char *padding = e->Attribute("padding"))
                std::sscanf(padding, "%d,%d,%d,%d", &d.padding[0], &d.padding[1], &d.padding[2], &d.padding[3]);
            if (const char *spacing = e->Attribute("spacing"))
                std::sscanf(spacing, "%d,%d", &d.spacing[0], &d.spacing[1]);
        } else if (named(e, "common")) {
            read_u16(e, "scaleW", &d.scale_w);
            read_u16(e, "scaleH", &d.scale_h);
            read_u16(e, "base", &d.base);
            read_u16(e, "lineHeight", &d.line_height);
        } else if (named(e, "pages")) {
            // Only one page file is kept: the first page of the first element that names one.
            if (d.page_file[0])
                continue;
            const tinyxml2::XMLElement *page = e->FirstChildElement();
            if (page && named(page, "page")) {
                if (const char *file = page->Attribute("file"))
                    std::strncpy(d.page_file, file, sizeof d.page_file - 1);
            }
        } else if (named(e, "chars")) {
            for (const tinyxml2::XMLElement *c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
                if (!named(c, "char"))
                    continue;
                int id = 0;
                if (c->QueryIntAttribute("id", &id) != tinyxml2::XML_SUCCESS)
                    id = 0;
                // The table has one slot per byte value, which lets update_text_mesh index it with
                // a byte unchecked. A missing id counts as 0 and fills slot 0.
                if (id < 0 || id > 255)
                    continue;
                FontDescriptor::Glyph &g = d.glyphs[id];
                read_u16(c, "x", &g.x);
                read_u16(c, "y", &g.y);
                read_u16(c, "width", &g.width);
                read_u16(c, "height", &g.height);
                read_u16(c, "page", &g.page);
                read_u16(c, "xadvance", &g.x_advance);
                read_u16(c, "xoffset", &g.x_offset);
                read_u16(c, "yoffset", &g.y_offset);
            }
        }
    }
    return true;
}

const char *Font::get_page_file_name() const
{
    return m_descriptor ? m_descriptor->page_file : "";
}

bool Font::upload_page(Renderer *ctx, Texture *texture)
{
    texture->convert_pixel_format(Image::RGBA8);
    // Stored before the upload, so a page whose upload fails is still held and the next
    // release_page_texture kills it.
    m_page = texture;
    return TextureMgr::get_instance()->upload_texture(ctx, texture);
}

bool Font::load_page_texture_file(Renderer *ctx, const char *path)
{
    // The old page is dropped first, so a failed load leaves the font with no page.
    release_page_texture(ctx);
    Texture *texture = TextureMgr::get_instance()->create_texture_from_file(path, true);
    if (!texture)
        return false;
    texture->set_mode(1);
    return upload_page(ctx, texture);
}

bool Font::load_page_texture(Renderer *ctx, const unsigned char *bytes, size_t length)
{
    release_page_texture(ctx);
    Texture *texture = TextureMgr::get_instance()->create_texture_from_memory(bytes, length, true);
    if (!texture)
        return false;
    texture->set_type(2);
    texture->set_mode(0);
    texture->set_addressing_mode(nullptr, 2);
    return upload_page(ctx, texture);
}

bool Font::release_page_texture(Renderer *ctx)
{
    if (m_page)
        TextureMgr::get_instance()->kill_texture(ctx, m_page);
    m_page = nullptr;
    return true;
}

bool Font::add_text(const char *text, float x, float y, float z, float r, float g, float b, float a)
{
    if (!text || m_textCount >= MaxTexts)
        return false;
    // clear_text resets only the count, so a slot may hold an older entry and every field is
    // written again. The string is copied.
    TextEntry &entry = m_texts[m_textCount++];
    entry.x = x;
    entry.y = y;
    entry.z = z;
    entry.color[0] = r;
    entry.color[1] = g;
    entry.color[2] = b;
    entry.color[3] = a;
    entry.text = text;
    return true;
}

bool Font::add_text_screen(int x, int y, const char *text, float r, float g, float b, float a)
{
    // Screen rows grow downwards while the quads are laid out with y growing upwards, so row 20
    // becomes y = -20.
    return add_text(text, static_cast<float>(x), static_cast<float>(-y), 0.0f, r, g, b, a);
}

bool Font::grow(Renderer *ctx, size_t characters)
{
    if (!ctx || !m_page || !m_descriptor || !m_mesh)
        return false;
    // The extra room lets text grow a little without a new allocation: 1000 characters get room
    // for 1000, 1001 get room for 2001.
    const size_t capacity = characters <= 1000 ? 1000 : characters + 1000;
    MeshData *data = m_mesh->get_mesh_data();
    if (data && data->vertex_buffer) {
        ctx->vertex_buffer_kill(data);
        m_mesh->free_geometry();
    }
    m_mesh->set_vertex_storage(false, 0);
    if (!m_mesh->alloc_vertices(VerticesPerCharacter * capacity))
        return false;
    m_capacity = capacity;
    data = m_mesh->get_mesh_data();
    ctx->vertex_buffer_prepare(data);
    ctx->vertex_buffer_finish(data);
    return true;
}

bool Font::update_text_mesh(Renderer *ctx, bool map)
{
    if (!m_mesh)
        return false;
    // Counts bytes, not code points. The loop below also makes one quad per byte, so the storage,
    // the draw range and the vertices written agree.
    size_t characters = 0;
    for (int i = 0; i < m_textCount; ++i)
        characters += m_texts[i].text.size();
    if (characters > m_capacity && !grow(ctx, characters))
        return false;
    // Fetched after the possible growth, which reallocates the geometry. write_vertex assumes a
    // fixed float layout, so a mesh of another stride is refused.
    MeshData *data = m_mesh->get_mesh_data();
    if (!data || data->get_vertex_stride() != MeshData::kVertexStride)
        return false;
    // Set before the empty check, so that an update after clear_text leaves nothing to draw. Ten
    // characters give a range of 60 vertices.
    m_mesh->set_draw_range(0, VerticesPerCharacter * characters);
    if (characters == 0)
        return true;
    // A descriptor without an atlas size has nothing to map glyphs into.
    if (!m_descriptor || m_descriptor->scale_w == 0 || m_descriptor->scale_h == 0)
        return false;
    unsigned char *target = nullptr;
    if (map) {
        if (!ctx)
            return false;
        target = static_cast<unsigned char *>(ctx->vertex_buffer_map(data->vertex_buffer));
    } else {
        target = static_cast<unsigned char *>(data->get_interleaved());
    }
    if (!target)
        return false;
    const float s = m_scale;
    const float w = m_descriptor->scale_w;
    const float h = m_descriptor->scale_h;
    size_t v = 0;
    for (int i = 0; i < m_textCount; ++i) {
        const TextEntry &entry = m_texts[i];
        float pen = entry.x;
        const float y = entry.y;
        const float z = entry.z;
        // Reading bytes as unsigned turns values above 127 into indices 128 to 255 instead of
        // negative ones. A newline gets no special handling and uses glyph 10.
        for (unsigned char c : entry.text) {
            const FontDescriptor::Glyph &g = m_descriptor->glyphs[c];
            // With scale 2, pen 10, x_offset 1 and width 8, the quad runs from x = 12 to 28. With
            // y = 0, y_offset 3 and height 10, it runs from -6 down to -26.
            const float x0 = pen + g.x_offset * s;
            const float y0 = y - g.y_offset * s;
            const float x1 = x0 + g.width * s;
            const float y1 = y0 - g.height * s;
            const float tu0 = g.x / w;
            // Atlas rows count from the top while v counts from the bottom, hence the flip. In an
            // atlas 256 high, a glyph at y 64 with height 32 gets v from 0.75 down to 0.625.
            const float tv0 = 1.0f - g.y / h;
            const float tu1 = tu0 + g.width / w;
            const float tv1 = 1.0f - (g.y + g.height) / h;
            // Two triangles share the diagonal from top left to bottom right. A glyph of zero size
            // still writes its six vertices, which keeps the count at six per byte.
            write_vertex(target, v++, x0, y0, z, tu0, tv0, entry.color);
            write_vertex(target, v++, x1, y0, z, tu1, tv0, entry.color);
            write_vertex(target, v++, x1, y1, z, tu1, tv1, entry.color);
            write_vertex(target, v++, x1, y1, z, tu1, tv1, entry.color);
            write_vertex(target, v++, x0, y1, z, tu0, tv1, entry.color);
            write_vertex(target, v++, x0, y0, z, tu0, tv0, entry.color);
            pen += g.x_advance * s;
            // A space adds the first spacing value to its own advance: an advance of 5 and a
            // spacing of 2 at scale 2 move the pen by 14.
            if (c == ' ')
                pen += m_descriptor->spacing[0] * s;
        }
    }
    if (map) {
        ctx->vertex_buffer_unmap(data->vertex_buffer);
    } else {
        data->positions_dirty = true;
        data->colors_dirty = true;
        data->uvs_dirty = true;
    }
    return true;
}

void Font::render_text(Renderer *ctx)
{
    if (m_textCount == 0 || !ctx || !m_mesh)
        return;
    apply_transform(ctx, ctx->gpu_program_get_active_program(), get_transform_flag());
    MeshData *data = m_mesh->get_mesh_data();
    if (ctx->vertex_buffer_prepare(data)) {
        ctx->vertex_buffer_draw(data);
        ctx->vertex_buffer_finish(data);
    }
}

bool Font::kill_text_mesh(Renderer *ctx)
{
    if (ctx && m_mesh)
        ctx->vertex_buffer_kill(m_mesh->get_mesh_data());
    // Zero capacity sends the next update with queued text through grow, which allocates storage
    // again.
    m_capacity = 0;
    return true;
}

void Font::set_system_font(const char *face, int height)
{
    // A null face keeps the current name and changes just the height. Copying at most 127
    // characters into the cleared array keeps the name terminated.
    if (face) {
        std::memset(m_system.face, 0, sizeof m_system.face);
        std::strncpy(m_system.face, face, sizeof m_system.face - 1);
    }
    m_system.height = height;
}

void Font::set_system_font_style(int a, int b, int c, int d)
{
    m_system.style[0] = a;
    m_system.style[1] = b;
    m_system.style[2] = c;
    m_system.style[3] = d;
}

void Font::draw_bitmap_text(Renderer *ctx, int x, int y, const char *text, const float *color)
{
    ctx->font_bitmap_linux_render(m_window, x, y, text, bitmap_font_8_by_13(), color[0], color[1], color[2],
                                  color[3]);
}

void Font::print(Renderer *ctx, bool flag, int x, int y, float r, float g, float b, float a, const char *format, ...)
{
    if (!ctx || !flag || !format)
        return;
    char text[4097];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const float color[4] = {r, g, b, a};
    draw_bitmap_text(ctx, x, y, text, color);
}

void Font::print_text(Renderer *ctx, bool flag, int x, int y, const char *text, size_t length)
{
    if (!ctx || !flag || !text)
        return;
    // The copy ends at the first null or after `length` characters, 4096 at most, and adds its own
    // terminator: length 3 of "hello" draws "hel".
    const std::string copy(text, strnlen(text, length < 4096 ? length : 4096));
    draw_bitmap_text(ctx, x, y, copy.c_str(), m_printColor);
}

} // namespace gxl3d
