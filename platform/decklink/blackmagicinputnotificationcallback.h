#pragma once

#include "platform/decklink/decklinkapi.h"

class BlackmagicVideoInput;

// The input callback the driver calls on its capture thread: every frame
// goes to the owning input's frame notifier. Its lifetime is the input's,
// not counted by references.
class BlackmagicInputNotificationCallback : public IDeckLinkInputCallback
{
public:
    BlackmagicInputNotificationCallback(BlackmagicVideoInput *owner, IDeckLinkInput *input);
    ~BlackmagicInputNotificationCallback() override;

    HRESULT QueryInterface(REFIID iid, void **object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT VideoInputFormatChanged(BMDVideoInputFormatChangedEvents events, IDeckLinkDisplayMode *mode,
        BMDDetectedVideoInputFormatFlags flags) override;
    HRESULT VideoInputFrameArrived(IDeckLinkVideoInputFrame *videoFrame,
        IDeckLinkAudioInputPacket *audioPacket) override;

private:
    BlackmagicVideoInput *m_owner = nullptr;
    IDeckLinkInput *m_input = nullptr;
};
