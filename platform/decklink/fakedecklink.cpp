/*
 * Implements an in-memory capture-card driver whose reference-counted objects answer from card
 * descriptions a test supplies. Constructing the driver installs an iterator factory; capture code
 * then walks from iterator to device, and from device through QueryInterface to input, attributes
 * and configuration. These read and write the shared card instead of keeping settings of their
 * own, so test and capture code see each other's changes. Frames and format changes go the other
 * way, from the test's thread to the callback registered on the card, once streaming has started.
 */
#include "platform/decklink/fakedecklink.h"

#include <utility>

// Shared by the driver and the objects it hands out, so a reference released after the driver is
// destroyed still finds its counter.
struct FakeDeckLinkDriver::State
{
    // Recursive because deliverFrame and changeFormat hold it while the callback runs, and the
    // callback may call StopStreams or SetCallback on the same thread; a plain mutex would
    // deadlock there.
    std::recursive_mutex mutex;
    std::vector<std::shared_ptr<FakeDeckLinkCard>> cards;
    // Counts references, not objects: one object with an extra AddRef counts as 2. Atomic because
    // AddRef and Release change it without taking the mutex.
    std::atomic<int> live{0};
    // Copied from the driver's public fields whenever an iterator is created, so a test's change
    // takes effect with the next iterator.
    std::int64_t apiVersion = 0;
    bool apiInformationAvailable = true;
};

namespace {

using State = FakeDeckLinkDriver::State;

// Counted references: each object starts with one reference, deletes itself
// at none, and keeps the driver's count of held references.
template <class Interface>
class Counted : public Interface
{
public:
    explicit Counted(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
        ++m_state->live;
    }

    // The answer of objects that lead to no further interface; FakeDevice and FakeIterator
    // override it.
    HRESULT QueryInterface(REFIID, void **object) override
    {
        if (object)
            *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override
    {
        ++m_state->live;
        return ++m_count;
    }
    ULONG Release() override
    {
        // Must come before the delete, which ends this object's hold on the state.
        --m_state->live;
        const ULONG left = --m_count;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    std::shared_ptr<State> m_state;

private:
    std::atomic<ULONG> m_count{1};
};

class FakeMode : public Counted<IDeckLinkDisplayMode>
{
public:
    FakeMode(std::shared_ptr<State> state, FakeDeckLinkMode mode)
        : Counted(std::move(state))
        , m_mode(std::move(mode))
    {
    }
    HRESULT GetName(std::string *name) override
    {
        // On failure the caller's string is left as it was.
        if (!m_mode.nameReadable)
            return E_FAIL;
        *name = m_mode.name;
        return S_OK;
    }
    BMDDisplayMode GetDisplayMode() override { return m_mode.displayMode; }
    long GetWidth() override { return m_mode.width; }
    long GetHeight() override { return m_mode.height; }
    // Frames per second are scale / duration: the defaults 25000 and 1000 give 25.
    HRESULT GetFrameRate(BMDTimeValue *duration, BMDTimeScale *scale) override
    {
        *duration = m_mode.frameDuration;
        *scale = m_mode.timeScale;
        return S_OK;
    }
    BMDFieldDominance GetFieldDominance() override { return m_mode.fieldDominance; }

private:
    FakeDeckLinkMode m_mode;
};

// Walks a copy of the mode list taken when the iterator was made, so a test that edits the card's
// modes meanwhile does not disturb the walk.
class FakeModeIterator : public Counted<IDeckLinkDisplayModeIterator>
{
public:
    FakeModeIterator(std::shared_ptr<State> state, std::vector<FakeDeckLinkMode> modes)
        : Counted(std::move(state))
        , m_modes(std::move(modes))
    {
    }
    HRESULT Next(IDeckLinkDisplayMode **mode) override
    {
        if (m_next >= m_modes.size()) {
            *mode = nullptr;
            return S_FALSE;
        }
        *mode = new FakeMode(m_state, m_modes[m_next++]);
        return S_OK;
    }

private:
    std::vector<FakeDeckLinkMode> m_modes;
    std::size_t m_next = 0;
};

// Owns a copy of the test's frame, pixel bytes included, so a callback that keeps a reference can
// read the buffer after deliverFrame has returned.
class FakeFrame : public Counted<IDeckLinkVideoInputFrame>
{
public:
    FakeFrame(std::shared_ptr<State> state, const FakeDeckLinkFrame &frame)
        : Counted(std::move(state))
        , m_frame(frame)
    {
    }
    long GetWidth() override { return m_frame.width; }
    long GetHeight() override { return m_frame.height; }
    long GetRowBytes() override { return m_frame.rowBytes; }
    BMDPixelFormat GetPixelFormat() override { return m_frame.pixelFormat; }
    BMDFrameFlags GetFlags() override { return m_frame.flags; }
    // Succeeds even for a frame without bytes, handing out null, so S_OK alone does not prove
    // there is a picture.
    HRESULT GetBytes(void **buffer) override
    {
        *buffer = m_frame.bytes.empty() ? nullptr : m_frame.bytes.data();
        return S_OK;
    }

private:
    FakeDeckLinkFrame m_frame;
};

class FakeInput : public Counted<IDeckLinkInput>
{
public:
    FakeInput(std::shared_ptr<State> state, std::shared_ptr<FakeDeckLinkCard> card)
        : Counted(std::move(state))
        , m_card(std::move(card))
    {
    }
    HRESULT DoesSupportVideoMode(BMDDisplayMode mode, BMDPixelFormat format, BMDVideoInputFlags,
        bool *supported) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_state->mutex);
        *supported = false;
        // Entries that share a display mode add up: if one lists bmdFormat8BitYUV and another
        // bmdFormat10BitYUV, both are supported. An unsupported pair still returns S_OK; the
        // answer is in the flag.
        for (const FakeDeckLinkMode &entry : m_card->modes) {
            if (entry.displayMode != mode)
                continue;
            for (BMDPixelFormat candidate : entry.formats)
                *supported = *supported || candidate == format;
        }
        return S_OK;
    }
    HRESULT GetDisplayModeIterator(IDeckLinkDisplayModeIterator **iterator) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_state->mutex);
        if (!m_card->hasModeIterator) {
            *iterator = nullptr;
            return E_FAIL;
        }
        *iterator = new FakeModeIterator(m_state, m_card->modes);
        return S_OK;
    }
    HRESULT EnableVideoInput(BMDDisplayMode mode, BMDPixelFormat format, BMDVideoInputFlags) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_state->mutex);
        // A failure set by the test returns before anything is recorded, so enabledMode and
        // enabledFormat keep the values of the last successful call. The mode is not checked
        // against the card's list.
        if (m_card->enableVideoResult != S_OK)
            return m_card->enableVideoResult;
        m_card->enabledMode = mode;
        m_card->enabledFormat = format;
        return S_OK;
    }
    HRESULT DisableAudioInput() override
    {
        std::lock_guard<std::recursive_mutex> lock(m_state->mutex);
        if (m_card->disableAudioResult != S_OK)
            return m_card->disableAudioResult;
        m_card->audioDisabled = true;
        return S_OK;
    }
    HRESULT SetCallback(IDeckLinkInputCallback *callback) override
    {
        // Waits for a frame being delivered, as a driver does.
        std::lock_guard<std::recursive_mutex> lock(m_state->mutex);
        if (m_card->setCallbackResult != S_OK)
            return m_card->setCallbackResult;
        // Stored without AddRef, so the registered object must stay alive until another pointer,
        // or null, replaces it.
        m_card->callback = callback;
        return S_OK;
    }
    HRESULT StartStreams() override
    {
        std::lock_guard<std::recursive_mutex> lock(m_state->mutex);
        if (m_card->startResult != S_OK)
            return m_card->startResult;
        m_card->streaming = true;
        ++m_card->startCount;
        return S_OK;
    }
    HRESULT StopStreams() override
    {
        std::lock_guard<std::recursive_mutex> lock(m_state->mutex);
        // A simulated failure leaves streaming true, so frames still reach the callback.
        if (m_card->stopResult != S_OK)
            return m_card->stopResult;
        m_card->streaming = false;
        ++m_card->stopCount;
        return S_OK;
    }

private:
    std::shared_ptr<FakeDeckLinkCard> m_card;
};

class FakeAttributes : public Counted<IDeckLinkAttributes>
{
public:
    FakeAttributes(std::shared_ptr<State> state, std::shared_ptr<FakeDeckLinkCard> card)
        : Counted(std::move(state))
        , m_card(std::move(card))
    {
    }
    HRESULT GetInt(BMDDeckLinkAttributeID id, std::int64_t *value) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_state->mutex);
        if (id == BMDDeckLinkTopologicalID && m_card->hasTopologicalId) {
            *value = m_card->topologicalId;
            return S_OK;
        }
        // One bit per connection: a card with SDI and HDMI reports 1 | 2 = 3.
        if (id == BMDDeckLinkVideoInputConnections && m_card->connectionsReadable) {
            *value = m_card->connectionBits;
            return S_OK;
        }
        return E_FAIL;
    }

private:
    std::shared_ptr<FakeDeckLinkCard> m_card;
};

class FakeConfiguration : public Counted<IDeckLinkConfiguration>
{
public:
    FakeConfiguration(std::shared_ptr<State> state, std::shared_ptr<FakeDeckLinkCard> card)
        : Counted(std::move(state))
        , m_card(std::move(card))
    {
    }
    HRESULT GetInt(BMDDeckLinkConfigurationID id, std::int64_t *value) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_state->mutex);
        if (id != bmdDeckLinkConfigVideoInputConnection)
            return E_FAIL;
        *value = m_card->configuredConnection;
        return S_OK;
    }
    HRESULT SetInt(BMDDeckLinkConfigurationID id, std::int64_t value) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_state->mutex);
        if (id != bmdDeckLinkConfigVideoInputConnection)
            return E_FAIL;
        if (m_card->setConnectionResult != S_OK)
            return m_card->setConnectionResult;
        // Stored as given, without a check against connectionBits, and read back by GetInt through
        // any configuration object of the same card.
        m_card->configuredConnection = value;
        return S_OK;
    }

private:
    std::shared_ptr<FakeDeckLinkCard> m_card;
};

class FakeDevice : public Counted<IDeckLink>
{
public:
    FakeDevice(std::shared_ptr<State> state, std::shared_ptr<FakeDeckLinkCard> card)
        : Counted(std::move(state))
        , m_card(std::move(card))
    {
    }
    // Makes a new object on each successful query, with one reference the caller must release. Two
    // inputs from one device still share callback and streaming state, because both live in the
    // card. The casts fix which interface address goes into the void pointer, since the caller
    // casts it back to that interface.
    HRESULT QueryInterface(REFIID iid, void **object) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_state->mutex);
        *object = nullptr;
        if (iid == IID_IDeckLinkInput && m_card->hasInput)
            *object = static_cast<IDeckLinkInput *>(new FakeInput(m_state, m_card));
        else if (iid == IID_IDeckLinkAttributes && m_card->hasAttributes)
            *object = static_cast<IDeckLinkAttributes *>(new FakeAttributes(m_state, m_card));
        else if (iid == IID_IDeckLinkConfiguration && m_card->hasConfiguration)
            *object = static_cast<IDeckLinkConfiguration *>(new FakeConfiguration(m_state, m_card));
        return *object ? S_OK : E_NOINTERFACE;
    }
    HRESULT GetModelName(std::string *name) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_state->mutex);
        *name = m_card->name;
        return S_OK;
    }

private:
    std::shared_ptr<FakeDeckLinkCard> m_card;
};

class FakeApiInformation : public Counted<IDeckLinkAPIInformation>
{
public:
    using Counted::Counted;
    HRESULT GetInt(BMDDeckLinkAPIInformationID id, std::int64_t *value) override
    {
        if (id != BMDDeckLinkAPIVersion)
            return E_FAIL;
        *value = m_state->apiVersion;
        return S_OK;
    }
};

// Lists the cards present when it was created. A later addCard or removeCards does not change the
// walk, yet edits to a card itself show, because the list shares the cards.
class FakeIterator : public Counted<IDeckLinkIterator>
{
public:
    // The state is copied, not moved, into the base, as the card list is read from it next.
    explicit FakeIterator(std::shared_ptr<State> state)
        : Counted(state)
        , m_cards(state->cards)
    {
    }
    HRESULT QueryInterface(REFIID iid, void **object) override
    {
        *object = nullptr;
        if (iid == IID_IDeckLinkAPIInformation && m_state->apiInformationAvailable)
            *object = static_cast<IDeckLinkAPIInformation *>(new FakeApiInformation(m_state));
        return *object ? S_OK : E_NOINTERFACE;
    }
    HRESULT Next(IDeckLink **deckLink) override
    {
        if (m_next >= m_cards.size()) {
            *deckLink = nullptr;
            return S_FALSE;
        }
        *deckLink = new FakeDevice(m_state, m_cards[m_next++]);
        return S_OK;
    }

private:
    std::vector<std::shared_ptr<FakeDeckLinkCard>> m_cards;
    std::size_t m_next = 0;
};

} // namespace

FakeDeckLinkDriver::FakeDeckLinkDriver()
    : m_state(std::make_shared<State>())
{
    std::shared_ptr<State> state = m_state;
    FakeDeckLinkDriver *driver = this;
    // Holds the state by shared pointer but the driver by plain pointer, which stays valid because
    // the destructor uninstalls the factory. The lock covers the iterator's copying of the card
    // list.
    setDeckLinkIteratorFactory([state, driver]() -> IDeckLinkIterator * {
        std::lock_guard<std::recursive_mutex> lock(state->mutex);
        state->apiVersion = driver->apiVersion;
        state->apiInformationAvailable = driver->apiInformationAvailable;
        return new FakeIterator(state);
    });
}

FakeDeckLinkDriver::~FakeDeckLinkDriver()
{
    // Clears whatever factory is installed, even one set by another driver, so keep one driver
    // alive at a time.
    setDeckLinkIteratorFactory({});
}

// Copies the description; later edits must go through the returned pointer, not the argument.
std::shared_ptr<FakeDeckLinkCard> FakeDeckLinkDriver::addCard(const FakeDeckLinkCard &card)
{
    auto shared = std::make_shared<FakeDeckLinkCard>(card);
    std::lock_guard<std::recursive_mutex> lock(m_state->mutex);
    m_state->cards.push_back(shared);
    return shared;
}

void FakeDeckLinkDriver::removeCards()
{
    std::lock_guard<std::recursive_mutex> lock(m_state->mutex);
    // Drops only the driver's own hold: a device or test pointer that shares a card keeps it
    // usable, and deliverFrame still accepts it.
    m_state->cards.clear();
}

bool FakeDeckLinkDriver::deliverFrame(const std::shared_ptr<FakeDeckLinkCard> &card, const FakeDeckLinkFrame &frame)
{
    // Held during the call, so that stopping or unhooking waits for it.
    std::lock_guard<std::recursive_mutex> lock(m_state->mutex);
    if (!card->streaming || !card->callback)
        return false;
    auto *video = new FakeFrame(m_state, frame);
    // No audio packet accompanies the frame, so the callback must accept null.
    card->callback->VideoInputFrameArrived(video, nullptr);
    // Gives up the driver's own reference. If the callback took one with AddRef, the count went 1,
    // 2, 1 and the frame lives on; otherwise it is deleted here.
    video->Release();
    return true;
}

bool FakeDeckLinkDriver::changeFormat(const std::shared_ptr<FakeDeckLinkCard> &card, const FakeDeckLinkMode &mode)
{
    std::lock_guard<std::recursive_mutex> lock(m_state->mutex);
    if (!card->streaming || !card->callback)
        return false;
    auto *announced = new FakeMode(m_state, mode);
    // Only announces: the card's enabledMode stays as it was until the callback calls
    // EnableVideoInput.
    card->callback->VideoInputFormatChanged(1, announced, 0);
    announced->Release();
    return true;
}

int FakeDeckLinkDriver::liveReferences() const
{
    // With an iterator, a device and its input obtained and only the device released, this gives
    // 2.
    return m_state->live.load();
}
