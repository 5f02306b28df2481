/*
 * Shows a Syphon server's frames as a texture. Activation finds the server by the UUID attribute
 * and creates a client, whose thread only raises m_newFrame. On the main thread updateFrame lowers
 * that flag, fetches the image and describes it in m_texture, which getTexture hands out. Letting
 * go of the client, image and texture goes through dropConnection.
 */
#include "inputs/syphonsource.h"

#include "core/attribute.h"
#include "core/log.h"
#include "inputs/syphonsourceservice.h"
#include "media/bitmap/korbitmap.h"
#include "platform/syphon/syphonclient.h"
#include "platform/syphon/syphondirectory.h"

#include <new>

namespace {

std::string serverDisplayName(const SyphonSourceInfo &info)
{
    // App "Editor" with server "Main" reads "Editor - Main"; a nameless server shows as "Editor".
    return info.name.empty() ? info.appName : info.appName + " - " + info.name;
}

} // namespace

SyphonSource::SyphonSource(const SyphonSourceInfo &info)
    : VisualSource(serverDisplayName(info), makeUrl(info.appName, info.name), Syphon, "Syphon")
{
    // A provisional size until the first image arrives and updateFrame puts in the real one.
    widthAttribute()->setValue(1024);
    heightAttribute()->setValue(768);
    m_serverNameAttribute = addStringAttribute("SYPHON_SERVER_NAME", info.name, "Syphon Server Name", 0);
    m_serverAppNameAttribute = addStringAttribute("SYPHON_SERVER_APP_NAME", info.appName, "Syphon Server App Name", 0);
    m_serverUuidAttribute = addStringAttribute("SYPHON_SERVER_UUID", info.uuid, "Syphon Server UUID", 0);
}

SyphonSource::~SyphonSource()
{
    stop();
    dropConnection();
}

std::string SyphonSource::makeUrl(const std::string &appName, const std::string &name)
{
    return "/syphon/" + appName + "/" + name;
}

std::string SyphonSource::serverUuid() const
{
    return m_serverUuidAttribute->value();
}

void SyphonSource::setServerUuid(const std::string &uuid)
{
    m_serverUuidAttribute->setValue(uuid);
}

void SyphonSource::reconnect()
{
    // Only a source somebody uses is connected again: activating an unused
    // one would hold a client that no release ever lets go.
    if (userCount() <= 0)
        return;
    // The UUID attribute must be set before this, because activate reads it to find the server.
    deactivate();
    if (!activate())
        qLogMsg() << "Syphon source" << QString::fromStdString(displayName()) << "could not reconnect";
}

void SyphonSource::onNewFrame()
{
    // Several announcements before the next update merge into one fetch.
    m_newFrame.exchange(true);
}

bool SyphonSource::activate()
{
    // An activation that finds a client (a reconnect before) lets it go
    // first rather than leaving its thread behind.
    dropConnection();
    if (!VisualSource::activate())
        return false;
    const std::string uuid = serverUuid();
    for (const SyphonServerDescription &server : SyphonServerDirectory::sharedDirectory()->servers()) {
        if (server.uuid != uuid)
            continue;
        // The handler captures this and runs on the client's thread, so the client has to be
        // stopped before the source goes away.
        auto client = std::make_unique<SyphonClient>(server, [this] { onNewFrame(); });
        if (!client->isValid())
            return false;
        m_client = std::move(client);
        return true;
    }
    return false;
}

void SyphonSource::deactivate()
{
    dropConnection();
    VisualSource::deactivate();
}

void SyphonSource::dropConnection()
{
    m_texture.reset();
    m_image.reset();
    if (m_client) {
        m_client->stop();
        m_client.reset();
    }
    // Lowered after the client has stopped, so that an announcement from the old connection does
    // not count for the next one.
    m_newFrame.store(false);
}

void SyphonSource::updateFrame(const boost::posix_time::ptime &)
{
    // The flag is lowered before the fetch: a frame announced meanwhile raises it again and is
    // picked up by the next update.
    if (!m_client || !m_newFrame.exchange(false))
        return;
    // Counted before the result is known, so requests that yield no image are included.
    ++m_imageRequests;
    std::shared_ptr<SyphonImage> image = m_client->newFrameImageForContext();
    if (!image) {
        qDebugPrintf("Syphon error: could not get image");
        return;
    }
    // The image is kept because the texture carries only its name and size. A failed fetch returns
    // earlier and leaves the previous image showing.
    m_image = std::move(image);
    if (!m_texture)
        m_texture = std::make_shared<Texture>();
    m_texture->name = m_image->textureName();
    m_texture->width = unsigned(m_image->width());
    m_texture->height = unsigned(m_image->height());
    m_texture->target = 2;
    m_texture->flipped = true;
    setLastUploadTime(localTimeNow());
    // Observers hear of a changed size only, not of each frame: going from 1024x768 to 1920x1080
    // notifies once.
    if (widthAttribute()->value() != m_image->width() || heightAttribute()->value() != m_image->height()) {
        widthAttribute()->setValue(m_image->width());
        heightAttribute()->setValue(m_image->height());
        notify();
    }
}

std::shared_ptr<Texture> SyphonSource::getTexture()
{
    // Empty before the first image and after the connection was dropped.
    return m_image ? m_texture : std::shared_ptr<Texture>();
}

KorBitmap *SyphonSource::snapshot(int width, int height)
{
    try {
        return KorBitmap::createPacked(width, height, 10, 0);
    } catch (const std::bad_alloc &) {
        qLogMsg() << "Failed to allocate space for image snapshot";
        return nullptr;
    }
}
