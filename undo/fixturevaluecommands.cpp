#include "undo/fixturevaluecommands.h"

#include "core/log.h"
#include "document/document.h"
#include "fixtures/fixture.h"
#include "fixtures/fixturedefinition.h"

#include <QtCore/QObject>

namespace {

// The start channel setter without the carrying form (the plain setter keeps
// the fixture in its universe).
void setStartChannel(Fixture &fixture, const int &channel)
{
    fixture.setStartChannel(channel);
}

Fixture *fixtureAt(Document *document, int row)
{
    return dynamic_cast<Fixture *>(document ? document->surfaceAt(row) : nullptr);
}

} // namespace

// --- One value of one fixture ----------------------------------------------------------

ChangeFixtureFilteringCommand::ChangeFixtureFilteringCommand(Document *document, int row, bool value,
    QUndoCommand *parent)
    : ChangeValueCommand<Document, bool, Fixture>(document, row, value, &Fixture::filtering, &Fixture::setFiltering,
        parent)
{
    m_changedSignal = &Document::fixtureFilteringChanged;
    setText(QObject::tr("Change Fixture Filtering"));
}

ChangeFixtureFilteringCommand::~ChangeFixtureFilteringCommand() = default;

ChangeArtNetChannelCommand::ChangeArtNetChannelCommand(Document *document, int row, int channel,
    QUndoCommand *parent)
    : ChangeValueCommand<Document, int, Fixture>(document, row, channel, &Fixture::startChannel, &setStartChannel,
        parent)
{
    m_changedSignal = &Document::artNetChanged;
    setText(QObject::tr("Change Fixture ArtNet Start Channel"));
}

ChangeArtNetChannelCommand::~ChangeArtNetChannelCommand() = default;

ChangeArtNetUniverseCommand::ChangeArtNetUniverseCommand(Document *document, int row, int universe,
    QUndoCommand *parent)
    : ChangeValueCommand<Document, int, Fixture>(document, row, universe, &Fixture::universe, &Fixture::setUniverse,
        parent)
{
    m_changedSignal = &Document::artNetChanged;
    setText(QObject::tr("Change Fixture ArtNet Universe"));
}

ChangeArtNetUniverseCommand::~ChangeArtNetUniverseCommand() = default;

ChangeArtNetSubnetCommand::ChangeArtNetSubnetCommand(Document *document, int row, int subnet, QUndoCommand *parent)
    : ChangeValueCommand<Document, int, Fixture>(document, row, subnet, &Fixture::subnet, &Fixture::setSubnet, parent)
{
    m_changedSignal = &Document::artNetChanged;
    setText(QObject::tr("Change Fixture ArtNet Subnet"));
}

ChangeArtNetSubnetCommand::~ChangeArtNetSubnetCommand() = default;

// --- ChangeResponseValueCommand ---------------------------------------------------------

ChangeResponseValueCommand::ChangeResponseValueCommand(Document *document, const QVector<int> &rows, double value,
    QUndoCommand *parent)
    : UndoCommand(document, parent)
{
    for (int row : rows) {
        const Fixture *fixture = fixtureAt(document, row);
        if (!fixture) {
            reportRowWithout(Q_FUNC_INFO, row, "fixture");
            continue;
        }
        if (m_targets.contains(row))
            continue;
        m_targets.insert(row);
        m_oldValues.insert(row, double(fixture->responsePower()));
        m_newValues.insert(row, value);
    }
    stampTime();
    setText(QObject::tr("Change Fixture Response Curve"));
}

ChangeResponseValueCommand::~ChangeResponseValueCommand() = default;

void ChangeResponseValueCommand::apply(const QMap<int, double> &values, const char *function)
{
    for (int row : qAsConst(m_targets)) {
        if (!fixtureAt(m_document, row)) {
            qLogMsg() << function << "row" << row << "holds no fixture; skipped";
            continue;
        }
        m_document->_setResponseCurveValue(row, values.value(row));
    }
}

void ChangeResponseValueCommand::undo()
{
    apply(m_oldValues, Q_FUNC_INFO);
}

void ChangeResponseValueCommand::redo()
{
    apply(m_newValues, Q_FUNC_INFO);
    if (m_targets.isEmpty())
        setObsolete(true);
}

bool ChangeResponseValueCommand::mergeWith(const QUndoCommand *other)
{
    const auto *newer = mergeCandidate<ChangeResponseValueCommand>(other);
    if (!newer)
        return false;
    for (int row : newer->m_targets) {
        if (!m_targets.contains(row)) {
            m_targets.insert(row);
            m_oldValues.insert(row, newer->m_oldValues.value(row));
        }
        m_newValues.insert(row, newer->m_newValues.value(row));
    }
    takeTimeStamp(newer);
    return true;
}

// --- ChangeFixtureDefCommand ------------------------------------------------------------

ChangeFixtureDefCommand::ChangeFixtureDefCommand(Document *document, const QVector<int> &rows,
    const FixtureDefinition *definition, QUndoCommand *parent)
    : UndoCommand(document, parent)
    , m_newDefinition(definition)
{
    for (int row : rows) {
        const Fixture *fixture = fixtureAt(document, row);
        if (!fixture) {
            reportRowWithout(Q_FUNC_INFO, row, "fixture");
            continue;
        }
        m_targets.append(row);
        m_oldDefinitions.append(QPointer<const FixtureDefinition>(fixture->fixtureDefinition()));
    }
}

ChangeFixtureDefCommand::~ChangeFixtureDefCommand() = default;

void ChangeFixtureDefCommand::undo()
{
    for (int i = 0; i < m_targets.size(); ++i) {
        qInfoMsg() << Q_FUNC_INFO << m_targets.at(i);
        m_document->_setFixtureDefinition(m_targets.at(i), m_oldDefinitions.at(i).data());
    }
}

void ChangeFixtureDefCommand::redo()
{
    for (int row : qAsConst(m_targets)) {
        qInfoMsg() << Q_FUNC_INFO << row;
        m_document->_setFixtureDefinition(row, m_newDefinition.data());
    }
    if (m_targets.isEmpty())
        setObsolete(true);
}
