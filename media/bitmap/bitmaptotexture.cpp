#include "media/bitmap/bitmaptotexture.h"

#include "core/attribute.h"
#include "core/installable.h"
#include "core/log.h"
#include "core/probes.h"
#include "media/bitmap/korbitmap.h"
#include "media/bitmap/korblitter.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>

namespace {

// Shader sources. Every plane is sampled at the texture coordinates of unit 0,
// which the pass sets up over the whole output.
const char kVertexShader[] = R"(
void main()
{
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_TexCoord[1] = gl_MultiTexCoord1;
    gl_TexCoord[2] = gl_MultiTexCoord2;
    gl_Position = ftransform();
}
)";

// YCbCr to RGB for three one-channel planes: rgb = matrix * (ycbcr - offset).
// The matrix and offset carry the bitmap's colour matrix and range (see
// yuvToRgb).
const char kPlanarShader[] = R"(
uniform sampler2D s_texture_y;
uniform sampler2D s_texture_u;
uniform sampler2D s_texture_v;
uniform mat3 u_matrix;
uniform vec3 u_offset;
void main()
{
    vec3 yuv = vec3(texture2D(s_texture_y, gl_TexCoord[0].st).r,
                    texture2D(s_texture_u, gl_TexCoord[0].st).r,
                    texture2D(s_texture_v, gl_TexCoord[0].st).r);
    vec3 rgb = u_matrix * (yuv - u_offset);
    gl_FragColor = clamp(vec4(rgb, 1.0), 0.0, 1.0);
}
)";

// NV12, as cameras and hardware decoders deliver it: luma, then chroma pairs
// from the red and green channels of the second plane.
const char kNv12Shader[] = R"(
uniform sampler2D s_texture_y;
uniform sampler2D s_texture_uv;
uniform mat3 u_matrix;
uniform vec3 u_offset;
void main()
{
    vec3 yuv = vec3(texture2D(s_texture_y, gl_TexCoord[0].st).r,
                    texture2D(s_texture_uv, gl_TexCoord[0].st).rg);
    vec3 rgb = u_matrix * (yuv - u_offset);
    gl_FragColor = clamp(vec4(rgb, 1.0), 0.0, 1.0);
}
)";

// The programs' YCbCr-to-RGB step for a colour matrix and range, on samples
// of 0 to 1 (an 8-bit value v samples as v / 255). matrix is column-major, as
// glUniformMatrix3fv takes it.
struct YuvToRgb
{
    GLfloat matrix[9];
    GLfloat offset[3];
};

YuvToRgb yuvToRgb(KorColourMatrix colourMatrix, bool fullRange)
{
    // The luma weights of red and blue; green's is what is left.
    double kr = 0.299, kb = 0.114;
    switch (colourMatrix) {
    case KorColourMatrix::BT709: kr = 0.2126; kb = 0.0722; break;
    case KorColourMatrix::BT2020: kr = 0.2627; kb = 0.0593; break;
    case KorColourMatrix::BT601: break;
    }
    const double kg = 1.0 - kr - kb;
    // Video range: luma 16 to 235, chroma 16 to 240 around 128.
    const double lumaScale = fullRange ? 1.0 : 255.0 / 219.0;
    const double chromaScale = fullRange ? 1.0 : 255.0 / 224.0;
    const double rCr = 2.0 * (1.0 - kr) * chromaScale;
    const double gCb = -2.0 * kb * (1.0 - kb) / kg * chromaScale;
    const double gCr = -2.0 * kr * (1.0 - kr) / kg * chromaScale;
    const double bCb = 2.0 * (1.0 - kb) * chromaScale;
    YuvToRgb out = {{GLfloat(lumaScale), GLfloat(lumaScale), GLfloat(lumaScale), // Y column
                     0.f, GLfloat(gCb), GLfloat(bCb),                            // Cb column
                     GLfloat(rCr), GLfloat(gCr), 0.f},                           // Cr column
                    {GLfloat(fullRange ? 0.0 : 16.0 / 255.0), GLfloat(128.0 / 255.0), GLfloat(128.0 / 255.0)}};
    return out;
}

// Whether a planar code holds full-range samples. NV12 is video range.
bool isFullRangeCode(int code)
{
    return code >= KorBitmap::YUVJ420P && code <= KorBitmap::YUVJ411P;
}

struct UploadFormat
{
    GLint internalFormat;
    GLenum format;
    GLenum type;
};

// How a packed code goes into a texture. The 4:2:2 YCbCr codes are converted
// to BGRA first (see uploadable), so they are not in this table.
bool uploadFormat(int code, UploadFormat *out)
{
    switch (code) {
    case KorBitmap::Luminance8:
    case KorBitmap::Red8: *out = {GL_LUMINANCE8, GL_LUMINANCE, GL_UNSIGNED_BYTE}; return true;
    case KorBitmap::RedGreen8: *out = {GL_RG, GL_RG, GL_UNSIGNED_BYTE}; return true;
    case KorBitmap::RGB888: *out = {GL_RGB, GL_RGB, GL_UNSIGNED_BYTE}; return true;
    case KorBitmap::BGR888: *out = {GL_RGB, GL_BGR, GL_UNSIGNED_BYTE}; return true;
    case KorBitmap::ARGB8888:
    case KorBitmap::BGRA8888: *out = {GL_RGBA, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV}; return true;
    case KorBitmap::L16: *out = {GL_LUMINANCE16, GL_LUMINANCE, GL_UNSIGNED_SHORT}; return true;
    // One channel samples as grey: luminance textures give it to red, green
    // and blue, as the 8- and 16-bit grey codes do.
    case KorBitmap::Float32R: *out = {GL_LUMINANCE32F_ARB, GL_LUMINANCE, GL_FLOAT}; return true;
    case KorBitmap::Float32RG: *out = {GL_RG32F, GL_RG, GL_FLOAT}; return true;
    case KorBitmap::Float32RGB: *out = {GL_RGB32F_ARB, GL_RGB, GL_FLOAT}; return true;
    case KorBitmap::Float32RGBA: *out = {GL_RGBA32F_ARB, GL_RGBA, GL_FLOAT}; return true;
    case KorBitmap::Half16RGB: *out = {GL_R16F, GL_RGB, GL_HALF_FLOAT}; return true;
    default: return false;
    }
}

bool isPacked422(int code)
{
    return code == KorBitmap::UYVY || code == KorBitmap::YUY2;
}

// Whether the texture a packed code uploads into has no alpha of its own, so
// that every texel samples with an alpha of 1. The 4:2:2 codes reach the
// texture as BGRA, whose alpha the conversion fills: not counted.
bool uploadsWithoutAlpha(int code)
{
    switch (code) {
    case KorBitmap::Luminance8:
    case KorBitmap::Red8:
    case KorBitmap::RedGreen8:
    case KorBitmap::RGB888:
    case KorBitmap::BGR888:
    case KorBitmap::L16:
    case KorBitmap::Float32R:
    case KorBitmap::Float32RG:
    case KorBitmap::Float32RGB:
    case KorBitmap::Half16RGB: return true;
    default: return false;
    }
}

// Whether plane 0 holds the rows that its size claims: GL reads width pixels
// from every row, whatever the row length says.
bool rowsFit(const KorBitmap &bitmap)
{
    if (bitmap.planes.empty())
        return false;
    const long long needed = (long long)bitmap.width * KorBitmap::bytesPerPixel(bitmap.format);
    return bitmap.width >= 0 && bitmap.height >= 0 && bitmap.planes[0].bytesPerRow >= needed;
}

// Sends a packed bitmap's pixels to the bound 2D texture: a new level 0
// (allocate) or new pixels for it. The row length is given in pixels, so the
// unpack alignment is set to what the byte length allows (with the default of
// 4, a 3-byte pixel row of odd width would be read at the wrong stride); a row
// length that neither can express is sent one row at a time. Afterwards the
// row length is 0 and the alignment as it was.
void sendPixels(const KorBitmap &bitmap, const UploadFormat &gl, bool allocate)
{
    const std::uint8_t *data = bitmap.planes[0].data;
    const int bytesPerRow = bitmap.planes[0].bytesPerRow;
    const int bytesPerPixel = KorBitmap::bytesPerPixel(bitmap.format);
    const int rowLength = bytesPerPixel > 0 ? bytesPerRow / bytesPerPixel : 0;
    int alignment = 8;
    while (alignment > 1 && bytesPerRow % alignment != 0)
        alignment /= 2;
    const int stride = (rowLength * bytesPerPixel + alignment - 1) / alignment * alignment;
    const bool whole = stride == bytesPerRow;

    GLint previousAlignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &previousAlignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, whole ? alignment : 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, whole ? rowLength : 0);
    if (allocate)
        glTexImage2D(GL_TEXTURE_2D, 0, gl.internalFormat, bitmap.width, bitmap.height, 0, gl.format, gl.type, whole ? data : nullptr);
    if (whole && !allocate) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, bitmap.width, bitmap.height, gl.format, gl.type, data);
    } else if (!whole && data) {
        for (int y = 0; y < bitmap.height; ++y)
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, bitmap.width, 1, gl.format, gl.type, data + std::ptrdiff_t(y) * bytesPerRow);
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, previousAlignment);
}

// Binds the framebuffers that were bound at construction again when it goes.
// The attribute stack does not cover framebuffer bindings, and whoever called
// us may be drawing into one of their own.
class FramebufferGuard
{
public:
    FramebufferGuard()
    {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &m_draw);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &m_read);
    }
    ~FramebufferGuard()
    {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(m_draw));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(m_read));
    }
    FramebufferGuard(const FramebufferGuard &) = delete;
    FramebufferGuard &operator=(const FramebufferGuard &) = delete;

private:
    GLint m_draw = 0;
    GLint m_read = 0;
};

std::shared_ptr<Texture> makeTexture(GLuint name, int width, int height)
{
    auto texture = std::make_shared<Texture>();
    texture->name = name;
    texture->width = unsigned(std::max(width, 0));
    texture->height = unsigned(std::max(height, 0));
    texture->flipped = false;
    texture->target = 0;
    texture->owned = true;
    return texture;
}

bool isPlanarCode(int code)
{
    return code >= KorBitmap::YUV420P && code <= KorBitmap::NV12;
}

// Plane i of a planar bitmap as a bitmap of its own over the same memory.
std::unique_ptr<KorBitmap> planeView(const KorBitmap &bitmap, int plane)
{
    const int code = bitmap.planeKind(plane) == KorBitmap::TwoChannelPlane ? KorBitmap::RedGreen8 : KorBitmap::Luminance8;
    const KorBitmap::Plane &p = bitmap.planes[std::size_t(plane)];
    return std::unique_ptr<KorBitmap>(KorBitmap::wrap(bitmap.planeWidth(plane), bitmap.planeHeight(plane), code, p.bytesPerRow, p.data));
}

GLuint compileShader(GLenum kind, const char *source, const char *logTitle)
{
    const GLuint shader = glCreateShader(kind);
    if (!shader)
        return 0;
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled == GL_TRUE)
        return shader;
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    if (length > 1) {
        std::string log(std::size_t(length), '\0');
        glGetShaderInfoLog(shader, length, nullptr, &log[0]);
        qLogPrintf("%s compile log:\n%s\n", logTitle, log.c_str());
    }
    glDeleteShader(shader);
    return 0;
}

} // namespace

// --- Convertors --------------------------------------------------------------

BitmapToTextureConvertor::~BitmapToTextureConvertor() = default;

SinglePlaneBitmapToTextureConvertor::SinglePlaneBitmapToTextureConvertor() = default;
SinglePlaneBitmapToTextureConvertor::~SinglePlaneBitmapToTextureConvertor() = default;

bool SinglePlaneBitmapToTextureConvertor::isSupportedFormat(int format)
{
    UploadFormat unused;
    return uploadFormat(format, &unused) || isPacked422(format);
}

const KorBitmap *SinglePlaneBitmapToTextureConvertor::uploadable(const KorBitmap &bitmap)
{
    if (!isPacked422(bitmap.format))
        return &bitmap;
    if (!m_converted || m_converted->width != bitmap.width || m_converted->height != bitmap.height) {
        m_converted.reset(KorBitmap::create(KorBitmapFormat{KorBitmap::BGRA8888, bitmap.width, bitmap.height}));
        const KorBitmap::Plane &plane = m_converted->planes[0];
        if (plane.data && plane.bytesPerRow > 0 && bitmap.height > 0)
            std::memset(plane.data, 0, std::size_t(plane.bytesPerRow) * std::size_t(bitmap.height));
    }
    KorBlitter::instance()->blit(bitmap, *m_converted);
    return m_converted.get();
}

bool SinglePlaneBitmapToTextureConvertor::init(const KorBitmap &bitmap)
{
    if (m_texture || !isSupportedFormat(bitmap.format) || !rowsFit(bitmap))
        return false;
    const KorBitmap *pixels = uploadable(bitmap);
    UploadFormat gl;
    uploadFormat(pixels->format, &gl);

    GLuint name = 0;
    createLinearClampedTexture(&name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    sendPixels(*pixels, gl, true);
    m_texture = makeTexture(name, pixels->width, pixels->height);
    m_texture->opaque = uploadsWithoutAlpha(pixels->format);
    return true;
}

bool SinglePlaneBitmapToTextureConvertor::upload(const KorBitmap &bitmap)
{
    if (!m_texture || !isSupportedFormat(bitmap.format) || !rowsFit(bitmap))
        return false;
    const KorBitmap *pixels = uploadable(bitmap);
    UploadFormat gl;
    uploadFormat(pixels->format, &gl);

    glActiveTexture(GL_TEXTURE0);
    glClientActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, m_texture->name);
    sendPixels(*pixels, gl, false);
    m_texture->opaque = uploadsWithoutAlpha(pixels->format);
    return true;
}

std::shared_ptr<Texture> SinglePlaneBitmapToTextureConvertor::texture()
{
    return m_texture;
}

YUVPlanarBitmapToTextureConvertor::YUVPlanarBitmapToTextureConvertor(unsigned int planarProgram, unsigned int nv12Program)
    : m_planarProgram(planarProgram)
    , m_nv12Program(nv12Program)
{
}

YUVPlanarBitmapToTextureConvertor::~YUVPlanarBitmapToTextureConvertor()
{
    // Like the textures, the framebuffer lives in the shared context, which is
    // current whenever sources drop their convertors.
    if (m_framebuffer)
        glDeleteFramebuffers(1, &m_framebuffer);
}

bool YUVPlanarBitmapToTextureConvertor::init(const KorBitmap &bitmap)
{
    const int count = KorBitmap::planeCount(bitmap.format);
    if (m_texture || !isPlanarCode(bitmap.format) || int(bitmap.planes.size()) < count)
        return false;

    for (int i = 0; i < count; ++i) {
        if (std::unique_ptr<KorBitmap> view = planeView(bitmap, i))
            m_planes[i].init(*view);
    }

    GLuint output = 0;
    createLinearClampedTexture(&output);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, bitmap.width, bitmap.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);

    {
        FramebufferGuard guard;
        if (!m_framebuffer)
            glGenFramebuffers(1, &m_framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, output, 0);
        const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        if (status != GL_FRAMEBUFFER_COMPLETE) {
            qLogPrintf("Error: Creating the FBO for the Display Link: %d", int(status));
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
            glDeleteTextures(1, &output);
            return false;
        }
    }

    m_texture = makeTexture(output, bitmap.width, bitmap.height);
    upload(bitmap);
    return true;
}

bool YUVPlanarBitmapToTextureConvertor::upload(const KorBitmap &bitmap)
{
    static const char *const kYuvSamplers[] = {"s_texture_y", "s_texture_u", "s_texture_v"};
    static const char *const kNv12Samplers[] = {"s_texture_y", "s_texture_uv"};

    GLuint program = 0;
    const char *const *samplers = kYuvSamplers;
    if (bitmap.format >= KorBitmap::YUV420P && bitmap.format <= KorBitmap::YUVJ411P) {
        program = m_planarProgram;
    } else if (bitmap.format == KorBitmap::NV12) {
        program = m_nv12Program;
        samplers = kNv12Samplers;
    } else {
        return false;
    }
    const int count = KorBitmap::planeCount(bitmap.format);
    if (!m_texture || int(bitmap.planes.size()) < count)
        return false;

    for (int i = 0; i < count; ++i) {
        if (std::unique_ptr<KorBitmap> view = planeView(bitmap, i))
            m_planes[i].upload(*view);
    }

    FramebufferGuard guard;
    GLint previousProgram = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previousProgram);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    // The client arrays point into this function's constants: the caller gets
    // its own array state back.
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    glViewport(0, 0, bitmap.width, bitmap.height);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_ALPHA_TEST);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();

    // Bitmap row 0 is texture row 0 in every plane and in the output.
    static const GLfloat kVertices[] = {-1.f, 1.f, -1.f, -1.f, 1.f, 1.f, 1.f, -1.f};
    static const GLfloat kTexCoords[] = {0.f, 1.f, 0.f, 0.f, 1.f, 1.f, 1.f, 0.f};
    glClientActiveTexture(GL_TEXTURE0);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, kVertices);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 0, kTexCoords);

    for (int i = 0; i < count; ++i) {
        glActiveTexture(GLenum(GL_TEXTURE0 + i));
        glClientActiveTexture(GLenum(GL_TEXTURE0 + i));
        glEnable(GL_TEXTURE_2D);
        const std::shared_ptr<Texture> plane = m_planes[i].texture();
        glBindTexture(GL_TEXTURE_2D, plane ? plane->name : 0);
    }

    glUseProgram(program);
    for (int i = 0; i < count; ++i)
        glUniform1i(glGetUniformLocation(program, samplers[i]), i);
    const YuvToRgb step = yuvToRgb(bitmap.colourMatrix, isFullRangeCode(bitmap.format));
    glUniformMatrix3fv(glGetUniformLocation(program, "u_matrix"), 1, GL_FALSE, step.matrix);
    glUniform3fv(glGetUniformLocation(program, "u_offset"), 1, step.offset);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glUseProgram(GLuint(previousProgram));

    for (int i = count - 1; i >= 0; --i) {
        glActiveTexture(GLenum(GL_TEXTURE0 + i));
        glClientActiveTexture(GLenum(GL_TEXTURE0 + i));
        glDisable(GL_TEXTURE_2D);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopClientAttrib();
    glPopAttrib();
    // The pass wrote an alpha of 1 over the whole texture.
    m_texture->opaque = true;
    return true;
}

std::shared_ptr<Texture> YUVPlanarBitmapToTextureConvertor::texture()
{
    return m_texture;
}

// --- Handlers ----------------------------------------------------------------

BitmapToTextureHandler::~BitmapToTextureHandler() = default;

BitmapToTextureConvertor *BitmapToTextureHandler::createConvertor(const KorBitmap &bitmap)
{
    // A packed format no upload exists for still gets a convertor: its init
    // fails, so the source logs once and then stops asking every frame.
    return createConvertor(KorBitmap::planeCount(bitmap.format));
}

OpenGL2BitmapToTextureHandler::OpenGL2BitmapToTextureHandler() = default;

OpenGL2BitmapToTextureHandler::~OpenGL2BitmapToTextureHandler()
{
    deletePrograms();
}

bool OpenGL2BitmapToTextureHandler::supportsPlanarYuv()
{
    return true;
}

BitmapToTextureConvertor *OpenGL2BitmapToTextureHandler::createConvertor(int planeCount)
{
    if (planeCount == 1)
        return new SinglePlaneBitmapToTextureConvertor;
    if (planeCount != 2 && planeCount != 3)
        return nullptr;
    if (!m_planarProgram && !buildPrograms()) {
        qLogPrintf("Failed to compile YUV to RGB shader");
        return nullptr;
    }
    return new YUVPlanarBitmapToTextureConvertor(m_planarProgram, m_nv12Program);
}

std::vector<int> OpenGL2BitmapToTextureHandler::acceptedPixelFormats()
{
    return {2, 4, 11, 5, 7, 6, 10, 9, 19, 12, 13, 16, 14, 15, 19, 20, 24, 25, 21, 22, 23, 29, 30, 26, 27, 28, 31};
}

bool OpenGL2BitmapToTextureHandler::buildPrograms()
{
    const char *const fragmentSources[2] = {kPlanarShader, kNv12Shader};
    GLuint fragments[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        fragments[i] = compileShader(GL_FRAGMENT_SHADER, fragmentSources[i], "Fragment shader");
        if (!fragments[i]) {
            qLogPrintf("Failed to compile YUV 2 RGB fragment shader");
            for (int j = 0; j < i; ++j)
                glDeleteShader(fragments[j]);
            return false;
        }
    }
    const GLuint vertex = compileShader(GL_VERTEX_SHADER, kVertexShader, "Vertex shader");
    if (!vertex) {
        qLogPrintf("Failed to compile NV12 to RGB vertex shader");
        for (GLuint fragment : fragments)
            glDeleteShader(fragment);
        return false;
    }

    GLuint *programs[2] = {&m_planarProgram, &m_nv12Program};
    for (int i = 0; i < 2; ++i) {
        *programs[i] = glCreateProgram();
        glAttachShader(*programs[i], fragments[i]);
        glAttachShader(*programs[i], vertex);
    }
    // Attached shaders live on until their programs go.
    for (GLuint fragment : fragments)
        glDeleteShader(fragment);
    glDeleteShader(vertex);

    bool linked = true;
    for (GLuint *program : programs) {
        glLinkProgram(*program);
        GLint status = GL_FALSE;
        glGetProgramiv(*program, GL_LINK_STATUS, &status);
        linked = linked && status == GL_TRUE;
    }
    if (!linked) {
        qLogPrintf("Failed to link YUV 2 RGB shader");
        deletePrograms();
        return false;
    }
    return true;
}

void OpenGL2BitmapToTextureHandler::deletePrograms()
{
    for (GLuint *program : {&m_planarProgram, &m_nv12Program}) {
        if (*program)
            glDeleteProgram(*program);
        *program = 0;
    }
}

void installMediaServices()
{
    KorBlitter::instance();
    if (!CFInstallable<BitmapToTextureHandler>::installed())
        CFInstallable<BitmapToTextureHandler>::install(new OpenGL2BitmapToTextureHandler);
}
