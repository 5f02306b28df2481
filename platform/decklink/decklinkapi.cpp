#include "platform/decklink/decklinkapi.h"

#include <utility>

namespace {

std::function<IDeckLinkIterator *()> &installedFactory()
{
    static std::function<IDeckLinkIterator *()> factory;
    return factory;
}

} // namespace

IDeckLinkIterator *CreateDeckLinkIteratorInstance()
{
    // The card maker ships no driver for this platform: without a driver a
    // test has installed there is no iterator, as on a machine without the
    // drivers.
    const auto &factory = installedFactory();
    return factory ? factory() : nullptr;
}

void setDeckLinkIteratorFactory(std::function<IDeckLinkIterator *()> factory)
{
    installedFactory() = std::move(factory);
}
