/*
 * Publishes a source's state as read-only attributes and runs its life cycle on two separate
 * pieces of state, the started flag and the user count. The flag changes around open and close,
 * the count around activate and deactivate; stop touches both because it goes through release.
 * Frame times take their own path through setFrameTime, which looks at neither.
 */
#include "media/mediasource.h"

#include "core/attributekeys.h"

#include <exception>
#include <functional>

namespace {

std::string mediaTypeName(int mediaType)
{
    switch (mediaType) {
    case MediaSource::VisualMedia:
        return "Visual";
    case MediaSource::AudioMedia:
        return "Audio";
    default:
        // A type code outside the enumeration is not rejected; it is published as an empty "Media
        // Type".
        return std::string();
    }
}

} // namespace

MediaSource::MediaSource(const std::string &name, const std::string &url, int mediaType,
                         const std::string &playerName)
    : m_mediaType(mediaType)
{
    // Every attribute here describes the source and is not for the user to edit.
    m_nameAttribute = addStringAttribute(AttributeKeys::NAME, name, "Name", ATTRIBUTE_READ_ONLY);
    m_urlAttribute = addStringAttribute(AttributeKeys::URL, url, "URL", ATTRIBUTE_READ_ONLY);
    addStringAttribute(AttributeKeys::MEDIA_TYPE, mediaTypeName(mediaType), "Media Type", ATTRIBUTE_READ_ONLY);
    // "Started" means in use, not the started flag: it follows the user count.
    addAttribute(AttributeKeys::STARTED,
                 std::make_shared<BoolAttribute>(std::function<bool()>([this] { return m_userCount > 0; })),
                 "Started", ATTRIBUTE_READ_ONLY);
    m_onlineStatusAttribute = addBoolAttribute(AttributeKeys::ONLINE_STATUS, false, "Status", ATTRIBUTE_READ_ONLY);
    m_playerNameAttribute = addStringAttribute(AttributeKeys::PLAYER_NAME, playerName, "Player", ATTRIBUTE_READ_ONLY);
    m_formatAttribute = addStringAttribute(AttributeKeys::FORMAT, std::string(), "Format", ATTRIBUTE_READ_ONLY);
    m_formatDetailsAttribute =
        addStringAttribute(AttributeKeys::FORMAT_DETAILS, std::string(), "Format details", ATTRIBUTE_READ_ONLY);
    // Computed at each read rather than stored. The function holds a bare this, so the attribute
    // must not be read once the source is gone.
    addAttribute(AttributeKeys::MEMORY_SIZE,
                 std::make_shared<AttributeT<double, NA_DOUBLE>>(
                     std::function<double()>([this] { return valueAsNumber(); })),
                 "Memory size", ATTRIBUTE_READ_ONLY);
}

MediaSource::~MediaSource() = default;

NA_Type MediaSource::type() const
{
    return static_cast<NA_Type>(MediaSourceAttributeType);
}

double MediaSource::valueAsNumber() const
{
    return static_cast<double>(memorySize());
}

bool MediaSource::start()
{
    // A failed open leaves the flag false, so a later call tries again.
    if (!m_started && open()) {
        m_started = true;
        // Set directly instead of through setOnlineStatus, so that one notify covers both changes.
        m_onlineStatusAttribute->setValue(true);
        notify();
    }
    return m_started;
}

bool MediaSource::acquire()
{
    if (m_userCount > 0) {
        ++m_userCount;
        return true;
    }
    // The count stays 0 until activation has succeeded, so a failed acquire must not be paired
    // with a release.
    if (!activate())
        return false;
    m_userCount = 1;
    notify();
    return true;
}

void MediaSource::release()
{
    if (m_userCount <= 0)
        return;
    --m_userCount;
    if (m_userCount == 0) {
        deactivate();
        notify();
    }
}

void MediaSource::stop()
{
    if (!m_started)
        return;
    // Must come before close: when this drops the last user, deactivate still finds the source
    // open.
    release();
    close();
    m_started = false;
    notify();
}

void MediaSource::setFrameTime(const boost::posix_time::ptime &t)
{
    // The stored time begins as not-a-date-time, so the first real time gets through.
    if (t == m_lastFrameTime)
        return;
    try {
        updateFrame(t);
    } catch (...) {
        // A frame that cannot be made is skipped; the time is still taken so
        // that the same failure is not repeated on every tick.
    }
    m_lastFrameTime = t;
}

void MediaSource::setOnlineStatus(bool online)
{
    if (m_onlineStatusAttribute->value() == online)
        return;
    m_onlineStatusAttribute->setValue(online);
    notify();
}

std::string MediaSource::displayName() const
{
    return m_nameAttribute->value();
}
