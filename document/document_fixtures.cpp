// Fixture addressing of the document.

#include "document/document.h"

#include "core/log.h"
#include "fixtures/fixture.h"

namespace {

const int LastArtNetSubnet = 15;
const int ChannelsPerUniverse = 512;

} // namespace

bool Document::assignFixtureAddress(Fixture *fixture)
{
    if (!fixture)
        return false;

    // The highest address in use, compared subnet first, then universe, then
    // last channel; an empty network ends on channel 0 of subnet 0 universe 0.
    int subnet = 0;
    int universe = 0;
    int lastChannel = 0;
    bool found = false;
    for (const Surface *surface : surfaces()) {
        const auto *other = dynamic_cast<const Fixture *>(surface);
        if (!other || other == fixture)
            continue;
        const int otherSubnet = other->subnet();
        const int otherUniverse = other->universe();
        const int otherLast = other->lastChannel();
        if (!found || otherSubnet > subnet || (otherSubnet == subnet && otherUniverse > universe)
            || (otherSubnet == subnet && otherUniverse == universe && otherLast > lastChannel)) {
            subnet = otherSubnet;
            universe = otherUniverse;
            lastChannel = otherLast;
            found = true;
        }
    }

    fixture->setSubnet(subnet);
    fixture->setUniverse(universe);
    fixture->setStartChannelAdvancing(lastChannel + 1);

    // A fixture wider than a universe fits nowhere, even when the carry left
    // it on a valid subnet.
    if (fixture->subnet() <= LastArtNetSubnet && fixture->lastChannel() <= ChannelsPerUniverse)
        return true;

    fixture->setSubnet(0);
    fixture->setUniverse(0);
    fixture->setStartChannel(1);
    qLogMsg() << "The new element does not fit in the ArtNet network, None of the couples subnet/universe has "
                 "enough space to add a new element with the number of channels this element requieres.";
    return false;
}

void Document::_setResponseCurveValue(int index, double value)
{
    auto *fixture = dynamic_cast<Fixture *>(surfaceAt(index));
    if (!fixture)
        return;
    fixture->setResponsePower(double(float(value)));
    Q_EMIT fixtureResponseCurveChanged(index);
}
