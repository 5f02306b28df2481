#pragma once

#include "undo/changevaluecommand.h"
#include "undo/undocommand.h"

#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QVector>

class Document;
class Fixture;
class FixtureDefinition;

// Undo commands for the values an LED fixture keeps: its Art-Net address
// (subnet, universe, start channel), its filtering, its response curve and the
// definition it uses. Rows are the document's; a row that holds no fixture
// when a command is made is left out with a log line, and one that no longer
// does when the command runs is passed by, so a command never crashes on a
// history that no longer fits the document. A command left with no fixture at
// all is dropped by the stack instead of standing as an empty step.

// --- One value of one fixture ----------------------------------------------------------
// What is stored is what the fixture's setter makes of the value: a subnet or
// universe past 15 becomes 0 and a negative one 15, a start channel at which
// the fixture would end past channel 512 becomes 1 and one of 0 or less the
// last start at which it still ends on 512. Undo hands the setter the value
// read before the first change, so the former setting comes back whatever the
// setter made of the new one. Each announces its document signal with the
// row, never dataChanged.

class ChangeFixtureFilteringCommand : public ChangeValueCommand<Document, bool, Fixture>
{
public:
    ChangeFixtureFilteringCommand(Document *document, int row, bool value, QUndoCommand *parent = nullptr);
    ~ChangeFixtureFilteringCommand() override;
    int id() const override { return 8664; }
};

class ChangeArtNetChannelCommand : public ChangeValueCommand<Document, int, Fixture>
{
public:
    ChangeArtNetChannelCommand(Document *document, int row, int channel, QUndoCommand *parent = nullptr);
    ~ChangeArtNetChannelCommand() override;
    int id() const override { return 8663; }
};

class ChangeArtNetUniverseCommand : public ChangeValueCommand<Document, int, Fixture>
{
public:
    ChangeArtNetUniverseCommand(Document *document, int row, int universe, QUndoCommand *parent = nullptr);
    ~ChangeArtNetUniverseCommand() override;
    int id() const override { return 8662; }
};

class ChangeArtNetSubnetCommand : public ChangeValueCommand<Document, int, Fixture>
{
public:
    ChangeArtNetSubnetCommand(Document *document, int row, int subnet, QUndoCommand *parent = nullptr);
    ~ChangeArtNetSubnetCommand() override;
    int id() const override { return 8661; }
};

// --- Several fixtures ------------------------------------------------------------------

// The response curve exponent of fixtures, applied through
// Document::_setResponseCurveValue. Merges with a command of its class made
// at most 200 ms later whatever its rows: the rows of both are united, each
// keeping its oldest value before and newest value after, so one slider
// gesture over the selected fixtures is one step even when the selection
// changes during it.
class ChangeResponseValueCommand : public UndoCommand
{
public:
    ChangeResponseValueCommand(Document *document, const QVector<int> &rows, double value,
        QUndoCommand *parent = nullptr);
    ~ChangeResponseValueCommand() override;

    void undo() override;
    void redo() override;
    int id() const override { return 8665; }
    bool mergeWith(const QUndoCommand *other) override;

    const QSet<int> &targets() const { return m_targets; }
    const QMap<int, double> &oldValues() const { return m_oldValues; }
    const QMap<int, double> &newValues() const { return m_newValues; }

private:
    void apply(const QMap<int, double> &values, const char *function);

    QSet<int> m_targets;
    QMap<int, double> m_oldValues;
    QMap<int, double> m_newValues;
};

// Gives fixtures another definition through Document::_setFixtureDefinition;
// undo gives each its own former one. Rows count in the order given, a row
// given twice twice. Writes one INFO line per row, before changing it. No
// text, no merging. The definitions belong to the fixture definitions
// library; the command only watches them, and one the library has deleted
// meanwhile reads as none, leaving the fixture without a definition rather
// than pointing it at freed memory.
class ChangeFixtureDefCommand : public UndoCommand
{
public:
    ChangeFixtureDefCommand(Document *document, const QVector<int> &rows, const FixtureDefinition *definition,
        QUndoCommand *parent = nullptr);
    ~ChangeFixtureDefCommand() override;

    void undo() override;
    void redo() override;

    const QVector<int> &targets() const { return m_targets; }

private:
    QVector<int> m_targets;
    // Parallel to m_targets.
    QVector<QPointer<const FixtureDefinition>> m_oldDefinitions;
    QPointer<const FixtureDefinition> m_newDefinition;
};
