#include "engine3d/resources/texturemgr.h"

#include "engine3d/plugins/imagecodec.h"

#include <cstring>

namespace gxl3d {

TextureMgr *TextureMgr::get_instance()
{
    static TextureMgr *instance = new TextureMgr;
    return instance;
}

TextureMgr::~TextureMgr()
{
    terminate(nullptr);
}

bool TextureMgr::terminate(Renderer *ctx)
{
    m_preferredCodec = nullptr;
    kill_all_textures(ctx);
    release_codecs();
    ResourceMgr::kill_all(ctx);
    return true;
}

bool TextureMgr::add_image_codec(ImageCodec *codec)
{
    if (!codec)
        return false;
    codec->add_ref();
    m_codecs.push_back(codec);
    if (!m_saveCodec && strstr(codec->get_name(), "STB")) {
        m_saveCodec = codec;
        codec->add_ref();
    }
    return true;
}

bool TextureMgr::release_codecs()
{
    if (m_saveCodec) {
        m_saveCodec->release();
        m_saveCodec = nullptr;
    }
    std::vector<ImageCodec *> codecs;
    codecs.swap(m_codecs);
    for (ImageCodec *codec : codecs)
        codec->release();
    m_preferredCodec = nullptr;
    return true;
}

int TextureMgr::get_num_image_codecs() const
{
    return int(m_codecs.size());
}

ImageCodec *TextureMgr::get_image_codec(int i) const
{
    if (i < 0 || size_t(i) >= m_codecs.size())
        return nullptr;
    return m_codecs[size_t(i)];
}

ImageCodec *TextureMgr::get_save_codec() const
{
    return m_saveCodec;
}

ImageCodec *TextureMgr::get_preferred_codec() const
{
    return m_preferredCodec;
}

bool TextureMgr::kill_all_textures(Renderer *ctx)
{
    return ResourceMgr::kill_all(ctx);
}

} // namespace gxl3d
