#pragma once

#include <memory>
#include <vector>

class KorBitmap;
class Texture;

// Turns bitmap frames into OpenGL textures. A convertor is made for one format
// and size, by the installed handler, and lives in the shared GL context.
// Main thread only, with that context current.
class BitmapToTextureConvertor
{
public:
    virtual ~BitmapToTextureConvertor();

    // Creates the GL objects for the bitmap's format and size and uploads it.
    // False on failure, for a format the convertor does not take, or when it was
    // initialised already.
    virtual bool init(const KorBitmap &bitmap) = 0;
    // Uploads a later frame of the format and size init saw. False before init
    // or for a format the convertor does not take.
    virtual bool upload(const KorBitmap &bitmap) = 0;
    // The resulting texture; empty before init.
    virtual std::shared_ptr<Texture> texture() = 0;
};

// Uploads a packed bitmap (one plane) straight into a 2D texture. Packed 4:2:2
// YCbCr has no native texture format here: it is converted to BGRA on the way
// (video range, by the blitter) and uploaded as that.
class SinglePlaneBitmapToTextureConvertor : public BitmapToTextureConvertor
{
public:
    SinglePlaneBitmapToTextureConvertor();
    ~SinglePlaneBitmapToTextureConvertor() override;

    bool init(const KorBitmap &bitmap) override;
    bool upload(const KorBitmap &bitmap) override;
    std::shared_ptr<Texture> texture() override;

    // Whether init and upload take this pixel code.
    static bool isSupportedFormat(int format);

private:
    // The pixels to upload: the bitmap itself, or its BGRA conversion.
    const KorBitmap *uploadable(const KorBitmap &bitmap);

    std::shared_ptr<Texture> m_texture;
    std::unique_ptr<KorBitmap> m_converted; // 4:2:2 frames as BGRA, kept between uploads
};

// Uploads each plane of a planar YCbCr bitmap into a texture of its own, then
// draws them through a YCbCr-to-RGB program into an RGBA texture of the
// bitmap's size, with the bitmap's colour matrix and the range of its pixel
// code. The framebuffer bound before a pass is bound again after it.
class YUVPlanarBitmapToTextureConvertor : public BitmapToTextureConvertor
{
public:
    // The programs belong to the handler, which outlives its convertors.
    YUVPlanarBitmapToTextureConvertor(unsigned int planarProgram, unsigned int nv12Program);
    ~YUVPlanarBitmapToTextureConvertor() override;

    bool init(const KorBitmap &bitmap) override;
    bool upload(const KorBitmap &bitmap) override;
    std::shared_ptr<Texture> texture() override;

private:
    unsigned int m_planarProgram = 0; // three planes, any range
    unsigned int m_nv12Program = 0;
    std::shared_ptr<Texture> m_texture;
    SinglePlaneBitmapToTextureConvertor m_planes[3];
    unsigned int m_framebuffer = 0;
};

// The factory of convertors, installed once as CFInstallable<BitmapToTextureHandler>.
// Its accepted formats also steer the decoders' choice of output format.
class BitmapToTextureHandler
{
public:
    virtual ~BitmapToTextureHandler();

    // Whether planar YCbCr frames may be handed over as they are.
    virtual bool supportsPlanarYuv() = 0;
    // createConvertor with the plane count of the bitmap's format.
    virtual BitmapToTextureConvertor *createConvertor(const KorBitmap &bitmap);
    // A new convertor that the caller owns, or null.
    virtual BitmapToTextureConvertor *createConvertor(int planeCount) = 0;
    // The pixel codes that this handler's convertors upload.
    virtual std::vector<int> acceptedPixelFormats() = 0;
};

// The OpenGL 2 handler: packed formats upload directly, planar YCbCr through
// shader programs built at the first planar bitmap (main thread, shared
// context current).
class OpenGL2BitmapToTextureHandler : public BitmapToTextureHandler
{
public:
    OpenGL2BitmapToTextureHandler();
    ~OpenGL2BitmapToTextureHandler() override;

    bool supportsPlanarYuv() override;
    using BitmapToTextureHandler::createConvertor;
    BitmapToTextureConvertor *createConvertor(int planeCount) override;
    std::vector<int> acceptedPixelFormats() override;

private:
    bool buildPrograms();
    void deletePrograms();

    unsigned int m_planarProgram = 0;
    unsigned int m_nv12Program = 0;
};

// The media layer's one-time set-up, called by main at start-up and by tests,
// on the main thread: creates the blitter (so capture threads never race to
// create it) and installs an OpenGL2BitmapToTextureHandler unless a handler is
// installed already. Calling it again does nothing.
void installMediaServices();
