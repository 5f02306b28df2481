#include "platform/decklink/blackmagicinputnotificationcallback.h"

#include "platform/decklink/blackmagicvideoinput.h"

BlackmagicInputNotificationCallback::BlackmagicInputNotificationCallback(BlackmagicVideoInput *owner,
    IDeckLinkInput *input)
    : m_owner(owner)
    , m_input(input)
{
}

BlackmagicInputNotificationCallback::~BlackmagicInputNotificationCallback() = default;

HRESULT BlackmagicInputNotificationCallback::QueryInterface(REFIID, void **)
{
    return E_NOINTERFACE;
}

ULONG BlackmagicInputNotificationCallback::AddRef()
{
    return 1;
}

ULONG BlackmagicInputNotificationCallback::Release()
{
    return 1;
}

HRESULT BlackmagicInputNotificationCallback::VideoInputFormatChanged(BMDVideoInputFormatChangedEvents,
    IDeckLinkDisplayMode *, BMDDetectedVideoInputFormatFlags)
{
    return S_OK;
}

HRESULT BlackmagicInputNotificationCallback::VideoInputFrameArrived(IDeckLinkVideoInputFrame *videoFrame,
    IDeckLinkAudioInputPacket *audioPacket)
{
    // The driver's capture thread: observers read the frame during the call.
    m_owner->frameNotifier().notify(videoFrame, audioPacket);
    return S_OK;
}
