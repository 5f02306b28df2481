#pragma once

#include "engine3d/resources/resource.h"

#include <vector>

namespace gxl3d {

class ImageCodec;

// The process-wide texture manager: a resource manager of textures that
// also keeps the image codec plugins (one reference each) through which
// image files are read. The first codec whose name contains "STB" writes
// every saved image. Main thread only; created on first use.
class TextureMgr : public ResourceMgr
{
public:
    static TextureMgr *get_instance();

    ~TextureMgr() override;
    // Forgets the preferred codec, kills the textures, releases the codecs.
    bool terminate(Renderer *ctx) override;

    bool add_image_codec(ImageCodec *codec);
    bool release_codecs();
    int get_num_image_codecs() const;
    ImageCodec *get_image_codec(int i) const;
    ImageCodec *get_save_codec() const;
    ImageCodec *get_preferred_codec() const;

    bool kill_all_textures(Renderer *ctx);

private:
    TextureMgr() = default;

    std::vector<ImageCodec *> m_codecs;
    ImageCodec *m_preferredCodec = nullptr;
    ImageCodec *m_saveCodec = nullptr;
};

} // namespace gxl3d
