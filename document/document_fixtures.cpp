// The fixtures of the document: their addressing on arrival and the
// undoable edits of their values.

#include "document/document.h"

#include "core/log.h"
#include "core/threadcheck.h"
#include "fixtures/fixture.h"
#include "fixtures/fixturedefinition.h"
#include "undo/fixturevaluecommands.h"

#include <QtCore/QItemSelectionModel>

namespace {

const int LastArtNetSubnet = 15;
const int ChannelsPerUniverse = 512;

} // namespace

bool Document::assignFixtureAddress(Fixture *fixture)
{
    return assignFixtureAddress(fixture, {});
}

bool Document::assignFixtureAddress(Fixture *fixture, const QVector<const Fixture *> &placed)
{
    if (!fixture)
        return false;

    // The highest address in use, compared subnet first, then universe, then
    // last channel; an empty network ends on channel 0 of subnet 0 universe 0.
    int subnet = 0;
    int universe = 0;
    int lastChannel = 0;
    bool found = false;
    const auto consider = [&](const Fixture *other) {
        if (!other || other == fixture)
            return;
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
    };
    for (const Surface *surface : surfaces())
        consider(dynamic_cast<const Fixture *>(surface));
    for (const Fixture *other : placed)
        consider(other);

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

void Document::_setResponseCurveValue(int index, double value, const void *sender)
{
    KOR_MAIN_THREAD_ONLY();
    auto *fixture = dynamic_cast<Fixture *>(surfaceAt(index));
    if (!fixture)
        return;
    fixture->setResponsePower(double(float(value)));
    Q_EMIT surfaceChanged(index, SurfaceField::FixtureResponse, -1, sender);
}

// --- Fixture values --------------------------------------------------------------------

void Document::setArtNetSubnet(int index, int subnet)
{
    pushCommand(new ChangeArtNetSubnetCommand(this, index, subnet));
}

void Document::setArtNetUniverse(int index, int universe)
{
    pushCommand(new ChangeArtNetUniverseCommand(this, index, universe));
}

void Document::setArtNetChannel(int index, int channel)
{
    pushCommand(new ChangeArtNetChannelCommand(this, index, channel));
}

void Document::setFixtureFiltering(int index, bool value)
{
    pushCommand(new ChangeFixtureFilteringCommand(this, index, value));
}

void Document::setResponseCurveValue(QVector<int> index, double responseValue)
{
    pushCommand(new ChangeResponseValueCommand(this, index, responseValue));
}

void Document::setFixture(QVector<int> index, const FixtureDefinition *f)
{
    pushCommand(new ChangeFixtureDefCommand(this, index, f));
}

void Document::_setFixtureDefinition(int index, const FixtureDefinition *definition)
{
    KOR_MAIN_THREAD_ONLY();
    auto *fixture = dynamic_cast<Fixture *>(surfaceAt(index));
    if (!fixture) {
        qLogMsg() << Q_FUNC_INFO << "row" << index << "holds no fixture; nothing changed";
        return;
    }
    // The library owns its definitions as modifiable objects. The document
    // never edits one, hence the const interface, but attaching registers
    // the fixture among the definition's users.
    fixture->setFixtureDefinition(const_cast<FixtureDefinition *>(definition));
    Q_EMIT fixtureChanged(index);
    const QModelIndex row = this->index(index, 0);
    Q_EMIT dataChanged(row, row, QVector<int>());
}

void Document::selectedElementNeedsUpdate()
{
    Q_EMIT selectedElementChanged();
    // A copy: a view answering dataChanged may change the selection.
    const QModelIndexList selected = m_selectionModel->selectedIndexes();
    for (const QModelIndex &index : selected)
        Q_EMIT dataChanged(index, index, QVector<int>());
}
