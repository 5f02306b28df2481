#pragma once

#include "platform/decklink/decklinkapi.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A capture-card driver that lives in memory, for tests: the test describes
// the cards (inputs, connections, modes and the formats each mode can be
// captured in, the driver calls that fail) and delivers frames as the
// card's capture thread would. Installed as the driver while it lives.
// Counts the references it has handed out that are still held, so tests can
// check that everything obtained is released.

struct FakeDeckLinkMode
{
    std::string name;
    BMDDisplayMode displayMode = 0;
    long width = 0;
    long height = 0;
    BMDTimeValue frameDuration = 1000;
    BMDTimeScale timeScale = 25000;
    BMDFieldDominance fieldDominance = bmdProgressiveFrame;
    std::vector<BMDPixelFormat> formats;   // the formats the mode can be captured in
    bool nameReadable = true;
};

struct FakeDeckLinkFrame
{
    long width = 0;
    long height = 0;
    long rowBytes = 0;
    BMDPixelFormat pixelFormat = bmdFormat8BitYUV;
    BMDFrameFlags flags = 0;
    std::vector<unsigned char> bytes;
};

struct FakeDeckLinkCard
{
    // What the driver tells.
    std::string name;
    std::int64_t topologicalId = 0;
    bool hasTopologicalId = true;
    bool hasInput = true;
    bool hasAttributes = true;
    bool hasConfiguration = true;
    bool hasModeIterator = true;
    std::int64_t connectionBits = bmdVideoConnectionSDI;
    bool connectionsReadable = true;
    std::int64_t configuredConnection = bmdVideoConnectionSDI;
    std::vector<FakeDeckLinkMode> modes;

    // Results of the calls that can fail.
    HRESULT setCallbackResult = S_OK;
    HRESULT setConnectionResult = S_OK;
    HRESULT enableVideoResult = S_OK;
    HRESULT disableAudioResult = S_OK;
    HRESULT startResult = S_OK;
    HRESULT stopResult = S_OK;

    // What the capture code did (read under the driver's mutex or when no
    // frame is being delivered).
    IDeckLinkInputCallback *callback = nullptr;
    bool streaming = false;
    BMDDisplayMode enabledMode = 0;
    BMDPixelFormat enabledFormat = 0;
    bool audioDisabled = false;
    int startCount = 0;
    int stopCount = 0;
};

class FakeDeckLinkDriver
{
public:
    FakeDeckLinkDriver();
    ~FakeDeckLinkDriver();
    FakeDeckLinkDriver(const FakeDeckLinkDriver &) = delete;
    FakeDeckLinkDriver &operator=(const FakeDeckLinkDriver &) = delete;

    // The card as the driver keeps it; the test may change it later.
    std::shared_ptr<FakeDeckLinkCard> addCard(const FakeDeckLinkCard &card);
    void removeCards();

    // BMDDeckLinkAPIVersion: major in bits 24-31, minor 16-23, patch 8-15.
    std::int64_t apiVersion = 0x0A080500;
    bool apiInformationAvailable = true;

    // Hands the frame to the card's callback as the capture thread would,
    // from the calling thread. False when the card is not streaming or has
    // no callback.
    bool deliverFrame(const std::shared_ptr<FakeDeckLinkCard> &card, const FakeDeckLinkFrame &frame);
    // Announces a format change to the card's callback.
    bool changeFormat(const std::shared_ptr<FakeDeckLinkCard> &card, const FakeDeckLinkMode &mode);

    // References handed out and not yet released.
    int liveReferences() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};
