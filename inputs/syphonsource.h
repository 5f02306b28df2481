#pragma once

#include "media/visualsource.h"

#include <atomic>
#include <memory>
#include <string>

class SyphonClient;
class SyphonImage;
struct SyphonSourceInfo;

// The frames another program publishes as a Syphon server, as a visual source
// (type Syphon) that hands the renderer a rectangle texture, drawn flipped.
// Matched to its server by UUID alone. Made and kept by SyphonSourceService,
// one per server URL. Main thread, except onNewFrame (the client's thread).
class SyphonSource : public VisualSource
{
public:
    explicit SyphonSource(const SyphonSourceInfo &info);
    ~SyphonSource() override;

    // "/syphon/" + appName + "/" + name, both as they are.
    static std::string makeUrl(const std::string &appName, const std::string &name);

    std::string serverUuid() const;
    void setServerUuid(const std::string &uuid);
    // Follows the server to its new UUID: a source in use connects again;
    // one nobody uses stays inactive until its first user.
    void reconnect();
    // The client's frame handler: only raises the flag.
    void onNewFrame();

    std::int64_t memorySize() const override { return 0; }
    int outputKind() const override { return GlTextureOutput; }
    KorBitmap *currentBitmap() override { return nullptr; }
    std::shared_ptr<Texture> getTexture() override;
    // A blank BGRA bitmap of that size (the server's pixels are not read).
    KorBitmap *snapshot(int width, int height) override;

    // Images fetched from the client since construction.
    int imageRequests() const { return m_imageRequests; }
    bool hasClient() const { return m_client != nullptr; }
    // A frame was announced and not fetched yet.
    bool frameAnnounced() const { return m_newFrame.load(); }

protected:
    bool activate() override;
    void deactivate() override;
    void updateFrame(const boost::posix_time::ptime &t) override;

private:
    void dropConnection();

    std::unique_ptr<SyphonClient> m_client;
    std::shared_ptr<SyphonImage> m_image;
    std::shared_ptr<Texture> m_texture;
    std::atomic<bool> m_newFrame{false};
    int m_imageRequests = 0;
    std::shared_ptr<StringAttribute> m_serverNameAttribute;
    std::shared_ptr<StringAttribute> m_serverAppNameAttribute;
    std::shared_ptr<StringAttribute> m_serverUuidAttribute;
};
