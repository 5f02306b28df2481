#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The capture-card driver's programming interface, COM-shaped as the card
// maker publishes it: reference-counted interfaces reached through
// QueryInterface, result codes, four-character constants. These are our own
// declarations with only the calls the capture code makes. No driver library
// exists on this platform, so CreateDeckLinkIteratorInstance finds no card
// unless a test has installed a driver of its own (fakedecklink.h).

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using REFIID = std::uint32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80000003u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80000004u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80000008u);

constexpr std::uint32_t deckLinkFourCC(char a, char b, char c, char d)
{
    return (std::uint32_t(std::uint8_t(a)) << 24) | (std::uint32_t(std::uint8_t(b)) << 16)
        | (std::uint32_t(std::uint8_t(c)) << 8) | std::uint32_t(std::uint8_t(d));
}

// Interface identifiers.
constexpr REFIID IID_IDeckLinkInput = deckLinkFourCC('I', 'n', 'p', 't');
constexpr REFIID IID_IDeckLinkAttributes = deckLinkFourCC('A', 't', 't', 'r');
constexpr REFIID IID_IDeckLinkConfiguration = deckLinkFourCC('C', 'o', 'n', 'f');
constexpr REFIID IID_IDeckLinkAPIInformation = deckLinkFourCC('A', 'P', 'I', 'I');

using BMDDisplayMode = std::uint32_t;
using BMDPixelFormat = std::uint32_t;
using BMDFieldDominance = std::uint32_t;
using BMDVideoInputFlags = std::uint32_t;
using BMDFrameFlags = std::uint32_t;
using BMDVideoConnection = std::uint32_t;
using BMDTimeValue = std::int64_t;
using BMDTimeScale = std::int64_t;
using BMDVideoInputFormatChangedEvents = std::uint32_t;
using BMDDetectedVideoInputFormatFlags = std::uint32_t;
using BMDDeckLinkAttributeID = std::uint32_t;
using BMDDeckLinkConfigurationID = std::uint32_t;
using BMDDeckLinkAPIInformationID = std::uint32_t;

constexpr BMDPixelFormat bmdFormat8BitYUV = deckLinkFourCC('2', 'v', 'u', 'y');
constexpr BMDPixelFormat bmdFormat10BitYUV = deckLinkFourCC('v', '2', '1', '0');
constexpr BMDPixelFormat bmdFormat8BitARGB = 32;
constexpr BMDPixelFormat bmdFormat8BitBGRA = deckLinkFourCC('B', 'G', 'R', 'A');
constexpr BMDPixelFormat bmdFormat10BitRGB = deckLinkFourCC('r', '2', '1', '0');

constexpr BMDFieldDominance bmdUnknownFieldDominance = 0;
constexpr BMDFieldDominance bmdLowerFieldFirst = deckLinkFourCC('l', 'o', 'w', 'r');
constexpr BMDFieldDominance bmdUpperFieldFirst = deckLinkFourCC('u', 'p', 'p', 'r');
constexpr BMDFieldDominance bmdProgressiveFrame = deckLinkFourCC('p', 'r', 'o', 'g');
constexpr BMDFieldDominance bmdProgressiveSegmentedFrame = deckLinkFourCC('p', 's', 'f', ' ');

constexpr BMDVideoInputFlags bmdVideoInputFlagDefault = 0;

// Set on a frame captured while no signal reaches the connection.
constexpr BMDFrameFlags bmdFrameHasNoInputSource = 1u << 31;

constexpr BMDVideoConnection bmdVideoConnectionSDI = 1;
constexpr BMDVideoConnection bmdVideoConnectionHDMI = 2;
constexpr BMDVideoConnection bmdVideoConnectionOpticalSDI = 4;
constexpr BMDVideoConnection bmdVideoConnectionComponent = 8;
constexpr BMDVideoConnection bmdVideoConnectionComposite = 16;
constexpr BMDVideoConnection bmdVideoConnectionSVideo = 32;

constexpr BMDDeckLinkAttributeID BMDDeckLinkTopologicalID = deckLinkFourCC('t', 'o', 'i', 'd');
constexpr BMDDeckLinkAttributeID BMDDeckLinkVideoInputConnections = deckLinkFourCC('v', 'i', 'c', 'n');
constexpr BMDDeckLinkConfigurationID bmdDeckLinkConfigVideoInputConnection = deckLinkFourCC('v', 'i', 'c', 'n');
constexpr BMDDeckLinkAPIInformationID BMDDeckLinkAPIVersion = deckLinkFourCC('v', 'e', 'r', 's');

class IUnknown
{
public:
    virtual HRESULT QueryInterface(REFIID iid, void **object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

class IDeckLinkDisplayMode : public IUnknown
{
public:
    // The mode's name; E_FAIL when it cannot be read.
    virtual HRESULT GetName(std::string *name) = 0;
    virtual BMDDisplayMode GetDisplayMode() = 0;
    virtual long GetWidth() = 0;
    virtual long GetHeight() = 0;
    virtual HRESULT GetFrameRate(BMDTimeValue *frameDuration, BMDTimeScale *timeScale) = 0;
    virtual BMDFieldDominance GetFieldDominance() = 0;
};

class IDeckLinkDisplayModeIterator : public IUnknown
{
public:
    // S_OK with a new reference, S_FALSE past the last mode.
    virtual HRESULT Next(IDeckLinkDisplayMode **mode) = 0;
};

class IDeckLinkVideoInputFrame : public IUnknown
{
public:
    virtual long GetWidth() = 0;
    virtual long GetHeight() = 0;
    virtual long GetRowBytes() = 0;
    virtual BMDPixelFormat GetPixelFormat() = 0;
    virtual BMDFrameFlags GetFlags() = 0;
    virtual HRESULT GetBytes(void **buffer) = 0;
};

class IDeckLinkAudioInputPacket : public IUnknown
{
public:
    virtual long GetSampleFrameCount() = 0;
    virtual HRESULT GetBytes(void **buffer) = 0;
};

// Called by the driver on its capture thread.
class IDeckLinkInputCallback : public IUnknown
{
public:
    virtual HRESULT VideoInputFormatChanged(BMDVideoInputFormatChangedEvents events, IDeckLinkDisplayMode *mode,
        BMDDetectedVideoInputFormatFlags flags) = 0;
    virtual HRESULT VideoInputFrameArrived(IDeckLinkVideoInputFrame *videoFrame,
        IDeckLinkAudioInputPacket *audioPacket) = 0;
};

class IDeckLinkInput : public IUnknown
{
public:
    virtual HRESULT DoesSupportVideoMode(BMDDisplayMode mode, BMDPixelFormat format, BMDVideoInputFlags flags,
        bool *supported) = 0;
    virtual HRESULT GetDisplayModeIterator(IDeckLinkDisplayModeIterator **iterator) = 0;
    virtual HRESULT EnableVideoInput(BMDDisplayMode mode, BMDPixelFormat format, BMDVideoInputFlags flags) = 0;
    virtual HRESULT DisableAudioInput() = 0;
    virtual HRESULT SetCallback(IDeckLinkInputCallback *callback) = 0;
    virtual HRESULT StartStreams() = 0;
    virtual HRESULT StopStreams() = 0;
};

class IDeckLinkAttributes : public IUnknown
{
public:
    virtual HRESULT GetInt(BMDDeckLinkAttributeID id, std::int64_t *value) = 0;
};

class IDeckLinkConfiguration : public IUnknown
{
public:
    virtual HRESULT GetInt(BMDDeckLinkConfigurationID id, std::int64_t *value) = 0;
    virtual HRESULT SetInt(BMDDeckLinkConfigurationID id, std::int64_t value) = 0;
};

class IDeckLinkAPIInformation : public IUnknown
{
public:
    virtual HRESULT GetInt(BMDDeckLinkAPIInformationID id, std::int64_t *value) = 0;
};

class IDeckLink : public IUnknown
{
public:
    virtual HRESULT GetModelName(std::string *name) = 0;
};

class IDeckLinkIterator : public IUnknown
{
public:
    // S_OK with a new reference, S_FALSE past the last device.
    virtual HRESULT Next(IDeckLink **deckLink) = 0;
};

// A new iterator over the installed cards, null when no driver is present.
IDeckLinkIterator *CreateDeckLinkIteratorInstance();

// Makes CreateDeckLinkIteratorInstance ask this factory (tests' drivers);
// an empty function restores the platform's answer. Main thread only.
void setDeckLinkIteratorFactory(std::function<IDeckLinkIterator *()> factory);
