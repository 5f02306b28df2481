#pragma once

#include "engine3d/core/math.h"
#include "engine3d/scene/object.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace gxl3d {

class Mesh;
class RenderWindow;
class Texture;

// A glyph atlas description read from an XML font descriptor ("info",
// "common", "pages" and "chars" elements). Everything is zero until read.
struct FontDescriptor
{
    struct Glyph
    {
        uint16_t x = 0;
        uint16_t y = 0;
        uint16_t width = 0;
        uint16_t height = 0;
        uint16_t x_offset = 0;
        uint16_t y_offset = 0;
        uint16_t x_advance = 0;
        uint16_t page = 0;
    };

    uint16_t line_height = 0;
    int padding[4] = {};
    int spacing[2] = {};
    uint16_t base = 0;
    uint16_t scale_w = 0;
    uint16_t scale_h = 0;
    Glyph glyphs[256];
    char page_file[1024] = {};
};

// Text drawn two ways: queued lines turned into textured quads of one
// mesh from a glyph atlas (descriptor and page texture), or the renderer's
// system bitmap font.
class Font : public Object
{
public:
    static constexpr int MaxTexts = 512;
    static constexpr int VerticesPerCharacter = 6;

    Font();
    ~Font() override;

    bool kill(Renderer *ctx) override;
    int32_t get_renderer_id() const override;
    void set_transform_flag(int flag, Object *root = nullptr) override;
    void scale_vertices(const vec4 &scale, Object *root = nullptr) override;

    bool load_descriptor_file(const char *path);
    bool load_descriptor(const char *text);
    // Null until a descriptor was read.
    const FontDescriptor *get_descriptor() const { return m_descriptor.get(); }
    const char *get_page_file_name() const;

    bool load_page_texture_file(Renderer *ctx, const char *path);
    bool load_page_texture(Renderer *ctx, const unsigned char *bytes, size_t length);
    Texture *get_page_texture() const { return m_page; }
    bool release_page_texture(Renderer *ctx);

    void set_scale(float scale) { m_scale = scale; }
    // False for a null text or a full queue.
    bool add_text(const char *text, float x, float y, float z, float r, float g, float b, float a);
    bool add_text_screen(int x, int y, const char *text, float r, float g, float b, float a);
    void clear_text() { m_textCount = 0; }
    int get_num_texts() const { return m_textCount; }

    // Builds the quads of every queued character; with `map` through the
    // renderer's mapping of the vertex buffer.
    bool update_text_mesh(Renderer *ctx, bool map);
    void render_text(Renderer *ctx);
    bool kill_text_mesh(Renderer *ctx);
    size_t get_capacity() const { return m_capacity; }
    Mesh *get_text_mesh() const { return m_mesh; }

    void set_system_font(const char *face, int height);
    void set_system_font_style(int a, int b, int c, int d);
    // Formats at most 4096 characters and draws them with the renderer's
    // bitmap font; nothing without a renderer or with the flag clear.
    void print(Renderer *ctx, bool flag, int x, int y, float r, float g, float b, float a, const char *format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 10, 11)))
#endif
        ;
    void print_text(Renderer *ctx, bool flag, int x, int y, const char *text, size_t length);
    void set_render_window(RenderWindow *window) { m_window = window; }

private:
    struct TextEntry
    {
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        float color[4] = {1, 1, 1, 1};
        std::string text;
    };
    struct SystemFont
    {
        char face[128] = "Arial";
        int height = 14;
        int style[4] = {};
        int32_t renderer_id = 0;
    };

    bool grow(Renderer *ctx, size_t characters);
    bool upload_page(Renderer *ctx, Texture *texture);
    void draw_bitmap_text(Renderer *ctx, int x, int y, const char *text, const float *color);

    SystemFont m_system;
    std::unique_ptr<TextEntry[]> m_texts;
    int m_textCount = 0;
    std::unique_ptr<FontDescriptor> m_descriptor;
    Texture *m_page = nullptr;
    Mesh *m_mesh = nullptr;
    size_t m_capacity = 0;
    float m_scale = 1.0f;
    float m_printColor[4] = {1, 1, 1, 1};
    RenderWindow *m_window = nullptr;
};

} // namespace gxl3d
