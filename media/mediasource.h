#pragma once

#include "core/attribute.h"
#include "core/attributecontainer.h"
#include "core/observers.h"

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstdint>
#include <memory>
#include <string>

class KorBitmap;

// The shared base of every source of media: movies, still images, cameras,
// capture cards, compositions and audio inputs. A source is addressed by a
// URL, describes itself through its attributes and lives a two-level life:
// it is started once (its file or device opened) by the media model that
// creates it, and then used: the first user (acquire) activates its frame
// delivery, the last one (release) deactivates it. The render tick hands each
// used source the frame time. Observers are told of every change of that life
// cycle, synchronously, with the source.
//
// Held through std::shared_ptr by the media model and the visuals that show
// it. Main thread only, no locks: capture and decoding threads never call the
// life-cycle operations.
//
// Destroying a source neither stops, deactivates nor closes it: subclasses
// that hold devices or files stop or free them in their own destructors.
class MediaSource : public CFObservableObject<MediaSource>,
                    public IdentifiedObject,
                    public Attribute,
                    public AttributeContainer
{
public:
    // Attribute type code of a media source.
    static constexpr int MediaSourceAttributeType = 20;

    enum MediaType { VisualMedia = 0, AudioMedia = 1 };

    using StringAttribute = AttributeT<std::string, NA_STRING>;
    using BoolAttribute = AttributeT<bool, NA_BOOL>;

    // Adds the read-only attributes every source publishes: "NAME", "URL",
    // "MEDIA_TYPE", "STARTED", "ONLINE_STATUS", "PLAYER_NAME", "FORMAT",
    // "FORMAT_DETAILS" and "MEMORY_SIZE".
    MediaSource(const std::string &name, const std::string &url, int mediaType, const std::string &playerName);
    ~MediaSource() override;

    MediaSource(const MediaSource &) = delete;
    MediaSource &operator=(const MediaSource &) = delete;

    // Both observer lists are reachable on a source: its own (life cycle) and
    // the attribute container's (attributes added).
    using CFObservableObject<MediaSource>::addObserver;
    using CFObservableObject<MediaSource>::removeObserver;
    using AttributeContainer::addObserver;
    using AttributeContainer::removeObserver;

    NA_Type type() const override;

    // A small image showing the source, owned by the source, or null.
    virtual KorBitmap *thumbnail() = 0;
    // The memory size as a number; feeds "MEMORY_SIZE".
    virtual double valueAsNumber() const;
    // Bytes held by the source's frames now.
    virtual std::int64_t memorySize() const = 0;

    // Opens the source once: open() at the first successful call; the source
    // then reads online and observers are told. Returns whether the source is
    // started, so a second call returns true without opening again.
    bool start();
    // One more user. The first user activates the source (observers told);
    // when activation fails the source keeps no user and false is returned.
    bool acquire();
    // One user less; the last one deactivates the source (observers told).
    // Without a user nothing happens.
    void release();
    // Closes a started source after dropping one user (as release does).
    // Sources held by more users stay activated for them although closed.
    void stop();
    // Advances the source to t through updateFrame when t differs from the
    // last time given. Whatever updateFrame throws is dropped and t is kept
    // all the same, so a failing time is not tried again.
    void setFrameTime(const boost::posix_time::ptime &t);
    // Live sources report their device or server coming and going; observers
    // are told only of a change.
    void setOnlineStatus(bool online);

    int userCount() const { return m_userCount; }
    bool isStarted() const { return m_started; }
    int mediaType() const { return m_mediaType; }
    const boost::posix_time::ptime &lastFrameTime() const { return m_lastFrameTime; }

    // The display name (the "NAME" value), for log lines.
    std::string displayName() const;

    const std::shared_ptr<StringAttribute> &nameAttribute() const { return m_nameAttribute; }
    const std::shared_ptr<StringAttribute> &urlAttribute() const { return m_urlAttribute; }
    const std::shared_ptr<StringAttribute> &playerNameAttribute() const { return m_playerNameAttribute; }
    const std::shared_ptr<StringAttribute> &formatAttribute() const { return m_formatAttribute; }
    const std::shared_ptr<StringAttribute> &formatDetailsAttribute() const { return m_formatDetailsAttribute; }
    const std::shared_ptr<BoolAttribute> &onlineStatusAttribute() const { return m_onlineStatusAttribute; }

protected:
    // The life-cycle steps, each called only by the operation named.
    // start: loads the file or opens the device; false on failure.
    virtual bool open() = 0;
    // acquire (first user): prepares frame delivery; false on failure.
    virtual bool activate() = 0;
    // release (last user) and stop: stops frame delivery.
    virtual void deactivate() = 0;
    // stop: releases what open acquired.
    virtual void close() = 0;
    // setFrameTime: selects, decodes or takes the frame for t.
    virtual void updateFrame(const boost::posix_time::ptime &t) = 0;

private:
    int m_mediaType = VisualMedia;
    bool m_started = false;
    int m_userCount = 0;
    boost::posix_time::ptime m_lastFrameTime;

    std::shared_ptr<StringAttribute> m_nameAttribute;
    std::shared_ptr<StringAttribute> m_urlAttribute;
    std::shared_ptr<StringAttribute> m_playerNameAttribute;
    std::shared_ptr<StringAttribute> m_formatAttribute;
    std::shared_ptr<StringAttribute> m_formatDetailsAttribute;
    std::shared_ptr<BoolAttribute> m_onlineStatusAttribute;
};
